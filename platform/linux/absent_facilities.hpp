#pragma once
// Stand-ins for facilities a desktop does not offer: each answers as the interface's failure
// path does (nothing, false, an empty list), never pretending to have done the work. The
// backend says which ones it uses in its description, so the user learns why.
// Thread-safe: no state.
#include "platform/cursor.hpp"
#include "platform/pasteboard.hpp"
#include "platform/power.hpp"
#include "platform/virtual_displays.hpp"
#include "platform/windows.hpp"

namespace orvel {

class AbsentPower final : public Power {
 public:
  std::unique_ptr<PowerActivity> beginActivity(const std::string&) override { return nullptr; }
};

class AbsentWindows final : public Windows {
 public:
  std::vector<ApplicationWindow> list() override { return {}; }
  std::optional<Rect> frame(WindowId) override { return std::nullopt; }
  bool setFrame(WindowId, const Rect&, Settled) override { return false; }
  bool raise(WindowId) override { return false; }
};

class AbsentPasteboard final : public Pasteboard {
 public:
  std::int64_t changeCount() override { return 0; }
  void readText(std::size_t, TextDone done) override { done(std::nullopt); }
  bool writeText(const std::string&) override { return false; }
  void readFiles(std::size_t, FilesDone done) override { done(std::nullopt); }
  bool writeFiles(const std::vector<std::filesystem::path>&) override { return false; }
};

class AbsentCursor final : public Cursor {
 public:
  std::optional<CursorState> state() override { return std::nullopt; }
  std::optional<CursorImage> image() override { return std::nullopt; }
};

class AbsentVirtualDisplays final : public VirtualDisplays {
 public:
  std::variant<std::unique_ptr<VirtualDisplayLease>, std::string> create(int width,
                                                                         int height) override {
    if (!validSize(width, height)) return std::string(invalidSizeText);
    return std::string(unavailableText);
  }
};

}  // namespace orvel
