#pragma once
// The window that shows the host's desktop: the newest decoded picture scaled to the window with
// its shape kept (black bars around it), the status overlay, a line of text while there is no
// picture. What the user does in it (pointer, wheel, keys, focus loss, dropped files) becomes
// RemoteInput records and file paths for the owner; Ctrl+Alt+S, R, P and F stay here.
// Confined to the GUI thread.
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/viewer/frame_image.hpp"
#include "apps/viewer/viewer_input.hpp"
#include "core/codec/pixel_frame.hpp"

class QPainter;

namespace orvel {

class ViewerWidget final : public QWidget {
 public:
  enum class Command { status, reconnect, pair, fullScreen };

  explicit ViewerWidget(QWidget* parent = nullptr);

  // Set before showing.
  std::function<void(const RemoteInput&)> onInput;
  std::function<void(std::vector<std::filesystem::path>)> onFilesDropped;
  std::function<void(Command)> onCommand;

  // Paints the picture at once, so that it is on the screen when this returns.
  void present(const PixelFrame& frame);
  // Forgets the picture (the session ended) and shows text instead.
  void clearPicture();
  // The line shown in the middle while there is no picture, and over it otherwise; empty: none.
  void setMessage(std::string text);
  void setOverlay(std::vector<std::string> lines);  // empty: no overlay
  bool hasPicture() const { return picture_ != nullptr; }
  // Where the picture is drawn in the window's coordinates.
  QRect pictureArea() const;

  // Input is sent only while a session runs; otherwise it is not even recorded.
  void setInputEnabled(bool enabled);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void send(const std::vector<RemoteInput>& inputs);
  void buttonsChanged(QMouseEvent* event);
  Point picturePoint(QPointF at) const;
  std::optional<Command> commandFor(const QKeyEvent& event) const;
  // Converts the picture straight into the backing store the painter paints on, when it is a
  // plain 32-bit image; false when the picture has to be drawn as an image instead.
  bool convertInPlace(QPainter& painter, const QRect& area);

  FrameImage image_;
  std::shared_ptr<const PixelBuffer> picture_;  // the newest one, kept for repaints
  ViewerInput input_;
  bool inputEnabled_ = false;
  std::vector<std::uint32_t> commandKeys_;  // keycodes whose press was a command
  std::string message_;
  std::vector<std::string> overlay_;
};

}  // namespace orvel
