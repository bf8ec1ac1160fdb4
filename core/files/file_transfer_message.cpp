#include "core/files/file_transfer_message.hpp"

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/protocol/string_enum.hpp"

namespace orvel {

namespace {

constexpr StringEnum<FileTransferMessage::Action, 10> kActions{
    {"offer", "accept", "chunk", "ack", "complete", "finished", "cancel", "requestClipboard",
     "capability", "error"}};

// The first '"' or '\\' from `from` on (npos when none); memchr-fast over long strings.
std::size_t quoteOrBackslash(std::string_view text, std::size_t from) {
  const std::size_t quote = text.find('"', from);
  const std::size_t end = quote == std::string_view::npos ? text.size() : quote;
  if (from >= end) return quote;
  const void* backslash = std::memchr(text.data() + from, '\\', end - from);
  return backslash ? static_cast<std::size_t>(static_cast<const char*>(backslash) - text.data())
                   : quote;
}

// Where the contents of the top-level "bytes" string lie, when the general parser may skip
// them: a plain string (no escapes) named once, in an object whose top-level keys have no
// escapes. Nothing otherwise; the caller then parses everything the general way.
//
// Strings are delimited here exactly as a JSON lexer delimits them, so cutting the contents out
// leaves a document that parses, or fails, just as the whole one would.
std::optional<std::pair<std::size_t, std::size_t>> plainBytesValue(std::string_view text) {
  std::size_t at = 0;
  const auto skipSpace = [&] {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  };
  const auto skipString = [&] {  // from the opening quote to just past the closing one
    for (++at;; at += 2) {       // an escape: the character after the backslash cannot end it
      at = quoteOrBackslash(text, at);
      if (at == std::string_view::npos) return false;
      if (text[at] == '"') {
        ++at;
        return true;
      }
    }
  };
  const auto skipValue = [&] {  // up to the ',' or '}' that ends a top-level member
    int depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (c == '"') {
        if (!skipString()) return false;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth-- == 0) return true;
      } else if (c == ',' && depth == 0) {
        return true;
      }
      ++at;
    }
    return false;
  };

  std::optional<std::pair<std::size_t, std::size_t>> found;
  skipSpace();
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  ++at;
  for (;;) {
    skipSpace();
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const std::size_t keyEnd = quoteOrBackslash(text, at + 1);
    if (keyEnd == std::string_view::npos || text[keyEnd] != '"') return std::nullopt;
    const std::string_view key = text.substr(at + 1, keyEnd - at - 1);
    at = keyEnd + 1;
    skipSpace();
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    ++at;
    skipSpace();
    if (key == "bytes") {
      if (found || at >= text.size() || text[at] != '"') return std::nullopt;
      const std::size_t end = quoteOrBackslash(text, at + 1);
      if (end == std::string_view::npos || text[end] != '"') return std::nullopt;
      found.emplace(at + 1, end);
      at = end + 1;
    } else if (!skipValue()) {
      return std::nullopt;
    }
    skipSpace();
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '}') return found;
    if (text[at] != ',') return std::nullopt;
    ++at;
  }
}

}  // namespace

std::string_view actionText(FileTransferMessage::Action action) {
  return kActions.text(action);
}

WireMessage FileTransferMessage::wire() const {
  Bytes payload;
  if (bytes) {
    // Base64 never needs escaping: splice it in rather than run the general serializer over
    // every character of a chunk.
    const FileTransferMessage rest(action, id, offer, offset, std::nullopt, digest, enabled,
                                   reason);
    payload = json::encode(rest);
    const std::string text = base64::encode(*bytes);
    constexpr std::string_view key = R"(,"bytes":")";
    payload.pop_back();  // the closing brace
    payload.reserve(payload.size() + key.size() + text.size() + 2);
    payload.insert(payload.end(), key.begin(), key.end());
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back('"');
    payload.push_back('}');
  } else {
    payload = json::encode(*this);
  }
  if (payload.size() > maximumWireSize) throw OrvelError::oversizedMessage();
  return WireMessage(MessageKind::fileTransfer, std::move(payload));
}

FileTransferMessage FileTransferMessage::decode(ByteView payload) {
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  const auto span = plainBytesValue(text);
  if (!span) return json::decode<FileTransferMessage>(payload);
  Bytes rest(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(span->first));
  rest.insert(rest.end(), payload.begin() + static_cast<std::ptrdiff_t>(span->second),
              payload.end());
  FileTransferMessage message = json::decode<FileTransferMessage>(rest);
  auto bytes = base64::decode(text.substr(span->first, span->second - span->first));
  if (!bytes) throw JsonError("\"bytes\" is not valid Base64");
  message.bytes = std::move(*bytes);
  return message;
}

Json FileTransferMessage::toJson() const {
  Json j = Json::object();
  json::put(j, "action", std::string(kActions.text(action)));
  json::put(j, "id", id);
  json::put(j, "offer", offer);
  json::put(j, "offset", offset);
  json::put(j, "bytes", bytes);
  json::put(j, "digest", digest);
  json::put(j, "enabled", enabled);
  json::put(j, "reason", reason);
  return j;
}

FileTransferMessage FileTransferMessage::fromJson(const Json& j) {
  FileTransferMessage message(kActions.read(j, "action"), json::required<Uuid>(j, "id"));
  message.offer = json::optional<FileOffer>(j, "offer");
  message.offset = json::optional<std::int64_t>(j, "offset");
  message.bytes = json::optional<Bytes>(j, "bytes");
  message.digest = json::optional<Bytes>(j, "digest");
  message.enabled = json::optional<bool>(j, "enabled");
  message.reason = json::optional<std::string>(j, "reason");
  return message;
}

}  // namespace orvel
