#include "platform/fake/fake_pasteboard.hpp"

namespace orvel {

void FakePasteboard::copyText(const std::string& text) {
  std::lock_guard lock(mutex_);
  replace(text, std::nullopt);
}

void FakePasteboard::copyFiles(std::vector<std::filesystem::path> files) {
  std::lock_guard lock(mutex_);
  replace(std::nullopt, std::move(files));
}

void FakePasteboard::copyOther() {
  std::lock_guard lock(mutex_);
  replace(std::nullopt, std::nullopt);
}

void FakePasteboard::refuseWrites(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = refuse;
}

void FakePasteboard::holdReads(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

std::size_t FakePasteboard::answerHeldReads() {
  std::vector<std::function<void()>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
  for (auto& answer : held) answer();
  return held.size();
}

int FakePasteboard::textReads() const {
  std::lock_guard lock(mutex_);
  return textReads_;
}

std::optional<std::string> FakePasteboard::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::optional<std::vector<std::filesystem::path>> FakePasteboard::files() const {
  std::lock_guard lock(mutex_);
  return files_;
}

std::int64_t FakePasteboard::changeCount() {
  std::lock_guard lock(mutex_);
  return count_;
}

void FakePasteboard::readText(std::size_t maximumBytes, TextDone done) {
  {
    std::lock_guard lock(mutex_);
    ++textReads_;
  }
  answer([this, maximumBytes, done = std::move(done)] {
    auto found = text();
    if (found && found->size() > maximumBytes) found.reset();
    done(std::move(found));
  });
}

bool FakePasteboard::writeText(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (refuse_) return false;
  replace(text, std::nullopt);
  return true;
}

void FakePasteboard::readFiles(std::size_t maximumFiles, FilesDone done) {
  answer([this, maximumFiles, done = std::move(done)] {
    auto found = files();
    if (found && found->size() > maximumFiles) found.reset();
    done(std::move(found));
  });
}

bool FakePasteboard::writeFiles(const std::vector<std::filesystem::path>& files) {
  std::lock_guard lock(mutex_);
  if (refuse_) return false;
  replace(std::nullopt, files);
  return true;
}

void FakePasteboard::replace(std::optional<std::string> text,
                             std::optional<std::vector<std::filesystem::path>> files) {
  text_ = std::move(text);
  files_ = std::move(files);
  ++count_;
}

void FakePasteboard::answer(std::function<void()> answer) {
  {
    std::lock_guard lock(mutex_);
    if (hold_) {
      held_.push_back(std::move(answer));
      return;
    }
  }
  answer();
}

}  // namespace orvel
