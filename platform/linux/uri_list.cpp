#include "platform/linux/uri_list.hpp"

#include <unistd.h>

#include <optional>

namespace orvel::UriList {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return result;
}

bool isThisHost(std::string_view host) {
  if (host.empty() || host == "localhost") return true;
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

// The local path of a file: URI; nothing for other schemes, other hosts and broken escapes.
std::optional<std::filesystem::path> localPath(std::string_view uri) {
  constexpr std::string_view scheme = "file:";
  if (uri.size() < scheme.size() || uri.substr(0, scheme.size()) != scheme) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || !isThisHost(rest.substr(0, slash))) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  const auto query = rest.find_first_of("?#");
  auto path = percentDecoded(rest.substr(0, query));
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(*path);
}

template <class F>
void forEachLine(std::string_view text, F&& line) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view current = text.substr(0, end);
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    line(current);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string encoded(const std::filesystem::path& file) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string result = "file://";
  for (const char c : file.string()) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '/';
    if (plain) {
      result.push_back(c);
    } else {
      result.push_back('%');
      result.push_back(hex[byte >> 4]);
      result.push_back(hex[byte & 0xF]);
    }
  }
  return result;
}

}  // namespace

std::vector<std::filesystem::path> parse(std::string_view uriList) {
  std::vector<std::filesystem::path> files;
  forEachLine(uriList, [&](std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    if (auto path = localPath(line)) files.push_back(std::move(*path));
  });
  return files;
}

std::vector<std::filesystem::path> parseGnomeCopiedFiles(std::string_view content) {
  const auto firstEnd = content.find('\n');
  const std::string_view action = content.substr(0, firstEnd);
  if ((action != "copy" && action != "cut") || firstEnd == std::string_view::npos) return {};
  return parse(content.substr(firstEnd + 1));
}

std::string format(const std::vector<std::filesystem::path>& files) {
  std::string result;
  for (const auto& file : files) result += encoded(file) + "\r\n";
  return result;
}

std::string formatGnomeCopiedFiles(const std::vector<std::filesystem::path>& files) {
  std::string result = "copy";
  for (const auto& file : files) result += "\n" + encoded(file);
  return result;
}

}  // namespace orvel::UriList
