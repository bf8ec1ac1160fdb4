#pragma once
// In-memory displays for tests: any number of displays with modes, origins, sleep and mirror
// state; configuration transactions that are recorded and can be refused.
// Thread-safe: one mutex, never held while calling out.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/displays.hpp"

namespace orvel {

struct FakeDisplay {
  DisplayId id = 0;
  Rect bounds;  // bounds.width/height follow the current mode
  std::vector<DisplayMode> modes;
  std::int32_t currentModeID = 0;
  bool asleep = false;
  DisplayId mirrorOf = 0;
  int maximumFramesPerSecond = 60;
  std::string name;
  double scale = 1;  // pixels per point
};

class FakeDisplays final : public Displays {
 public:
  // Drops the recorded history, so that a long run (a fuzz harness) does not keep growing.
  void forgetHistory();
  // A display at origin with the given modes; the first mode is current. The first display
  // added is the main one.
  void add(FakeDisplay display);
  void removeDisplay(DisplayId display);
  void setMain(DisplayId display);
  void update(DisplayId display, const std::function<void(FakeDisplay&)>& change);
  std::optional<FakeDisplay> display(DisplayId display) const;
  void setWindows(std::vector<OnScreenWindow> windows);
  // The next commits fail with status (0 lets them through again).
  void refuseCommits(std::int32_t status);
  void refuseSetMode(std::int32_t status);
  // The next transactions cannot begin (0 lets them begin again).
  void refuseBegin(std::int32_t status);
  // Inside transactions, changes of this kind answer status (0 accepts them again).
  enum class ChangeKind { origin, mirror, mode };
  void refuseChanges(ChangeKind kind, std::int32_t status);
  // Runs after every accepted commit, outside the lock: what the desktop does on its own
  // afterwards (windows that move, a main display that changes, a mirror that is undone).
  void afterCommit(std::function<void()> hook);
  std::int32_t changeRefusal(ChangeKind kind) const;
  // Every committed change, as text ("origin 2 1920,0", "mirror 3 of 1", "mode 1 → 7").
  std::vector<std::string> history() const;

  std::vector<DisplayId> onlineDisplays() override;
  std::vector<DisplayId> activeDisplays() override;
  DisplayId mainDisplay() override;
  std::optional<Rect> bounds(DisplayId display) override;
  std::optional<PixelSize> pixelSize(DisplayId display) override;
  bool isAsleep(DisplayId display) override;
  std::optional<DisplayMode> currentMode(DisplayId display) override;
  std::vector<DisplayMode> allModes(DisplayId display) override;
  std::int32_t setMode(DisplayId display, std::int32_t ioDisplayModeID) override;
  DisplayId mirrorOf(DisplayId display) override;
  std::unique_ptr<DisplayConfiguration> beginConfiguration(std::int32_t& status) override;
  std::vector<OnScreenWindow> onScreenWindows() override;
  int maximumFramesPerSecond(DisplayId display) override;
  std::string name(DisplayId display) override;

  struct Change {
    using Kind = ChangeKind;
    Kind kind;
    DisplayId display;
    int x = 0, y = 0;
    DisplayId master = 0;
    std::int32_t mode = 0;
  };
  // Applies a transaction's changes together, or none; 0 or the refusal status.
  std::int32_t commit(const std::vector<Change>& changes);

 private:
  std::int32_t commitLocked(const std::vector<Change>& changes);
  FakeDisplay* find(DisplayId display);
  static void applyMode(FakeDisplay& display, const DisplayMode& mode);

  mutable std::mutex mutex_;
  std::vector<FakeDisplay> displays_;
  DisplayId main_ = 0;
  std::vector<OnScreenWindow> windows_;
  std::int32_t commitRefusal_ = 0;
  std::int32_t setModeRefusal_ = 0;
  std::int32_t beginRefusal_ = 0;
  std::int32_t changeRefusals_[3] = {0, 0, 0};
  std::function<void()> afterCommit_;
  std::vector<std::string> history_;
};

}  // namespace orvel
