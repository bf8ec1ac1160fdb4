#include "core/runtime/display_text.hpp"

#include <utf8proc.h>

namespace orvel {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool mayShow(utf8proc_int32_t codepoint) {
  const utf8proc_property_t* property = utf8proc_get_property(codepoint);
  switch (property->category) {
    case UTF8PROC_CATEGORY_CC:  // C0, DEL, C1
    case UTF8PROC_CATEGORY_ZL:  // U+2028
    case UTF8PROC_CATEGORY_ZP:  // U+2029
      return false;
    default:
      break;
  }
  switch (property->bidi_class) {
    case UTF8PROC_BIDI_CLASS_LRE:
    case UTF8PROC_BIDI_CLASS_LRO:
    case UTF8PROC_BIDI_CLASS_RLE:
    case UTF8PROC_BIDI_CLASS_RLO:
    case UTF8PROC_BIDI_CLASS_PDF:
    case UTF8PROC_BIDI_CLASS_LRI:
    case UTF8PROC_BIDI_CLASS_RLI:
    case UTF8PROC_BIDI_CLASS_FSI:
    case UTF8PROC_BIDI_CLASS_PDI:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string displayText(std::string_view text) {
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  std::string result;
  result.reserve(text.size());
  utf8proc_ssize_t offset = 0;
  while (offset < size) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(data + offset, size - offset, &codepoint);
    if (length < 0) {
      result += replacement;
      ++offset;
      continue;
    }
    if (mayShow(codepoint))
      result.append(
          text.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
    else
      result += replacement;
    offset += length;
  }
  return result;
}

}  // namespace orvel
