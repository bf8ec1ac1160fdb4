#pragma once
// "Show received file in Finder" on Linux: asks the desktop's file manager over D-Bus
// (org.freedesktop.FileManager1 ShowItems) to open the folder with the file selected, and opens
// the folder itself (xdg-open, through QDesktopServices) when no file manager answers. The call
// is asynchronous, so the window never waits for it.
// GUI thread only.
#include <QUrl>
#include <filesystem>
#include <functional>

namespace orvel {

class FileRevealer {
 public:
  static constexpr const char* service = "org.freedesktop.FileManager1";
  static constexpr const char* objectPath = "/org/freedesktop/FileManager1";
  static constexpr int replyTimeoutMs = 5000;

  // openFolder opens a folder URL; QDesktopServices::openUrl when absent.
  explicit FileRevealer(std::function<void(const QUrl&)> openFolder = {});
  void reveal(const std::filesystem::path& file) const;

 private:
  std::function<void(const QUrl&)> openFolder_;
};

}  // namespace orvel
