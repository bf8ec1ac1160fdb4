#pragma once
// A received file on its way to disk. Its bytes go to ".partial" inside a new folder of its own
// below the receive folder; only commit() gives them their final name, and until then (or on
// any failure) dropping the object deletes ".partial". Not thread-safe: one owner.
//
// The receive folder itself must not be a symbolic link; below it nothing is created or opened
// through a link and nothing existing is ever replaced: the transfer folder must be new, and
// every later step works relative to descriptors of those folders.
//
// Failures throw OrvelError::permission with a fixed user-facing text, or std::system_error
// whose what() describes the platform error.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/runtime/bytes.hpp"
#include "core/runtime/file_descriptor.hpp"

namespace orvel {

class StagedFile {
 public:
  static constexpr const char* partName = ".partial";
  static constexpr const char* linkedFolderText = "Choose a regular receive folder.";
  static constexpr const char* createFailedText = "Could not create the received file.";

  // Creates directory with any missing parents, then directory/folderName (which must not
  // exist yet) and an empty ".partial" in it. finalName must be one safe path component.
  static StagedFile create(const std::filesystem::path& directory, const std::string& folderName,
                           const std::string& finalName);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() { discard(); }

  void write(ByteView bytes);
  // Flushes the bytes to disk, closes the file and moves it to its final name, which must not
  // exist. Returns the final location.
  std::filesystem::path commit();
  // Closes and deletes ".partial" unless committed; errors ignored. The folder stays.
  void discard() noexcept;

  const std::filesystem::path& part() const { return part_; }
  const std::filesystem::path& destination() const { return destination_; }

 private:
  StagedFile() = default;

  FileDescriptor folder_;
  FileDescriptor file_;
  std::string finalName_;
  std::filesystem::path part_;
  std::filesystem::path destination_;
  bool staged_ = false;  // ".partial" exists and is ours to delete
  std::int64_t written_ = 0;
  std::int64_t flushStarted_ = 0;  // bytes already handed to the disk ahead of commit()
};

}  // namespace orvel
