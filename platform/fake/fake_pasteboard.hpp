#pragma once
// An in-memory clipboard for tests: text, files or other content, a change count that grows at
// every change, and what the host read and wrote.
// Thread-safe: one mutex.
#include <mutex>

#include "platform/pasteboard.hpp"

namespace orvel {

class FakePasteboard final : public Pasteboard {
 public:
  // Another application copies something.
  void copyText(const std::string& text);
  void copyFiles(std::vector<std::filesystem::path> files);
  // Content that is neither text nor files (an image).
  void copyOther();
  // The next writes fail (false lets them through again).
  void refuseWrites(bool refuse);
  // How often the text was read, to show when it was not.
  int textReads() const;
  std::optional<std::string> text() const;

  std::int64_t changeCount() override;
  std::optional<std::string> readText() override;
  bool writeText(const std::string& text) override;
  std::optional<std::vector<std::filesystem::path>> readFiles() override;
  bool writeFiles(const std::vector<std::filesystem::path>& files) override;

 private:
  void replace(std::optional<std::string> text,
               std::optional<std::vector<std::filesystem::path>> files);

  mutable std::mutex mutex_;
  std::int64_t count_ = 0;
  std::optional<std::string> text_;
  std::optional<std::vector<std::filesystem::path>> files_;
  bool refuse_ = false;
  int textReads_ = 0;
};

}  // namespace orvel
