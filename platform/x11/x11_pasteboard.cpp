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
    : owner_(std::move(owner)),
      reader_(std::move(reader)),
      reads_(thread_.makeQueue("orvel.pasteboard")) {}

X11Pasteboard::~X11Pasteboard() {
  // A read under way finishes (bounded) before the reader goes; waiting ones are dropped.
  thread_.stop();
}

std::int64_t X11Pasteboard::changeCount() {
  return owner_.changeCount();
}

void X11Pasteboard::readText(std::size_t maximumBytes, TextDone done) {
  auto shared = std::make_shared<TextDone>(std::move(done));
  enqueue([this, maximumBytes, shared] { (*shared)(textNow(maximumBytes)); },
          [shared] { (*shared)(std::nullopt); });
}

void X11Pasteboard::readFiles(std::size_t maximumFiles, FilesDone done) {
  auto shared = std::make_shared<FilesDone>(std::move(done));
  enqueue([this, maximumFiles, shared] { (*shared)(filesNow(maximumFiles)); },
          [shared] { (*shared)(std::nullopt); });
}

void X11Pasteboard::enqueue(std::function<void()> read, std::function<void()> refuse) {
  if (waiting_.fetch_add(1) >= maximumWaitingReads) {
    waiting_.fetch_sub(1);
    return refuse();
  }
  reads_->post([this, read = std::move(read)] {
    read();
    waiting_.fetch_sub(1);
  });
}

std::optional<std::string> X11Pasteboard::textNow(std::size_t maximumBytes) {
  const auto targets = reader_.targets();
  if (!targets) return std::nullopt;
  std::optional<std::string> text;
  if (offers(*targets, utf8String) || offers(*targets, utf8Plain)) {
    const char* target = offers(*targets, utf8String) ? utf8String : utf8Plain;
    if (const auto bytes = reader_.read(target, maximumBytes)) text = repairedUtf8(textOf(*bytes));
  } else if (offers(*targets, latin1String)) {
    if (const auto bytes = reader_.read(latin1String, maximumBytes))
      text = utf8FromLatin1(textOf(*bytes));
  }
  // Repairs and Latin-1 may have made it longer.
  if (text && text->size() > maximumBytes) return std::nullopt;
  return text;
}

bool X11Pasteboard::writeText(const std::string& text) {
  const Bytes bytes = bytesOf(text);
  return owner_.own({{utf8String, bytes}, {utf8Plain, bytes}});
}

std::optional<std::vector<std::filesystem::path>> X11Pasteboard::filesNow(
    std::size_t maximumFiles) {
  const auto targets = reader_.targets();
  if (!targets) return std::nullopt;
  std::optional<std::vector<std::filesystem::path>> files;
  if (offers(*targets, uriList)) {
    if (const auto bytes = reader_.read(uriList, maximumFileListBytes))
      files = UriList::parse(textOf(*bytes));
  } else if (offers(*targets, gnomeFiles)) {
    if (const auto bytes = reader_.read(gnomeFiles, maximumFileListBytes))
      files = UriList::parseGnomeCopiedFiles(textOf(*bytes));
  }
  if (files && files->size() > maximumFiles) return std::nullopt;
  return files;
}

bool X11Pasteboard::writeFiles(const std::vector<std::filesystem::path>& files) {
  return owner_.own({{uriList, bytesOf(UriList::format(files))},
                     {gnomeFiles, bytesOf(UriList::formatGnomeCopiedFiles(files))}});
}

}  // namespace orvel
