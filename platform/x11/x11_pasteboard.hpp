#pragma once
// The clipboard as the X CLIPBOARD selection. Text travels as UTF8_STRING and
// text/plain;charset=utf-8 (STRING, Latin-1, is read too); files as text/uri-list and GNOME's
// x-special/gnome-copied-files. Writes are served by X11SelectionOwner's thread, reads go
// through X11SelectionReader, and the change count follows XFixes notifications.
// Thread-safe.
#include <memory>

#include "platform/pasteboard.hpp"
#include "platform/x11/x11_selection_owner.hpp"
#include "platform/x11/x11_selection_reader.hpp"

namespace orvel {

class X11Pasteboard final : public Pasteboard {
 public:
  // owner serves the selection from its own thread; reader is used by the callers' reads.
  X11Pasteboard(std::unique_ptr<X11Connection> owner, std::unique_ptr<X11Connection> reader);

  std::int64_t changeCount() override;
  std::optional<std::string> readText() override;
  bool writeText(const std::string& text) override;
  std::optional<std::vector<std::filesystem::path>> readFiles() override;
  bool writeFiles(const std::vector<std::filesystem::path>& files) override;

 private:
  X11SelectionOwner owner_;
  X11SelectionReader reader_;
};

}  // namespace orvel
