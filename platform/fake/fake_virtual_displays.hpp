#pragma once
// Virtual displays for tests: each one is a display added to the FakeDisplays on the right of
// all the others, with one mode of its size, and removed again on invalidate.
// Thread-safe: one mutex, never held while calling out.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fake/fake_displays.hpp"
#include "platform/virtual_displays.hpp"

namespace orvel {

class FakeVirtualDisplays final : public VirtualDisplays {
 public:
  // Ids of virtual displays start here, clear of the ids tests give physical displays.
  static constexpr DisplayId firstId = 0x80000001;

  explicit FakeVirtualDisplays(std::shared_ptr<FakeDisplays> displays);

  std::variant<std::unique_ptr<VirtualDisplayLease>, std::string> create(int width,
                                                                         int height) override;
  // The next creations fail with reason (absent lets them through again).
  void refuse(std::optional<std::string> reason);
  int created() const;

 private:
  const std::shared_ptr<FakeDisplays> displays_;
  mutable std::mutex mutex_;
  std::optional<std::string> refusal_;
  DisplayId next_ = firstId;
  int created_ = 0;
};

}  // namespace orvel
