// The window on Qt's offscreen platform: the picture drawn where it belongs, input turned into
// records, local commands kept, everything let go on focus loss, dropped files handed on.
#include "apps/viewer/viewer_widget.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <stdlib.h>

#include <QApplication>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <cstring>

#include "core/input/evdev_keys.hpp"

namespace orvel {
namespace {

using Action = RemoteInput::Action;

QApplication& application() {
  static int argc = 1;
  static char name[] = "viewer_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A picture whose left half has luma left and right half luma right (video range), grey.
PixelFrame picture(int width, int height, std::uint8_t left, std::uint8_t right) {
  auto buffer = std::make_shared<PixelBuffer>(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = buffer->plane(0) + static_cast<std::ptrdiff_t>(y) * buffer->stride(0);
    std::memset(row, left, static_cast<std::size_t>(width / 2));
    std::memset(row + width / 2, right, static_cast<std::size_t>(width - width / 2));
  }
  for (int y = 0; y < buffer->rows(1); ++y)
    std::memset(buffer->plane(1) + static_cast<std::ptrdiff_t>(y) * buffer->stride(1), 128,
                static_cast<std::size_t>(buffer->rowBytes(1)));
  PixelFrame frame;
  frame.buffer = std::move(buffer);
  return frame;
}

int grey(QRgb pixel) {
  return qGreen(pixel);
}

class ViewerWidgetTest : public ::testing::Test {
 protected:
  ViewerWidgetTest() {
    widget_.resize(400, 300);
    widget_.onInput = [this](const RemoteInput& input) { sent_.push_back(input); };
    widget_.onCommand = [this](ViewerWidget::Command c) { commands_.push_back(c); };
    widget_.onFilesDropped = [this](std::vector<std::filesystem::path> files) {
      dropped_ = std::move(files);
    };
    widget_.show();
    widget_.present(picture(1920, 1080, 16, 235));  // black and white halves
    widget_.setInputEnabled(true);
  }

  void key(QEvent::Type type, std::uint32_t evdev, Qt::Key qtKey = Qt::Key_unknown,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(type, qtKey, modifiers, evdev + EvdevKeys::x11Offset, 0, 0);
    QCoreApplication::sendEvent(&widget_, &event);
  }
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, widget_.mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget_, &event);
  }

  QApplication& application_ = application();  // before any widget
  ViewerWidget widget_;
  std::vector<RemoteInput> sent_;
  std::vector<ViewerWidget::Command> commands_;
  std::vector<std::filesystem::path> dropped_;
};

TEST_F(ViewerWidgetTest, DrawsThePictureScaledWithItsShapeBetweenBlackBars) {
  EXPECT_EQ(widget_.pictureArea(), QRect(0, 37, 400, 225));
  const QImage shown = widget_.grab().toImage();
  EXPECT_EQ(grey(shown.pixel(200, 10)), 0);     // bar above
  EXPECT_EQ(grey(shown.pixel(200, 290)), 0);    // bar below
  EXPECT_LE(grey(shown.pixel(50, 150)), 2);     // the black half
  EXPECT_GE(grey(shown.pixel(350, 150)), 253);  // the white half
  // Shown at its own size, it is copied pixel for pixel.
  widget_.resize(1920, 1080);
  widget_.present(picture(1920, 1080, 16, 235));
  const QImage full = widget_.grab().toImage();
  EXPECT_LE(grey(full.pixel(959, 540)), 2);
  EXPECT_GE(grey(full.pixel(960, 540)), 253);
}

TEST_F(ViewerWidgetTest, PointerAndKeysBecomeRecordsForThePixelUnderThePointer) {
  mouse(QEvent::MouseButtonPress, {100, 93}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, {300, 150}, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {300, 150}, Qt::LeftButton, Qt::NoButton);
  key(QEvent::KeyPress, KEY_LEFTSHIFT);
  key(QEvent::KeyPress, KEY_H);
  key(QEvent::KeyRelease, KEY_H);
  ASSERT_EQ(sent_.size(), 6u);
  EXPECT_EQ(sent_[0].action, Action::down);
  // 4.8 picture pixels to a window pixel; the centre of window pixel (100, 93 - 37).
  EXPECT_DOUBLE_EQ(sent_[0].x * 1919, 482);
  EXPECT_DOUBLE_EQ(sent_[0].y * 1079, 271);
  EXPECT_EQ(sent_[1].action, Action::move);
  EXPECT_EQ(sent_[2].action, Action::up);
  EXPECT_DOUBLE_EQ(sent_[2].x * 1919, 1442);
  EXPECT_DOUBLE_EQ(sent_[2].y * 1079, 544);
  EXPECT_EQ(sent_[4], RemoteInput(Action::keyDown, 0, 0, 0, 4, 0x20000));  // h with Shift held
  EXPECT_EQ(sent_[5].action, Action::keyUp);
}

TEST_F(ViewerWidgetTest, CommandsStayHereAndFocusLossLetsGoOfEverything) {
  key(QEvent::KeyPress, KEY_S, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  key(QEvent::KeyRelease, KEY_S, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(commands_, std::vector{ViewerWidget::Command::status});
  EXPECT_TRUE(sent_.empty());

  key(QEvent::KeyPress, KEY_A);
  mouse(QEvent::MouseButtonPress, {200, 150}, Qt::RightButton, Qt::RightButton);
  sent_.clear();
  QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(&widget_, &lost);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].action, Action::releaseAll);
  // Without a session nothing is sent at all.
  widget_.setInputEnabled(false);
  key(QEvent::KeyPress, KEY_B);
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(ViewerWidgetTest, DroppedLocalFilesAreHandedOnAndOthersRefused) {
  const auto drop = [&](const QList<QUrl>& urls) {
    dropped_.clear();
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(200, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget_, &enter);
    QDropEvent dropped(QPointF(200, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget_, &dropped);
    return enter.isAccepted();
  };
  EXPECT_TRUE(drop({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b c.bin")}));
  EXPECT_EQ(dropped_, (std::vector<std::filesystem::path>{"/tmp/a.txt", "/tmp/b c.bin"}));
  EXPECT_FALSE(drop({QUrl("https://example.org/x")}));
  EXPECT_TRUE(dropped_.empty());
}

}  // namespace
}  // namespace orvel
