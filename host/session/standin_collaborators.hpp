#pragma once
// Honest stand-ins for collaborators whose real implementations are still to come: they
// change nothing on the desktop and say so where a status text is expected, so a session runs
// end to end without pretending. Threading: main executor only, like the real ones.
#include "host/session/collaborators.hpp"

namespace orvel {

// Drops events and holds nothing; only remembers the display it points at.
class StandinInputInjector final : public InputInjector {
 public:
  void handle(const RemoteInput&) override {}
  void releaseAll() override {}
  DisplayId display() const override { return display_; }
  void setDisplay(DisplayId display) override { display_ = display; }

 private:
  DisplayId display_ = 0;
};

// Lists no windows.
class StandinRemoteWindows final : public RemoteWindows {
 public:
  std::vector<DesktopWindow> list() override { return {}; }
  void bring(const std::string&, DisplayId) override {}
  void reset() override {}
};

// Moves no windows, so none lands inside.
class StandinWindowLayoutLease final : public WindowLayoutLease {
 public:
  void record(const Rect&) override {}
  bool fit(const Rect&) override { return false; }
  void restore() override {}
};

class StandinDisplayModeLease final : public DisplayModeLease {
 public:
  static constexpr const char* unavailableText =
      "Display-mode matching is unavailable; preserving proportions with borders";
  std::string apply(DisplayId, std::int64_t, std::int64_t) override { return unavailableText; }
  void restore() override {}
};

class StandinArrangementLease final : public DesktopArrangementLease {
 public:
  bool apply(DisplayId) override { return false; }
  void restore() override {}
};

class StandinMirrorLease final : public MonitorMirrorLease {
 public:
  static constexpr const char* unavailableText = "Mirroring is unavailable";
  bool apply(DisplayId, DisplayId) override {
    lastResult_ = unavailableText;
    return false;
  }
  std::string lastResult() const override { return lastResult_; }
  void restore() override {}

 private:
  std::string lastResult_ = "Not attempted";
};

class StandinVirtualDisplays final : public VirtualDisplays {
 public:
  static constexpr const char* unavailableText = "Virtual displays are unavailable on this host";
  std::variant<std::unique_ptr<VirtualDisplayLease>, std::string> create(int, int) override {
    return std::string(unavailableText);
  }
};

// Every collaborator as a stand-in.
inline SessionCollaborators standinCollaborators() {
  return {std::make_shared<StandinInputInjector>(),     std::make_shared<StandinRemoteWindows>(),
          std::make_shared<StandinWindowLayoutLease>(), std::make_shared<StandinDisplayModeLease>(),
          std::make_shared<StandinArrangementLease>(),  std::make_shared<StandinMirrorLease>(),
          std::make_shared<StandinVirtualDisplays>()};
}

}  // namespace orvel
