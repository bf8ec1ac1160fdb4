#pragma once
// A whole fake desktop: the Platform bundle with typed access to each fake.
#include "platform/fake/fake_cursor.hpp"
#include "platform/fake/fake_displays.hpp"
#include "platform/fake/fake_input_events.hpp"
#include "platform/fake/fake_pasteboard.hpp"
#include "platform/fake/fake_screen_capture.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/fake/fake_virtual_displays.hpp"
#include "platform/fake/fake_windows.hpp"
#include "platform/platform.hpp"

namespace orvel {

struct FakePlatform {
  // Drops what the fakes recorded, for runs that go on much longer than a test.
  void forgetHistory() {
    displays->forgetHistory();
    capture->forgetHistory();
    log->forgetHistory();
    inputEvents->forgetHistory();
    windows->forgetHistory();
  }

  std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
  std::shared_ptr<FakeScreenCapture> capture = std::make_shared<FakeScreenCapture>();
  std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
  std::shared_ptr<FakeSettingsStore> settings = std::make_shared<FakeSettingsStore>();
  std::shared_ptr<FakeFolders> folders = std::make_shared<FakeFolders>();
  std::shared_ptr<FakePower> power = std::make_shared<FakePower>();
  std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
  std::shared_ptr<FakeInputEvents> inputEvents = std::make_shared<FakeInputEvents>();
  std::shared_ptr<FakeVirtualDisplays> virtualDisplays =
      std::make_shared<FakeVirtualDisplays>(displays);
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::shared_ptr<FakeCursor> cursor = std::make_shared<FakeCursor>();

  Platform platform() const {
    return Platform{displays,    capture,         permissions, settings,   folders, power, log,
                    inputEvents, virtualDisplays, windows,     pasteboard, cursor,  {},    {}};
  }
};

}  // namespace orvel
