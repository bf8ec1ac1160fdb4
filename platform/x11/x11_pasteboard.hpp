#pragma once
// The clipboard as the X CLIPBOARD selection. Text travels as UTF8_STRING and
// text/plain;charset=utf-8 (STRING, Latin-1, is read too); files as text/uri-list and GNOME's
// x-special/gnome-copied-files. Writes are served by X11SelectionOwner's thread, the change
// count follows XFixes notifications, and reads go through X11SelectionReader on a thread of
// their own, one at a time, so that no caller waits for another client (the selection's owner
// may be the caller's own thread, as it is for a Qt application's main thread).
// Thread-safe.
#include <atomic>
#include <functional>
#include <memory>

#include "core/runtime/io_thread_pool.hpp"
#include "platform/pasteboard.hpp"
#include "platform/x11/x11_selection_owner.hpp"
#include "platform/x11/x11_selection_reader.hpp"

namespace orvel {

class X11Pasteboard final : public Pasteboard {
 public:
  // Reads beyond this many waiting for the reading thread are answered with nothing at once.
  static constexpr std::size_t maximumWaitingReads = 4;
  // Lists of files are read no further than this.
  static constexpr std::size_t maximumFileListBytes = 0x40000;

  // owner serves the selection from its own thread; reader is used by the reading thread.
  X11Pasteboard(std::unique_ptr<X11Connection> owner, std::unique_ptr<X11Connection> reader);
  ~X11Pasteboard() override;

  std::int64_t changeCount() override;
  void readText(std::size_t maximumBytes, TextDone done) override;
  bool writeText(const std::string& text) override;
  void readFiles(std::size_t maximumFiles, FilesDone done) override;
  bool writeFiles(const std::vector<std::filesystem::path>& files) override;

 private:
  std::optional<std::string> textNow(std::size_t maximumBytes);
  std::optional<std::vector<std::filesystem::path>> filesNow(std::size_t maximumFiles);
  // Runs read on the reading thread, or refuse at once when too many reads wait.
  void enqueue(std::function<void()> read, std::function<void()> refuse);

  X11SelectionOwner owner_;
  X11SelectionReader reader_;
  std::atomic<std::size_t> waiting_{0};
  IoThreadPool thread_{1};
  const std::shared_ptr<AsioExecutor> reads_;
};

}  // namespace orvel
