#include "apps/host/apply_host_options.hpp"

namespace orvel {

void applyHostOptions(HostModel& model, const HostOptions& o) {
  if (o.bind) model.setBindAddress(*o.bind);
  model.setAllowLocalNetwork(o.allowLocalNetwork);
  if (o.unattended) model.setUnattended(true);
  if (o.virtualDesktop) model.setUseVirtualDisplay(true);
  model.setAllowInput(o.allowInput);
  model.setClipboardEnabled(o.clipboard);
  model.setFileTransferEnabled(o.fileTransfer);
  if (o.display) model.setSelectedDisplay(*o.display);
  if (o.noMatchMonitor) model.setMatchMonitor(false);
  if (o.noLowLatency) model.setPreferLowLatencyEncoder(false);
}

}  // namespace orvel
