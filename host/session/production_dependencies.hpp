#pragma once
// The controller as a user runs it: the TLS listener, capture pipelines and datagram media on
// the thread pool, the real encoder, the platform's collaborators and the user's credential
// files.
#include <cstdint>
#include <memory>

#include "core/runtime/io_thread_pool.hpp"
#include "host/session/host_model.hpp"

namespace orvel {

// The collaborators on the platform's facilities; the mirror lease repairs a left-over
// mirror and the display-mode lease a left-over mode as they are made.
SessionCollaborators platformCollaborators(const Platform& platform,
                                           std::shared_ptr<const Clock> clock);

// pool must outlive the model. port 0 lets the system choose (tests).
HostModel::Dependencies productionDependencies(const Platform& platform, IoThreadPool& pool,
                                               std::shared_ptr<Executor> main,
                                               LaunchOptions options,
                                               std::uint16_t port = SecureTransport::controlPort);

}  // namespace orvel
