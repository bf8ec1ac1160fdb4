#include "host/displays/platform_monitor_mirror_lease.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace orvel {

namespace {

std::set<std::int64_t> windowsOn(Displays& displays, DisplayId display) {
  std::set<std::int64_t> numbers;
  const auto bounds = displays.bounds(display);
  if (!bounds) return numbers;
  for (const auto& window : displays.onScreenWindows()) {
    if (window.layer == 0 && DesktopGeometry::intersects(window.bounds, *bounds))
      numbers.insert(window.number);
  }
  return numbers;
}

std::int64_t truncated(double value) {
  return std::isfinite(value) ? static_cast<std::int64_t>(std::trunc(value)) : 0;
}

// Every value of the record is an integer that fits 64 signed bits.
bool integerRecord(const Json& record) {
  if (!record.is_object()) return false;
  return std::all_of(record.begin(), record.end(), [](const Json& value) {
    if (value.is_number_unsigned())
      return value.get<std::uint64_t>() <=
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
  });
}

std::optional<std::int64_t> field(const Json& record, const char* name) {
  const auto it = record.find(name);
  if (it == record.end()) return std::nullopt;
  return it->get<std::int64_t>();
}

// A stored id names a display only within 1…4294967295.
std::optional<DisplayId> displayField(const Json& record, const char* name) {
  const auto value = field(record, name);
  if (!value || *value < 1 || *value > std::numeric_limits<DisplayId>::max()) return std::nullopt;
  return static_cast<DisplayId>(*value);
}

int coordinateField(const Json& record, const char* name) {
  return static_cast<int>(std::clamp<std::int64_t>(field(record, name).value_or(0),
                                                   std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

bool contains(const std::vector<DisplayId>& ids, DisplayId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

PlatformMonitorMirrorLease::PlatformMonitorMirrorLease(std::shared_ptr<Displays> displays,
                                                       std::shared_ptr<SettingsStore> settings,
                                                       std::string key)
    : displays_(std::move(displays)), settings_(std::move(settings)), key_(std::move(key)) {
  restore();
}

bool PlatformMonitorMirrorLease::fail(std::string result) {
  lastResult_ = std::move(result);
  restore();
  return false;
}

bool PlatformMonitorMirrorLease::apply(DisplayId display, DisplayId master) {
  restore();
  lastResult_ = "Display configuration refused";
  const auto online = displays_->onlineDisplays();
  if (online.empty()) return false;

  Json record = Json::array();
  for (const auto id : online) {
    if (id == master) continue;
    const auto bounds = displays_->bounds(id);
    const auto mode = displays_->currentMode(id);
    record.push_back({{"id", id},
                      {"x", bounds ? truncated(bounds->origin.x) : 0},
                      {"y", bounds ? truncated(bounds->origin.y) : 0},
                      {"mirror", displays_->mirrorOf(id)},
                      {"mode", mode ? mode->ioDisplayModeID : 0}});
  }
  settings_->setRecords(key_, record);
  const auto windowsBefore = windowsOn(*displays_, display);

  std::int32_t status = 0;
  auto configuration = displays_->beginConfiguration(status);
  if (!configuration || status != 0) return fail(lastResult_);
  status = configuration->setOrigin(master, 0, 0);
  if (status == 0) status = configuration->setMirror(display, master);
  if (status != 0) {
    configuration->cancel();
    return fail("Configure mirror error " + std::to_string(status));
  }
  status = configuration->commit();
  if (status != 0) return fail("Commit mirror error " + std::to_string(status));

  if (displays_->mirrorOf(display) != master) return fail("Mirror relationship refused");
  const auto main = displays_->mainDisplay();
  if (main != master && main != display) return fail("Unrelated main display");
  if (!windowsBefore.empty()) {
    const auto windowsAfter = windowsOn(*displays_, master);
    if (std::none_of(windowsBefore.begin(), windowsBefore.end(),
                     [&](std::int64_t number) { return windowsAfter.contains(number); })) {
      return fail("Existing windows did not follow mirror");
    }
  }
  lastResult_ = "Mirror verified";
  return true;
}

void PlatformMonitorMirrorLease::restore() {
  const auto stored = settings_->records(key_);
  if (!stored || !stored->is_array() ||
      !std::all_of(stored->begin(), stored->end(), integerRecord)) {
    return;
  }
  std::int32_t status = 0;
  auto configuration = displays_->beginConfiguration(status);
  if (!configuration || status != 0) return;
  const auto online = displays_->onlineDisplays();
  for (const auto& entry : *stored) {
    const auto id = displayField(entry, "id");
    if (!id || !contains(online, *id)) continue;
    const auto mirror = displayField(entry, "mirror");
    if (configuration->setMirror(*id, mirror && contains(online, *mirror) ? *mirror : 0) != 0 ||
        configuration->setOrigin(*id, coordinateField(entry, "x"), coordinateField(entry, "y")) !=
            0) {
      configuration->cancel();
      return;
    }
    if (const auto mode = field(entry, "mode")) {
      const auto modes = displays_->allModes(*id);
      const auto found = std::find_if(modes.begin(), modes.end(), [&](const DisplayMode& m) {
        return m.ioDisplayModeID == *mode;
      });
      if (found != modes.end() && configuration->setMode(*id, found->ioDisplayModeID) != 0) {
        configuration->cancel();
        return;
      }
    }
  }
  if (configuration->commit() != 0) return;
  settings_->remove(key_);
}

}  // namespace orvel
