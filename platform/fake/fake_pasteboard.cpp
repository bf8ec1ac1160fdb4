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

int FakePasteboard::textReads() const {
  std::lock_guard lock(mutex_);
  return textReads_;
}

std::optional<std::string> FakePasteboard::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::int64_t FakePasteboard::changeCount() {
  std::lock_guard lock(mutex_);
  return count_;
}

std::optional<std::string> FakePasteboard::readText() {
  std::lock_guard lock(mutex_);
  ++textReads_;
  return text_;
}

bool FakePasteboard::writeText(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (refuse_) return false;
  replace(text, std::nullopt);
  return true;
}

std::optional<std::vector<std::filesystem::path>> FakePasteboard::readFiles() {
  std::lock_guard lock(mutex_);
  return files_;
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

}  // namespace orvel
