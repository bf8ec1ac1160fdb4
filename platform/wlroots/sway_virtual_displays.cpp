#include "platform/wlroots/sway_virtual_displays.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/wlroots/wlroots_displays.hpp"

namespace orvel {

namespace {

const SwayOutput* named(const std::vector<SwayOutput>& outputs, const std::string& name) {
  const auto found = std::find_if(outputs.begin(), outputs.end(),
                                  [&](const SwayOutput& o) { return o.name == name; });
  return found != outputs.end() ? &*found : nullptr;
}

class SwayVirtualDisplayLease final : public VirtualDisplayLease {
 public:
  SwayVirtualDisplayLease(std::shared_ptr<SwayVirtualDisplays> owner, std::string name,
                          DisplayId id)
      : owner_(std::move(owner)), name_(std::move(name)), id_(id) {}
  ~SwayVirtualDisplayLease() override { invalidate(); }
  SwayVirtualDisplayLease(const SwayVirtualDisplayLease&) = delete;
  SwayVirtualDisplayLease& operator=(const SwayVirtualDisplayLease&) = delete;

  DisplayId displayID() const override { return id_; }
  void invalidate() override {
    if (id_ == 0) return;
    id_ = 0;
    owner_->remove(name_);
  }

 private:
  const std::shared_ptr<SwayVirtualDisplays> owner_;
  const std::string name_;
  DisplayId id_;
};

}  // namespace

SwayVirtualDisplays::SwayVirtualDisplays(std::shared_ptr<SwayIpc> ipc,
                                         std::shared_ptr<WlrootsDisplays> displays,
                                         std::shared_ptr<SettingsStore> settings)
    : ipc_(std::move(ipc)),
      outputs_(ipc_),
      displays_(std::move(displays)),
      settings_(std::move(settings)) {
  std::lock_guard lock(mutex_);
  for (const auto& entry : readLocked()) {
    if (entry.socket == ipc_->socketPath() && entry.inUse && releaseLocked(entry.name))
      setInUseLocked(entry.name, false);
  }
}

std::variant<std::unique_ptr<VirtualDisplayLease>, std::string> SwayVirtualDisplays::create(
    int width, int height) {
  if (!validSize(width, height)) return std::string(invalidSizeText);
  std::lock_guard lock(mutex_);
  auto before = outputs_.list();
  if (std::holds_alternative<std::string>(before)) return std::string(unavailableText);
  const auto& known = std::get<std::vector<SwayOutput>>(before);

  std::string name;
  auto entries = readLocked();
  for (const auto& entry : entries) {
    if (entry.socket == ipc_->socketPath() && !entry.inUse && named(known, entry.name)) {
      name = entry.name;
      break;
    }
  }
  if (name.empty()) {
    if (ipc_->run("create_output")) return std::string(refusedText);
    const auto after = outputs_.list();
    if (const auto* listed = std::get_if<std::vector<SwayOutput>>(&after)) {
      for (const auto& output : *listed)
        if (!named(known, output.name)) name = output.name;
    }
    if (name.empty()) return std::string(refusedText);
    entries.push_back({ipc_->socketPath(), name, true});
    writeLocked(entries);
  } else {
    setInUseLocked(name, true);
  }

  const auto fail = [&] {
    if (releaseLocked(name)) setInUseLocked(name, false);
    return std::string(refusedText);
  };
  auto current = outputs_.list();
  if (std::holds_alternative<std::string>(current)) return fail();
  const auto& outputs = std::get<std::vector<SwayOutput>>(current);
  int right = 0;
  for (const auto& output : outputs)
    if (output.active && output.name != name)
      right = std::max(right, output.x + output.logicalWidth);
  const std::string command = pinOthers(outputs, name) + "output " + SwayIpc::quoted(name) +
                              " enable scale 1 mode --custom " +
                              sway_outputs::modeText(width, height, refreshMilliHertz) +
                              " position " + std::to_string(right) + " 0";
  if (ipc_->run(command)) return fail();
  auto placed = outputs_.list();
  const auto* made = std::holds_alternative<std::string>(placed)
                         ? nullptr
                         : named(std::get<std::vector<SwayOutput>>(placed), name);
  if (!made || !made->active || made->width != width || made->height != height ||
      made->x != right || made->y != 0)
    return fail();
  const auto id = displays_->waitForOutput(name, outputTimeoutMs);
  if (!id) return fail();
  return std::make_unique<SwayVirtualDisplayLease>(shared_from_this(), name, *id);
}

void SwayVirtualDisplays::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (releaseLocked(name)) setInUseLocked(name, false);
}

bool SwayVirtualDisplays::releaseLocked(const std::string& name) {
  const std::string output = "output " + SwayIpc::quoted(name);
  auto before = outputs_.list();
  if (std::holds_alternative<std::string>(before)) return false;
  const auto* found = named(std::get<std::vector<SwayOutput>>(before), name);
  if (!found) return true;
  if (!found->active) return true;
  ipc_->run(output + " disable");
  auto after = outputs_.list();
  if (std::holds_alternative<std::string>(after)) return false;
  const auto& outputs = std::get<std::vector<SwayOutput>>(after);
  found = named(outputs, name);
  if (!found || !found->active) return true;
  // sway kept the output on: the "disable" it stored must go, or every later change of this
  // output fails with it.
  const std::string park = pinOthers(outputs, name) + output + " enable mode --custom " +
                           sway_outputs::modeText(minimumWidth, minimumHeight, refreshMilliHertz) +
                           " position " + std::to_string(parkedX) + " " + std::to_string(parkedY);
  return !ipc_->run(park);
}

std::string SwayVirtualDisplays::pinOthers(const std::vector<SwayOutput>& outputs,
                                           const std::string& except) {
  std::string commands;
  for (const auto& output : outputs) {
    if (!output.active || output.name == except) continue;
    commands += "output " + SwayIpc::quoted(output.name) + " position " + std::to_string(output.x) +
                " " + std::to_string(output.y) + "; ";
  }
  return commands;
}

std::vector<SwayVirtualDisplays::Entry> SwayVirtualDisplays::readLocked() {
  std::vector<Entry> entries;
  const auto records = settings_->records(recordKey);
  if (!records) return entries;
  for (const auto& record : *records) {
    if (!record.is_object()) continue;
    const auto socket = record.find("socket");
    const auto name = record.find("name");
    const auto inUse = record.find("inUse");
    if (socket == record.end() || !socket->is_string() || name == record.end() ||
        !name->is_string())
      continue;
    Entry entry{socket->get<std::string>(), name->get<std::string>(),
                inUse != record.end() && inUse->is_boolean() && inUse->get<bool>()};
    // A sway that has ended took its outputs with it; its socket went too.
    std::error_code ignored;
    if (entry.socket != ipc_->socketPath() && !std::filesystem::exists(entry.socket, ignored))
      continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void SwayVirtualDisplays::writeLocked(const std::vector<Entry>& entries) {
  if (entries.empty()) {
    settings_->remove(recordKey);
    return;
  }
  Json array = Json::array();
  for (const auto& entry : entries)
    array.push_back({{"socket", entry.socket}, {"name", entry.name}, {"inUse", entry.inUse}});
  settings_->setRecords(recordKey, array);
}

void SwayVirtualDisplays::setInUseLocked(const std::string& name, bool inUse) {
  auto entries = readLocked();
  for (auto& entry : entries)
    if (entry.socket == ipc_->socketPath() && entry.name == name) entry.inUse = inUse;
  writeLocked(entries);
}

}  // namespace orvel
