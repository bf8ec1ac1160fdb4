#include "apps/window/host_header.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "apps/window/shown_text.hpp"
#include "apps/window/state_diff.hpp"
#include "apps/window/theme.hpp"

namespace orvel {

HostHeader::HostHeader(QWidget* parent) : QWidget(parent) {
  setObjectName("header");
  setAutoFillBackground(true);
  QPalette accent = palette();
  accent.setColor(QPalette::Window, accent.color(QPalette::Highlight));
  accent.setColor(QPalette::WindowText, accent.color(QPalette::HighlightedText));
  setPalette(accent);

  auto* logo = new QLabel(this);
  logo->setPixmap(theme::logo(44, devicePixelRatioF()));
  auto* mark = new QLabel(theme::wordMark, this);
  mark->setObjectName("wordMark");
  mark->setTextFormat(Qt::PlainText);
  QFont markFont = mark->font();
  markFont.setBold(true);
  markFont.setPointSizeF(markFont.pointSizeF() * 1.6);
  markFont.setLetterSpacing(QFont::PercentageSpacing, 135);
  mark->setFont(markFont);
  auto* brand = new QHBoxLayout;
  brand->addWidget(logo);
  brand->addWidget(mark);
  brand->addStretch();

  auto* tagline = new QLabel(theme::tagline, this);
  tagline->setObjectName("tagline");
  tagline->setTextFormat(Qt::PlainText);
  QFont display = tagline->font();
  display.setPointSize(theme::taglinePoints);
  display.setWeight(QFont::Light);
  tagline->setFont(display);

  status_ = new QLabel(this);
  status_->setObjectName("status");
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 14, 18, 14);
  column->addLayout(brand);
  column->addWidget(tagline);
  column->addWidget(status_);
}

void HostHeader::render(const HostState& now, const HostState* shown) {
  if (changed(now, shown, &HostState::status)) status_->setText(shownText(now.status));
}

}  // namespace orvel
