#pragma once
// The application shell on the host rig: the real window, tray item and lifecycle over a
// HostModel on the fake desktop and virtual time. The file manager and the end of the
// application are recorded instead of happening. GUI (test) thread only.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>
#include <filesystem>

#include "apps/window/orvel_host_app.hpp"
#include "tests/host/host_model_rig.hpp"

namespace orvel::testing {

struct WindowRig : HostRig {
  WindowRig()
      : app({model, main, clock, [this] { ++ended; },
             [this](const std::filesystem::path& file) { revealed.push_back(file); }, nullptr}) {}

  QWidget& window() { return app.window(); }
  template <class T = QWidget>
  T* find(const char* name) {
    auto* widget = window().findChild<T*>(name);
    EXPECT_TRUE(widget) << name;
    return widget;
  }
  bool shown(const char* name) { return find(name)->isVisibleTo(&window()); }
  bool enabled(const char* name) { return find(name)->isEnabled(); }
  QString text(const char* name) { return find<QLabel>(name)->text(); }
  QString title(const char* name) { return find<QGroupBox>(name)->title(); }
  // Presses a button or switch as the user would, then lets the model work.
  void click(const char* name) {
    find<QAbstractButton>(name)->click();
    settle();
  }
  void settle() {
    run();
    QCoreApplication::processEvents();
  }
  // Shows the window so that its layout places every widget.
  void layOut() {
    window().show();
    QCoreApplication::processEvents();
  }

  // What a reader sees in a section, top to bottom and left to right: labels, switches and
  // buttons.
  std::vector<std::string> readingOrder(const char* section) {
    layOut();
    auto* box = find(section);
    std::vector<std::pair<QPoint, std::string>> seen;
    for (auto* label : box->findChildren<QLabel*>())
      if (label->isVisibleTo(box) && !label->text().isEmpty())
        seen.push_back({label->mapTo(box, QPoint()), label->text().toStdString()});
    for (auto* button : box->findChildren<QAbstractButton*>())
      if (button->isVisibleTo(box))
        seen.push_back({button->mapTo(box, QPoint()), button->text().toStdString()});
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
      return std::pair(a.first.y(), a.first.x()) < std::pair(b.first.y(), b.first.x());
    });
    std::vector<std::string> texts;
    for (auto& [at, text] : seen) texts.push_back(text);
    return texts;
  }

  // The window as it looks now, saved as build/artifacts/window-<state>.png.
  void screenshot(const std::string& state) {
    layOut();
    // Tall enough that the sections at the bottom are in the picture too.
    const int tall = window().findChild<QWidget*>("hostView")->sizeHint().height() + 40;
    window().resize(window().width(), std::max(window().height(), tall));
    QCoreApplication::processEvents();
    QDir().mkpath(ORVEL_ARTIFACTS_DIR);
    const auto path =
        QString(ORVEL_ARTIFACTS_DIR) + "/window-" + QString::fromStdString(state) + ".png";
    EXPECT_TRUE(window().grab().save(path)) << path.toStdString();
  }

  int ended = 0;
  std::vector<std::filesystem::path> revealed;
  OrvelHostApp app;
};

}  // namespace orvel::testing
