#pragma once
// The two trusts a host needs: reading the screen and posting synthetic input.
// Thread-safe.
namespace orvel {

class Permissions {
 public:
  virtual ~Permissions() = default;
  virtual bool screenRecording() = 0;
  virtual bool requestScreenRecording() = 0;
  // prompt asks the user to grant it where the platform can.
  virtual bool accessibility(bool prompt) = 0;
};

}  // namespace orvel
