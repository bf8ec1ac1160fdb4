#include "apps/window/shown_text.hpp"

#include <gtest/gtest.h>

#include <QTextDocument>

namespace orvel {
namespace {

// What a tooltip renderer that guesses the format (QToolTip, a tray's) shows for the text.
QString rendered(const QString& text) {
  QTextDocument document;
  if (Qt::mightBeRichText(text))
    document.setHtml(text);
  else
    document.setPlainText(text);
  return document.toPlainText().replace(QChar::Nbsp, ' ');
}

TEST(ShownText, TooltipsReadAsTyped) {
  for (const char* text :
       {"ORVEL — Listening on 127.0.0.1:48100", "ORVEL — <b>Tom</b> <img src=\"x\">",
        "ORVEL — &lt;b&gt; & <br>", "<!doctype html><p>x</p>", "a < b > c"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(rendered(plainToolTip(QString::fromUtf8(text))), QString::fromUtf8(text));
  }
}

}  // namespace
}  // namespace orvel
