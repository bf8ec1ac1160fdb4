#pragma once
// A PipeWire video stream consumed on a portal's remote: 32-bit BGRx, BGRA, RGBx or RGBA
// pictures in shared memory mapped into this process, with the compositor's damage per buffer.
// The newest picture is held (older ones go back to the compositor at once) together with the
// damage of every picture since the one taken last, until takeFrame. Where the session asked for
// cursor metadata, the pointer's position and image come beside the pictures.
// Not thread-safe: the thread that made it runs its loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/runtime/file_descriptor.hpp"
#include "platform/portal/cursor_meta.hpp"
#include "platform/wlroots/output_capture.hpp"

struct pw_buffer;
struct spa_pod;

namespace orvel {

class PipeWireVideoStream {
 public:
  // remote: the portal's PipeWire connection; node: the stream's node; wake: a descriptor whose
  // readability ends a wait (it is drained here); maximumRate: frames per second asked for.
  static std::variant<std::unique_ptr<PipeWireVideoStream>, std::string> connect(
      FileDescriptor remote, std::uint32_t node, int wake, int maximumRate);
  ~PipeWireVideoStream();
  PipeWireVideoStream(const PipeWireVideoStream&) = delete;
  PipeWireVideoStream& operator=(const PipeWireVideoStream&) = delete;

  // Waits up to timeoutMs (-1: no limit) for PipeWire or the wake descriptor and handles what
  // came; false once the stream failed or ended (failure() says why).
  bool iterate(int timeoutMs);
  const std::string& failure() const { return failure_; }

  bool framePending() const { return held_ != nullptr; }
  // The held picture, B, G, R, X bytes, with the damage since the frame taken before; the
  // buffer goes back to the compositor after use returns. Nothing when it cannot be read.
  void takeFrame(const std::function<void(const OutputFrame& frame)>& use);
  // The pointer's news since the last call (the newest position, the newest image), when the
  // stream carries cursor metadata.
  std::optional<CursorMeta> takeCursor() { return std::exchange(cursor_, std::nullopt); }
  // Buffers that carried no picture, or a picture outside their memory.
  std::uint64_t empty() const { return empty_; }

  struct Parts;
  struct Events;

 private:
  PipeWireVideoStream();
  void fail(std::string text);
  void onFormat(const spa_pod* format);
  void onProcess();
  void onRemoved(pw_buffer* buffer);
  void addDamage(const pw_buffer* buffer);

  std::unique_ptr<Parts> parts_;
  std::string failure_;
  std::uint32_t format_ = 0;
  int width_ = 0;
  int height_ = 0;
  pw_buffer* held_ = nullptr;
  std::uint64_t heldSince_ = 0;  // when held_ arrived: the picture is at least that old
  std::vector<DamageRectangle> damage_;
  bool wholeDamage_ = true;
  bool streaming_ = false;
  std::vector<std::uint8_t> reordered_;  // RGB pictures turned into BGR
  std::uint64_t empty_ = 0;
  std::optional<CursorMeta> cursor_;
};

}  // namespace orvel
