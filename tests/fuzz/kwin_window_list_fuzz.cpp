// Arbitrary bytes as the window list KWin's script sends back: nothing may crash, and what is
// read keeps its bounds: no more windows than the limit, each once, titles and names of valid
// UTF-8 within their length.
#include <cstdlib>
#include <set>

#include "core/runtime/graphemes.hpp"
#include "platform/portal/kwin_window_scripts.hpp"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kwin_window_scripts;
  const auto windows = readList(std::string_view(reinterpret_cast<const char*>(data), size));
  if (windows.size() > maximumWindows) std::abort();
  std::set<Uuid> keys;
  for (const auto& listed : windows) {
    if (!keys.insert(listed.key).second) std::abort();
    for (const auto* text : {&listed.window.title, &listed.window.application}) {
      if (text->size() > maximumTitleBytes || !isValidUtf8(*text)) std::abort();
    }
    if (listed.window.process < 0) std::abort();
  }
  return 0;
}
