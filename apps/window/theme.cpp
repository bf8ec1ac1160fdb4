#include "apps/window/theme.hpp"

#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace orvel::theme {

QPixmap logo(int size, qreal devicePixelRatio) {
  QSvgRenderer renderer(QStringLiteral(":/orvel/orvel.svg"));
  const int pixels = qRound(size * devicePixelRatio);
  QPixmap pixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  painter.end();
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

QIcon logoIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128}) icon.addPixmap(logo(size));
  return icon;
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.88);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QLabel* errorCaption(QWidget* parent) {
  auto* label = caption(QString(), parent);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0xc6, 0x28, 0x28));
  label->setPalette(palette);
  label->setForegroundRole(QPalette::WindowText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace orvel::theme
