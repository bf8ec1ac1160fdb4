#pragma once
// The header: logo mark, word mark, tagline and the status line (selectable), on the palette's
// accent colour. GUI thread only.
#include <QLabel>
#include <QWidget>

#include "host/session/host_state.hpp"

namespace orvel {

class HostHeader final : public QWidget {
 public:
  explicit HostHeader(QWidget* parent);
  void render(const HostState& now, const HostState* shown);

 private:
  QLabel* status_;
};

}  // namespace orvel
