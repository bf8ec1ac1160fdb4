#pragma once
// Virtual displays on sway: a headless output made with create_output, given the size asked for
// and placed right of the layout, its id the wl_output that appears for it. sway 1.7 cannot
// remove an output, and cannot disable a headless one either (wlroots 0.15 refuses the commit),
// so a display that goes is disabled where sway allows it and otherwise parked: shrunk to the
// smallest size and moved far up and left of the layout, out of the pointer's reach. Outputs
// made here are kept in a record in the settings store, per sway instance (its IPC socket), and
// the next create takes one that was let go instead of making another; creation of this object
// lets go of whatever a process that ended without invalidating left in use.
// Every output placed on a layout pins the others where they are, since sway lays out outputs
// that have no position of their own right of the last one that has one.
// Thread-safe: one mutex, held for a whole change.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.hpp"
#include "platform/virtual_displays.hpp"
#include "platform/wlroots/sway_outputs.hpp"

namespace orvel {

class WlrootsDisplays;

class SwayVirtualDisplays final : public VirtualDisplays,
                                  public std::enable_shared_from_this<SwayVirtualDisplays> {
 public:
  static constexpr const char* recordKey = "orvel.swayVirtualOutputs";
  // Where a display that sway cannot disable waits for the next create.
  static constexpr int parkedX = -65536;
  static constexpr int parkedY = -65536;
  static constexpr int refreshMilliHertz = 60000;
  static constexpr int outputTimeoutMs = 3000;

  SwayVirtualDisplays(std::shared_ptr<SwayIpc> ipc, std::shared_ptr<WlrootsDisplays> displays,
                      std::shared_ptr<SettingsStore> settings);

  // Needs the object owned by a std::shared_ptr: each lease keeps it alive.
  std::variant<std::unique_ptr<VirtualDisplayLease>, std::string> create(int width,
                                                                         int height) override;

  // Lets go of the output called name: disabled, or parked where sway cannot disable it.
  void remove(const std::string& name);

 private:
  struct Entry {
    std::string socket;
    std::string name;
    bool inUse = false;
  };
  std::vector<Entry> readLocked();
  void writeLocked(const std::vector<Entry>& entries);
  void setInUseLocked(const std::string& name, bool inUse);
  // True once the output is disabled, parked or gone.
  bool releaseLocked(const std::string& name);
  // "output A position X Y; " for every active output but except, at the place it has now.
  static std::string pinOthers(const std::vector<SwayOutput>& outputs, const std::string& except);

  std::mutex mutex_;
  const std::shared_ptr<SwayIpc> ipc_;
  SwayOutputs outputs_;
  const std::shared_ptr<WlrootsDisplays> displays_;
  const std::shared_ptr<SettingsStore> settings_;
};

}  // namespace orvel
