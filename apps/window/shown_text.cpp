#include "apps/window/shown_text.hpp"

#include <QTextDocument>

#include "core/runtime/display_text.hpp"

namespace orvel {

QString shownText(const std::string& text) {
  return QString::fromStdString(displayText(text));
}

QString shownMenuText(const std::string& text) {
  return shownText(text).replace('&', "&&");
}

QString plainToolTip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

}  // namespace orvel
