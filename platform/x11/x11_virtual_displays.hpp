#pragma once
// Virtual displays on an X server: the screen grows to the right by the requested size and a
// RandR monitor that no output drives is declared over the new area, so window managers treat
// it as a display. Its id is the monitor's name atom with the top bit set (see RandrMonitor),
// stable while the server runs. What was added is recorded in a property of the root window
// (it lives exactly as long as the monitors and the screen size it describes); creation of this
// object removes whatever a process that ended without invalidating left there.
// Thread-safe: one mutex guards the object's own X connection, never held while calling out.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/virtual_displays.hpp"

namespace orvel {

class X11Connection;

class X11VirtualDisplays final : public VirtualDisplays,
                                 public std::enable_shared_from_this<X11VirtualDisplays> {
 public:
  // The root-window property: screen width, height and their millimetres before the first
  // growth, then the name atom of each monitor added (32-bit CARDINALs).
  static constexpr const char* recordProperty = "_ORVEL_VIRTUAL_DISPLAYS";
  static constexpr const char* namePrefix = "ORVEL-";

  explicit X11VirtualDisplays(std::unique_ptr<X11Connection> connection);
  ~X11VirtualDisplays() override;

  // Needs the object owned by a std::shared_ptr: each lease keeps it alive.
  std::variant<std::unique_ptr<VirtualDisplayLease>, std::string> create(int width,
                                                                         int height) override;

  // Removes one monitor made by create and shrinks the screen back as far as the rest allows.
  void remove(unsigned long nameAtom);

 private:
  void removeLocked(const std::vector<unsigned long>& nameAtoms);

  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
};

}  // namespace orvel
