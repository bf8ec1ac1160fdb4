#include "core/runtime/graphemes.hpp"

#include <utf8proc.h>

namespace orvel {

namespace {

// Calls onBoundary(byteOffset) at the start of every grapheme cluster after the first;
// stops early when it returns false. Returns the byte length walked.
template <class F>
std::size_t walkClusters(std::string_view text, F&& onBoundary) {
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_int32_t state = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_ssize_t offset = 0;
  while (offset < size) {
    utf8proc_int32_t codepoint = 0;
    utf8proc_ssize_t length = utf8proc_iterate(data + offset, size - offset, &codepoint);
    if (length < 0) {  // invalid byte: a cluster on its own
      codepoint = -1;
      length = 1;
    }
    const bool boundary = previous < 0 || codepoint < 0 ||
                          utf8proc_grapheme_break_stateful(previous, codepoint, &state);
    if (offset > 0 && boundary && !onBoundary(static_cast<std::size_t>(offset)))
      return static_cast<std::size_t>(offset);
    if (codepoint < 0) state = 0;
    previous = codepoint;
    offset += length;
  }
  return text.size();
}

}  // namespace

std::string prefixGraphemes(std::string_view text, std::size_t count) {
  if (count == 0) return {};
  std::size_t seen = 1;
  const std::size_t end = walkClusters(text, [&](std::size_t) { return ++seen <= count; });
  return std::string(text.substr(0, end));
}

std::size_t graphemeCount(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t count = 1;
  walkClusters(text, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

bool isValidUtf8(std::string_view text) {
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t offset = 0;
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  while (offset < size) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(data + offset, size - offset, &codepoint);
    if (length < 0) return false;
    offset += length;
  }
  return true;
}

std::string repairedUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  std::string result;
  result.reserve(text.size() + 8);
  utf8proc_ssize_t offset = 0;
  while (offset < size) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(data + offset, size - offset, &codepoint);
    if (length < 0) {
      result += "\xEF\xBF\xBD";
      ++offset;
    } else {
      result.append(
          text.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
      offset += length;
    }
  }
  return result;
}

std::string utf8FromLatin1(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      result.push_back(c);
    } else {
      result.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      result.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return result;
}

}  // namespace orvel
