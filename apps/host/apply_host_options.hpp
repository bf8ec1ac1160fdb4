#pragma once
// The command line's switches set on the model, as if the user had set them in the window.
// Threading: main executor, like the model.
#include "apps/host/host_options.hpp"
#include "host/session/host_model.hpp"

namespace orvel {

void applyHostOptions(HostModel& model, const HostOptions& options);

}  // namespace orvel
