#include "apps/viewer/viewer_widget.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>

#include "apps/viewer/viewer_geometry.hpp"

namespace orvel {
namespace {

constexpr quint32 x11LockMask = 0x2;
constexpr int mouseButtonBits = 0x1f;  // left, right, middle, back, forward: bits 0-4 in both

Size sizeOf(QSize size) {
  return {static_cast<double>(size.width()), static_cast<double>(size.height())};
}

// The local files among dropped URLs; nothing when any is not a local file.
std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
  std::vector<std::filesystem::path> files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    files.emplace_back(url.toLocalFile().toStdString());
  }
  return files;
}

}  // namespace

ViewerWidget::ViewerWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAcceptDrops(true);
  setCursor(Qt::CrossCursor);
  setMinimumSize(320, 180);
}

QRect ViewerWidget::pictureArea() const {
  const QSize picture = picture_ ? QSize(picture_->width(), picture_->height()) : QSize();
  const Rect rect = ViewerGeometry::pictureRect(sizeOf(picture), sizeOf(size()));
  return QRect(static_cast<int>(rect.origin.x), static_cast<int>(rect.origin.y),
               static_cast<int>(rect.size.width), static_cast<int>(rect.size.height));
}

void ViewerWidget::present(const PixelFrame& frame) {
  picture_ = frame.buffer;
  repaint();
}

void ViewerWidget::clearPicture() {
  picture_.reset();
  image_ = FrameImage();
  update();
}

bool ViewerWidget::convertInPlace(QPainter& painter, const QRect& area) {
  auto* target = dynamic_cast<QImage*>(painter.paintEngine()->paintDevice());
  const QTransform& transform = painter.deviceTransform();
  if (!target || transform.type() != QTransform::TxTranslate || target->devicePixelRatio() != 1)
    return false;
  const auto format = target->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return false;
  const QRect where = transform.mapRect(area);
  if (!target->rect().contains(where)) return false;
  // The engine paints into this memory too; writing through bits() could detach the image
  // from it.
  auto* pixels = const_cast<std::uint8_t*>(target->constBits()) +
                 where.y() * target->bytesPerLine() + where.x() * 4;
  image_.convertInto(*picture_, where.size(), pixels, target->bytesPerLine());
  return true;
}

void ViewerWidget::setMessage(std::string text) {
  message_ = std::move(text);
  update();
}

void ViewerWidget::setOverlay(std::vector<std::string> lines) {
  overlay_ = std::move(lines);
  update();
}

void ViewerWidget::setInputEnabled(bool enabled) {
  if (!enabled) input_.releaseAll();  // the host lets go by itself when a session ends
  inputEnabled_ = enabled;
}

void ViewerWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = pictureArea();
  if (hasPicture() && !area.isEmpty()) {
    // Only the bars around the picture are filled; the picture covers the rest.
    const QRegion bars = QRegion(rect()).subtracted(area);
    for (const QRect& bar : bars) painter.fillRect(bar, Qt::black);
    if (!convertInPlace(painter, area))
      painter.drawImage(area.topLeft(), image_.convert(*picture_, area.size()));
  } else {
    painter.fillRect(rect(), QColor(0x20, 0x22, 0x26));
  }
  const QFontMetrics metrics(font());
  const int line = metrics.height();
  if (!overlay_.empty()) {
    int width = 0;
    for (const auto& text : overlay_)
      width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(text)));
    const QRect box(8, 8, width + 16, line * static_cast<int>(overlay_.size()) + 12);
    painter.fillRect(box, QColor(0, 0, 0, 170));
    painter.setPen(Qt::white);
    int y = box.top() + 6 + metrics.ascent();
    for (const auto& text : overlay_) {
      painter.drawText(box.left() + 8, y, QString::fromStdString(text));
      y += line;
    }
  }
  if (!message_.empty()) {
    const QString text = QString::fromStdString(message_);
    QRect box = metrics.boundingRect(QRect(0, 0, std::max(200, width() - 80), height()),
                                     Qt::AlignCenter | Qt::TextWordWrap, text);
    box = box.marginsAdded(QMargins(14, 10, 14, 10));
    box.moveCenter(rect().center());
    painter.fillRect(box, QColor(0, 0, 0, 190));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
  }
}

