// The tray item on a real X server: a private Xvfb, started before the one QApplication of this
// binary connects to it, and no session bus (the tray is the XEmbed one a panel like trayer
// hosts).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "tests/support/xvfb.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  orvel::testing::Xvfb xvfb("1280x800x24");
  ::setenv("DISPLAY", xvfb.name().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  int status = 0;
  {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    status = RUN_ALL_TESTS();
  }
  return status;
}
