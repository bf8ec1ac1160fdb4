#include "platform/fake/fake_displays.hpp"

#include <algorithm>

namespace orvel {

namespace {

class FakeConfiguration final : public DisplayConfiguration {
 public:
  explicit FakeConfiguration(FakeDisplays& owner) : owner_(owner) {}
  std::int32_t setOrigin(DisplayId display, int x, int y) override {
    return record({FakeDisplays::Change::Kind::origin, display, x, y});
  }
  std::int32_t setMirror(DisplayId display, DisplayId master) override {
    return record({FakeDisplays::Change::Kind::mirror, display, 0, 0, master});
  }
  std::int32_t setMode(DisplayId display, std::int32_t mode) override {
    return record({FakeDisplays::Change::Kind::mode, display, 0, 0, 0, mode});
  }
  void cancel() override {
    open_ = false;
    changes_.clear();
  }
  std::int32_t commit() override {
    if (!open_) return Displays::illegalArgument;
    open_ = false;
    return owner_.commit(changes_);
  }

 private:
  std::int32_t record(FakeDisplays::Change change) {
    if (!open_) return Displays::illegalArgument;
    if (const auto refusal = owner_.changeRefusal(change.kind)) return refusal;
    changes_.push_back(change);
    return 0;
  }
  FakeDisplays& owner_;
  bool open_ = true;
  std::vector<FakeDisplays::Change> changes_;
};

}  // namespace

void FakeDisplays::add(FakeDisplay display) {
  std::lock_guard lock(mutex_);
  if (!display.modes.empty()) {
    auto current = std::find_if(display.modes.begin(), display.modes.end(), [&](auto& m) {
      return m.ioDisplayModeID == display.currentModeID;
    });
    applyMode(display, current != display.modes.end() ? *current : display.modes.front());
  }
  if (displays_.empty()) main_ = display.id;
  displays_.push_back(std::move(display));
}

void FakeDisplays::removeDisplay(DisplayId display) {
  std::lock_guard lock(mutex_);
  std::erase_if(displays_, [&](auto& d) { return d.id == display; });
}

void FakeDisplays::setMain(DisplayId display) {
  std::lock_guard lock(mutex_);
  main_ = display;
}

void FakeDisplays::update(DisplayId display, const std::function<void(FakeDisplay&)>& change) {
  std::lock_guard lock(mutex_);
  if (auto* d = find(display)) change(*d);
}

std::optional<FakeDisplay> FakeDisplays::display(DisplayId display) const {
  std::lock_guard lock(mutex_);
  for (auto& d : displays_)
    if (d.id == display) return d;
  return std::nullopt;
}

void FakeDisplays::setWindows(std::vector<OnScreenWindow> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

void FakeDisplays::refuseCommits(std::int32_t status) {
  std::lock_guard lock(mutex_);
  commitRefusal_ = status;
}

void FakeDisplays::refuseSetMode(std::int32_t status) {
  std::lock_guard lock(mutex_);
  setModeRefusal_ = status;
}

void FakeDisplays::refuseBegin(std::int32_t status) {
  std::lock_guard lock(mutex_);
  beginRefusal_ = status;
}

void FakeDisplays::refuseChanges(ChangeKind kind, std::int32_t status) {
  std::lock_guard lock(mutex_);
  changeRefusals_[static_cast<int>(kind)] = status;
}

std::int32_t FakeDisplays::changeRefusal(ChangeKind kind) const {
  std::lock_guard lock(mutex_);
  return changeRefusals_[static_cast<int>(kind)];
}

void FakeDisplays::afterCommit(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  afterCommit_ = std::move(hook);
}

std::vector<std::string> FakeDisplays::history() const {
  std::lock_guard lock(mutex_);
  return history_;
}

std::vector<DisplayId> FakeDisplays::onlineDisplays() {
  std::lock_guard lock(mutex_);
  std::vector<DisplayId> ids;
  for (auto& d : displays_)
    if (ids.size() < maximumDisplays) ids.push_back(d.id);
  return ids;
}

std::vector<DisplayId> FakeDisplays::activeDisplays() {
  std::lock_guard lock(mutex_);
  std::vector<DisplayId> ids;
  for (auto& d : displays_)
    if (!d.asleep && ids.size() < maximumDisplays) ids.push_back(d.id);
  return ids;
}

DisplayId FakeDisplays::mainDisplay() {
  std::lock_guard lock(mutex_);
  return main_;
}

std::optional<Rect> FakeDisplays::bounds(DisplayId display) {
  std::lock_guard lock(mutex_);
  if (auto* d = find(display)) return d->bounds;
  return std::nullopt;
}

std::optional<PixelSize> FakeDisplays::pixelSize(DisplayId display) {
  std::lock_guard lock(mutex_);
  if (auto* d = find(display))
    return PixelSize{static_cast<int>(d->bounds.size.width * d->scale),
                     static_cast<int>(d->bounds.size.height * d->scale)};
  return std::nullopt;
}

bool FakeDisplays::isAsleep(DisplayId display) {
  std::lock_guard lock(mutex_);
  auto* d = find(display);
  return d && d->asleep;
}

std::optional<DisplayMode> FakeDisplays::currentMode(DisplayId display) {
  std::lock_guard lock(mutex_);
  if (auto* d = find(display))
    for (auto& m : d->modes)
      if (m.ioDisplayModeID == d->currentModeID) return m;
  return std::nullopt;
}

std::vector<DisplayMode> FakeDisplays::allModes(DisplayId display) {
  std::lock_guard lock(mutex_);
  if (auto* d = find(display)) return d->modes;
  return {};
}

std::int32_t FakeDisplays::setMode(DisplayId display, std::int32_t ioDisplayModeID) {
  std::lock_guard lock(mutex_);
  if (setModeRefusal_ != 0) return setModeRefusal_;
  auto* d = find(display);
  if (!d) return illegalArgument;
  for (auto& m : d->modes) {
    if (m.ioDisplayModeID != ioDisplayModeID) continue;
    applyMode(*d, m);
    history_.push_back("mode " + std::to_string(display) + " → " + std::to_string(ioDisplayModeID));
    return 0;
  }
  return illegalArgument;
}

DisplayId FakeDisplays::mirrorOf(DisplayId display) {
  std::lock_guard lock(mutex_);
  auto* d = find(display);
  return d ? d->mirrorOf : 0;
}

std::unique_ptr<DisplayConfiguration> FakeDisplays::beginConfiguration(std::int32_t& status) {
  {
    std::lock_guard lock(mutex_);
    status = beginRefusal_;
  }
  if (status != 0) return nullptr;
  return std::make_unique<FakeConfiguration>(*this);
}

std::vector<OnScreenWindow> FakeDisplays::onScreenWindows() {
  std::lock_guard lock(mutex_);
  return windows_;
}

int FakeDisplays::maximumFramesPerSecond(DisplayId display) {
  std::lock_guard lock(mutex_);
  auto* d = find(display);
  return d ? d->maximumFramesPerSecond : 0;
}

std::string FakeDisplays::name(DisplayId display) {
  std::lock_guard lock(mutex_);
  auto* d = find(display);
  return d ? d->name : std::string();
}

std::int32_t FakeDisplays::commit(const std::vector<Change>& changes) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    const auto status = commitLocked(changes);
    if (status != 0) return status;
    hook = afterCommit_;
  }
  if (hook) hook();
  return 0;
}