void ViewerWidget::resizeEvent(QResizeEvent*) {
  update();  // the kept picture at the new size
}

std::optional<ViewerWidget::Command> ViewerWidget::commandFor(const QKeyEvent& event) const {
  const auto held = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  if (held != (Qt::ControlModifier | Qt::AltModifier)) return std::nullopt;
  switch (event.key()) {
    case Qt::Key_S:
      return Command::status;
    case Qt::Key_R:
      return Command::reconnect;
    case Qt::Key_P:
      return Command::pair;
    case Qt::Key_F:
      return Command::fullScreen;
    default:
      return std::nullopt;
  }
}

void ViewerWidget::keyPressEvent(QKeyEvent* event) {
  if (const auto command = commandFor(*event)) {
    if (!event->isAutoRepeat()) {
      commandKeys_.push_back(event->nativeScanCode());
      if (onCommand) onCommand(*command);
    }
    return;
  }
  if (!inputEnabled_) return;
  send(input_.key(event->nativeScanCode(), true, (event->nativeModifiers() & x11LockMask) != 0));
}

void ViewerWidget::keyReleaseEvent(QKeyEvent* event) {
  if (event->isAutoRepeat()) return;
  const auto command = std::find(commandKeys_.begin(), commandKeys_.end(), event->nativeScanCode());
  if (command != commandKeys_.end()) {
    commandKeys_.erase(command);
    return;
  }
  if (!inputEnabled_) return;
  send(input_.key(event->nativeScanCode(), false));
}

Point ViewerWidget::picturePoint(QPointF at) const {
  const QRect area = pictureArea();
  const Rect shown{{static_cast<double>(area.x()), static_cast<double>(area.y())},
                   {static_cast<double>(area.width()), static_cast<double>(area.height())}};
  const QSize picture = picture_ ? QSize(picture_->width(), picture_->height()) : QSize();
  return ViewerGeometry::normalizedPoint({at.x(), at.y()}, sizeOf(picture), shown);
}

void ViewerWidget::buttonsChanged(QMouseEvent* event) {
  if (!inputEnabled_ || !hasPicture()) return;
  const auto mask = static_cast<std::uint64_t>(event->buttons().toInt() & mouseButtonBits);
  send(input_.buttons(mask, picturePoint(event->position())));
}

void ViewerWidget::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  buttonsChanged(event);
}

void ViewerWidget::mouseReleaseEvent(QMouseEvent* event) {
  buttonsChanged(event);
}

// The host counts quick clicks itself; the second press is a plain press.
void ViewerWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  buttonsChanged(event);
}

void ViewerWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!inputEnabled_ || !hasPicture()) return;
  send(input_.move(picturePoint(event->position())));
}

void ViewerWidget::wheelEvent(QWheelEvent* event) {
  if (!inputEnabled_) return;
  const QPoint pixels = event->pixelDelta();
  std::optional<std::pair<double, double>> precise;
  if (!pixels.isNull()) precise = std::pair<double, double>(pixels.x(), pixels.y());
  send(input_.wheel(event->angleDelta().x(), event->angleDelta().y(), precise));
}

void ViewerWidget::focusOutEvent(QFocusEvent* event) {
  commandKeys_.clear();
  send(input_.releaseAll());
  QWidget::focusOutEvent(event);
}

void ViewerWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (!localFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void ViewerWidget::dropEvent(QDropEvent* event) {
  auto files = localFiles(event->mimeData());
  if (files.empty()) return;
  event->acceptProposedAction();
  if (onFilesDropped) onFilesDropped(std::move(files));
}

bool ViewerWidget::focusNextPrevChild(bool) {
  return false;  // Tab and Shift+Tab belong to the host
}

void ViewerWidget::send(const std::vector<RemoteInput>& inputs) {
  if (!inputEnabled_ || !onInput) return;
  for (const auto& input : inputs) onInput(input);
}

}  // namespace orvel
