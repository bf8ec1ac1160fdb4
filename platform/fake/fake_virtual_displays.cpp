#include "platform/fake/fake_virtual_displays.hpp"

#include <algorithm>

namespace orvel {

namespace {

class FakeVirtualDisplayLease final : public VirtualDisplayLease {
 public:
  FakeVirtualDisplayLease(std::shared_ptr<FakeDisplays> displays, DisplayId id)
      : displays_(std::move(displays)), id_(id) {}
  ~FakeVirtualDisplayLease() override { invalidate(); }
  FakeVirtualDisplayLease(const FakeVirtualDisplayLease&) = delete;
  FakeVirtualDisplayLease& operator=(const FakeVirtualDisplayLease&) = delete;

  DisplayId displayID() const override { return id_; }
  void invalidate() override {
    if (id_ == 0) return;
    displays_->removeDisplay(id_);
    id_ = 0;
  }

 private:
  const std::shared_ptr<FakeDisplays> displays_;
  DisplayId id_;
};

}  // namespace

FakeVirtualDisplays::FakeVirtualDisplays(std::shared_ptr<FakeDisplays> displays)
    : displays_(std::move(displays)) {}

std::variant<std::unique_ptr<VirtualDisplayLease>, std::string> FakeVirtualDisplays::create(
    int width, int height) {
  if (!validSize(width, height)) return std::string(invalidSizeText);
  DisplayId id = 0;
  {
    std::lock_guard lock(mutex_);
    if (refusal_) return *refusal_;
    id = next_++;
    ++created_;
  }
  double right = 0;
  for (const auto other : displays_->onlineDisplays()) {
    if (const auto bounds = displays_->bounds(other))
      right = std::max(right, bounds->origin.x + bounds->size.width);
  }
  FakeDisplay display;
  display.id = id;
  display.bounds = Rect{{right, 0}, {static_cast<double>(width), static_cast<double>(height)}};
  display.modes = {DisplayMode{width, height, width, height, true, 1, 60}};
  display.currentModeID = 1;
  display.name = "virtual";
  displays_->add(std::move(display));
  return std::make_unique<FakeVirtualDisplayLease>(displays_, id);
}

void FakeVirtualDisplays::refuse(std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(reason);
}

int FakeVirtualDisplays::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

}  // namespace orvel
