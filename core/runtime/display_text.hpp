#pragma once
// Text that came from the network, made safe to show on this computer: one line of plain,
// valid UTF-8 that cannot move the cursor, colour a terminal or reorder what follows it.
#include <string>
#include <string_view>

namespace orvel {

// text with every control character (C0 including tab and line breaks, DEL, C1), line and
// paragraph separator, bidirectional embedding, override and isolate, and every byte that is
// not valid UTF-8 replaced by U+FFFD. The value itself is never changed where it is kept or
// sent; this is only for showing it.
std::string displayText(std::string_view text);

}  // namespace orvel
