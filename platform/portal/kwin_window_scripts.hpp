#pragma once
// The scripts KWinWindows runs in KWin, and the reader of the window list one sends back. Each
// script ends by calling answer(text), which the script runner defines. Nothing but validated
// numbers and UUIDs goes into a script. The list comes from other programs' windows (titles
// are theirs): anything malformed is skipped, and titles, names and the count are bounded.
// Pure functions; thread-safe.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/uuid.hpp"
#include "platform/windows.hpp"

namespace orvel::kwin_window_scripts {

inline constexpr std::size_t maximumWindows = 256;
// UTF-16 units the script keeps of a title or a name, and UTF-8 bytes the reader keeps.
inline constexpr std::size_t maximumTitleUnits = 1024;
inline constexpr std::size_t maximumTitleBytes = 3 * maximumTitleUnits;
// Well above maximumWindows full entries; a longer answer is not the script's.
inline constexpr std::size_t maximumAnswerBytes = 2u << 20;

// One listed window: KWin's id for it (its internalId) and the window without a WindowId.
struct ListedWindow {
  Uuid key;
  ApplicationWindow window;
};

// Answers the ordinary application windows front to back as JSON, titled as KWin shows them (it
// numbers windows of the same title: "wev <2>").
std::string listScript();
// Asks for window's new outer frame; answers "gone" when it is not there. Nothing when frame
// has a side below 1 or a value that is not a finite number within the desktop's range.
std::optional<std::string> moveScript(const Uuid& window, const Rect& frame);
// Un-minimises, raises and activates window; answers "gone" when it is not there.
std::string raiseScript(const Uuid& window);

// The windows in the answer of listScript, front to back; nothing that does not read.
std::vector<ListedWindow> readList(std::string_view answer);

}  // namespace orvel::kwin_window_scripts
