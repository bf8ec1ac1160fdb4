#include "core/files/file_offer.hpp"

#include <utf8proc.h>

namespace orvel {

namespace {

bool isSafeName(std::string_view name) {
  if (name.empty() || name.size() > FileOffer::maximumNameBytes || name.front() == '.')
    return false;
  const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  auto left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(at, left, &codepoint);
    if (length < 1) return false;  // not UTF-8: no way to tell what the name shows
    if (codepoint == '/' || codepoint == ':' || codepoint == '\\') return false;
    const utf8proc_category_t category = utf8proc_category(codepoint);
    if (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF) return false;
    at += length;
    left -= length;
  }
  return true;
}

}  // namespace

bool FileOffer::isValid() const {
  return isSafeName(name) && size >= 0 && size <= maximumSize;
}

Json FileOffer::toJson() const {
  Json j = Json::object();
  json::put(j, "id", id);
  json::put(j, "name", name);
  json::put(j, "size", size);
  return j;
}

FileOffer FileOffer::fromJson(const Json& j) {
  return FileOffer{json::required<Uuid>(j, "id"), json::required<std::string>(j, "name"),
                   json::required<std::int64_t>(j, "size")};
}

}  // namespace orvel