std::int32_t FakeDisplays::commitLocked(const std::vector<Change>& changes) {
  if (commitRefusal_ != 0) return commitRefusal_;
  for (auto& c : changes)
    if (!find(c.display)) return illegalArgument;
  for (auto& c : changes) {
    auto& d = *find(c.display);
    switch (c.kind) {
      case Change::Kind::origin:
        d.bounds.origin.x = c.x;
        d.bounds.origin.y = c.y;
        history_.push_back("origin " + std::to_string(c.display) + " " + std::to_string(c.x) + "," +
                           std::to_string(c.y));
        break;
      case Change::Kind::mirror:
        d.mirrorOf = c.master;
        history_.push_back("mirror " + std::to_string(c.display) + " of " +
                           std::to_string(c.master));
        break;
      case Change::Kind::mode:
        for (auto& m : d.modes)
          if (m.ioDisplayModeID == c.mode) applyMode(d, m);
        history_.push_back("mode " + std::to_string(c.display) + " → " + std::to_string(c.mode));
        break;
    }
  }
  return 0;
}

FakeDisplay* FakeDisplays::find(DisplayId display) {
  for (auto& d : displays_)
    if (d.id == display) return &d;
  return nullptr;
}

void FakeDisplays::applyMode(FakeDisplay& display, const DisplayMode& mode) {
  display.currentModeID = mode.ioDisplayModeID;
  display.bounds.size.width = mode.width;
  display.bounds.size.height = mode.height;
  display.scale = mode.width > 0 ? static_cast<double>(mode.pixelWidth) / mode.width : 1;
}

void FakeDisplays::forgetHistory() {
  std::lock_guard lock(mutex_);
  history_.clear();
}

}  // namespace orvel
