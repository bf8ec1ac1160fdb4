#pragma once
// A scripted pointer for tests: a position, an image whose serial moves at every change, and a
// count of the image fetches.
// Thread-safe: one mutex.
#include <mutex>

#include "platform/cursor.hpp"

namespace orvel {

class FakeCursor final : public Cursor {
 public:
  void moveTo(Point position);
  // Shows a new image (a new serial); png empty hides the cursor.
  void show(Bytes png, Size size, Point hotSpot);
  // The desktop cannot tell where the pointer is (false: it can again).
  void lose(bool lost);
  int imageReads() const;

  std::optional<CursorState> state() override;
  std::optional<CursorImage> image() override;

 private:
  mutable std::mutex mutex_;
  CursorState state_;
  CursorImage image_;
  bool lost_ = false;
  int imageReads_ = 0;
};

}  // namespace orvel
