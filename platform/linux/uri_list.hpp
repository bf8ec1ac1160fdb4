#pragma once
// Lists of files as desktop clipboards carry them: text/uri-list (one URI a line, CRLF, "#"
// comments) and GNOME's x-special/gnome-copied-files ("copy" or "cut", then one URI a line).
// Only file: URIs of this machine count; their paths are percent-decoded. Stateless.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::UriList {

// The local files named by a text/uri-list.
std::vector<std::filesystem::path> parse(std::string_view uriList);
// The local files named by x-special/gnome-copied-files content.
std::vector<std::filesystem::path> parseGnomeCopiedFiles(std::string_view content);
// file:// URIs of absolute paths, percent-encoded, each line ending in CRLF.
std::string format(const std::vector<std::filesystem::path>& files);
std::string formatGnomeCopiedFiles(const std::vector<std::filesystem::path>& files);

}  // namespace orvel::UriList
