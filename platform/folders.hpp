#pragma once
// Where the user's files live. Thread-safe.
#include <filesystem>

namespace orvel {

class Folders {
 public:
  virtual ~Folders() = default;
  // The per-user application data folder (the host adds its own "ORVEL" inside).
  virtual std::filesystem::path applicationData() = 0;
  // The user's download folder.
  virtual std::filesystem::path downloads() = 0;
};

}  // namespace orvel
