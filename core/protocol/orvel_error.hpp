#pragma once
// The core's one error type. Every operation that "fails with OrvelError" throws it; the
// case and its associated value are kept, and what() is the user-facing description.
#include <cstdint>
#include <exception>
#include <string>
#include <variant>

namespace orvel {

class OrvelError : public std::exception {
 public:
  enum class Case {
    codec,
    permission,
    invalidMessage,
    oversizedMessage,
    invalidSecret,
    invalidAddress
  };

  static OrvelError codec(std::int32_t status) { return OrvelError(Case::codec, status, {}); }
  static OrvelError permission(std::string text) {
    return OrvelError(Case::permission, 0, std::move(text));
  }
  static OrvelError invalidMessage() { return OrvelError(Case::invalidMessage, 0, {}); }
  static OrvelError oversizedMessage() { return OrvelError(Case::oversizedMessage, 0, {}); }
  static OrvelError invalidSecret() { return OrvelError(Case::invalidSecret, 0, {}); }
  static OrvelError invalidAddress() { return OrvelError(Case::invalidAddress, 0, {}); }

  Case errorCase() const { return case_; }
  std::int32_t status() const { return status_; }  // codec only
  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const OrvelError& a, const OrvelError& b) {
    return a.case_ == b.case_ && a.status_ == b.status_ && a.text_ == b.text_;
  }

 private:
  OrvelError(Case c, std::int32_t status, std::string text);

  Case case_;
  std::int32_t status_;
  std::string text_;  // permission only
  std::string description_;
};

}  // namespace orvel
