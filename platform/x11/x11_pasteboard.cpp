#include "platform/x11/x11_pasteboard.hpp"

#include <algorithm>

#include "core/runtime/graphemes.hpp"
#include "platform/linux/uri_list.hpp"

namespace orvel {

namespace {

constexpr const char* utf8String = "UTF8_STRING";
constexpr const char* utf8Plain = "text/plain;charset=utf-8";
constexpr const char* latin1String = "STRING";
constexpr const char* uriList = "text/uri-list";
constexpr const char* gnomeFiles = "x-special/gnome-copied-files";

bool offers(const std::vector<std::string>& targets, const char* target) {
  return std::find(targets.begin(), targets.end(), target) != targets.end();
}

}  // namespace

X11Pasteboard::X11Pasteboard(std::unique_ptr<X11Connection> owner,
                             std::unique_ptr<X11Connection> reader)
    : owner_(std::move(owner)), reader_(std::move(reader)) {}

std::int64_t X11Pasteboard::changeCount() {
  return owner_.changeCount();
}

std::optional<std::string> X11Pasteboard::readText() {
  const auto targets = reader_.targets();
  if (!targets) return std::nullopt;
  for (const char* target : {utf8String, utf8Plain}) {
    if (!offers(*targets, target)) continue;
    if (const auto bytes = reader_.read(target)) return repairedUtf8(textOf(*bytes));
    return std::nullopt;
  }
  if (offers(*targets, latin1String)) {
    if (const auto bytes = reader_.read(latin1String)) return utf8FromLatin1(textOf(*bytes));
  }
  return std::nullopt;
}

bool X11Pasteboard::writeText(const std::string& text) {
  const Bytes bytes = bytesOf(text);
  return owner_.own({{utf8String, bytes}, {utf8Plain, bytes}});
}

std::optional<std::vector<std::filesystem::path>> X11Pasteboard::readFiles() {
  const auto targets = reader_.targets();
  if (!targets) return std::nullopt;
  if (offers(*targets, uriList)) {
    if (const auto bytes = reader_.read(uriList)) return UriList::parse(textOf(*bytes));
  } else if (offers(*targets, gnomeFiles)) {
    if (const auto bytes = reader_.read(gnomeFiles)) {
      return UriList::parseGnomeCopiedFiles(textOf(*bytes));
    }
  }
  return std::nullopt;
}

bool X11Pasteboard::writeFiles(const std::vector<std::filesystem::path>& files) {
  return owner_.own({{uriList, bytesOf(UriList::format(files))},
                     {gnomeFiles, bytesOf(UriList::formatGnomeCopiedFiles(files))}});
}

}  // namespace orvel
