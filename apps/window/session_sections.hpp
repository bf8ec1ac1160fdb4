#pragma once
// The sections that come and go with the host's state: "Pair this client" while the host runs
// (the secret masked, copied to the CLIPBOARD selection), "Session request: …" while a request
// waits, and "Live encoder — local measurements" while a session streams. GUI thread only.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <memory>

#include "host/session/host_model.hpp"

namespace orvel {

class PairingSection final : public QGroupBox {
 public:
  static constexpr const char* caption =
      "Paste the secret into ORVEL on your iPad. It grants access; keep it private.";

  PairingSection(std::shared_ptr<HostModel> model, QWidget* parent);
  void render(const HostState& now, const HostState* shown);

 private:
  const std::shared_ptr<HostModel> model_;
  QLineEdit* secret_;
  QLabel* code_;  // the secret as a QR code, hidden until asked for
};

class RequestSection final : public QGroupBox {
 public:
  RequestSection(std::shared_ptr<HostModel> model, QWidget* parent);
  void render(const HostState& now, const HostState* shown);

 private:
  const std::shared_ptr<HostModel> model_;
};

class EncoderSection final : public QGroupBox {
 public:
  EncoderSection(std::shared_ptr<HostModel> model, QWidget* parent);
  void render(const HostState& now, const HostState* shown);

 private:
  const std::shared_ptr<HostModel> model_;
  QLabel* counts_;
  QLabel* encode_;
};

}  // namespace orvel
