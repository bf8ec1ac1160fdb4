#pragma once
// "Connection": the bind address, the local-network switch, the display to capture, the
// display and pairing buttons, and the one wide Start/Stop button. GUI thread only.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "host/session/host_model.hpp"

namespace orvel {

class ConnectionSection final : public QGroupBox {
 public:
  static constexpr const char* startText = "Start host";
  static constexpr const char* stopText = "Stop host";

  ConnectionSection(std::shared_ptr<HostModel> model, QWidget* parent);
  void render(const HostState& now, const HostState* shown);

 private:
  const std::shared_ptr<HostModel> model_;
  QLineEdit* bindAddress_;
  QCheckBox* allowLocalNetwork_;
  QComboBox* display_;
  QPushButton* startStop_;
};

}  // namespace orvel
