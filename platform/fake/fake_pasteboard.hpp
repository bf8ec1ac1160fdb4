#pragma once
// An in-memory clipboard for tests: text, files or other content, a change count that grows at
// every change, and what the host read and wrote. Reads answer at once on the caller's thread,
// or, while held, wait until the test answers them, as a slow owner would.
// Thread-safe: one mutex, never held while answering.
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
  // Reads from now on wait for answerHeldReads (false answers them at once again).
  void holdReads(bool hold);
  // Answers the held reads, in order, with the content as it is now; how many there were.
  std::size_t answerHeldReads();
  // How often the text was read, to show when it was not.
  int textReads() const;
  std::optional<std::string> text() const;
  std::optional<std::vector<std::filesystem::path>> files() const;

  std::int64_t changeCount() override;
  void readText(std::size_t maximumBytes, TextDone done) override;
  bool writeText(const std::string& text) override;
  void readFiles(std::size_t maximumFiles, FilesDone done) override;
  bool writeFiles(const std::vector<std::filesystem::path>& files) override;

 private:
  void replace(std::optional<std::string> text,
               std::optional<std::vector<std::filesystem::path>> files);
  // Runs answer now, or keeps it for answerHeldReads.
  void answer(std::function<void()> answer);

  mutable std::mutex mutex_;
  std::int64_t count_ = 0;
  std::optional<std::string> text_;
  std::optional<std::vector<std::filesystem::path>> files_;
  bool refuse_ = false;
  bool hold_ = false;
  std::vector<std::function<void()>> held_;
  int textReads_ = 0;
};

}  // namespace orvel
