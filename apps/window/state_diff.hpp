#pragma once
// Which of the model's fields changed since the view last showed them; with nothing shown yet,
// every field counts as changed. Plain functions.
#include <QString>
#include <string>

#include "host/session/host_state.hpp"

namespace orvel {

template <class T>
bool changed(const HostState& now, const HostState* shown, T HostState::*field) {
  return !shown || now.*field != shown->*field;
}

inline QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace orvel
