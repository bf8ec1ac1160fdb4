#pragma once
// Records every synthetic event instead of posting it, for assertions.
// Thread-safe: one mutex.
#include <mutex>
#include <ostream>
#include <vector>

#include "platform/input_events.hpp"

namespace orvel {

struct PostedEvent {
  enum class Kind { move, button, scroll, key };
  Kind kind = Kind::move;
  std::optional<PointerButton> button;  // move: the dragging button
  bool down = false;
  double x = 0;
  double y = 0;
  std::int64_t clickState = 0;
  std::int32_t deltaY = 0;
  std::int32_t deltaX = 0;
  std::uint16_t key = 0;
  bool autorepeat = false;
  std::uint64_t flags = 0;
  friend bool operator==(const PostedEvent&, const PostedEvent&) = default;
};

std::ostream& operator<<(std::ostream& out, const PostedEvent& event);

class FakeInputEvents final : public InputEvents {
 public:
  void forgetHistory();  // drops the posted events
  void movePointer(double x, double y, std::optional<PointerButton> dragging,
                   std::uint64_t flags) override;
  void pressButton(PointerButton button, bool down, double x, double y, std::int64_t clickState,
                   std::uint64_t flags) override;
  void scroll(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) override;
  void pressKey(std::uint16_t macKeyCode, bool down, bool autorepeat, std::uint64_t flags) override;

  std::vector<PostedEvent> posted() const;
  // The events posted so far, forgotten.
  std::vector<PostedEvent> take();

 private:
  void record(PostedEvent event);

  mutable std::mutex mutex_;
  std::vector<PostedEvent> posted_;
};

}  // namespace orvel
