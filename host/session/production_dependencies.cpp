#include "host/session/production_dependencies.hpp"

#include <unistd.h>

#include "core/security/credential_files.hpp"
#include "host/displays/platform_desktop_arrangement_lease.hpp"
#include "host/displays/platform_display_mode_lease.hpp"
#include "host/displays/platform_monitor_mirror_lease.hpp"
#include "host/input/platform_input_injector.hpp"
#include "host/session/tls_host_listener.hpp"
#include "host/windows/platform_remote_windows.hpp"
#include "host/windows/platform_window_layout_lease.hpp"

namespace orvel {

SessionCollaborators platformCollaborators(const Platform& platform,
                                           std::shared_ptr<const Clock> clock) {
  return {std::make_shared<PlatformInputInjector>(platform, std::move(clock)),
          std::make_shared<PlatformRemoteWindows>(platform, ::getpid()),
          std::make_shared<PlatformWindowLayoutLease>(platform, ::getpid()),
          std::make_shared<PlatformDisplayModeLease>(platform.displays, platform.settings),
          std::make_shared<PlatformDesktopArrangementLease>(platform.displays),
          std::make_shared<PlatformMonitorMirrorLease>(platform.displays, platform.settings),
          platform.virtualDisplays};
}

HostModel::Dependencies productionDependencies(const Platform& platform, IoThreadPool& pool,
                                               std::shared_ptr<Executor> main,
                                               LaunchOptions options, std::uint16_t port) {
  HostModel::Dependencies d;
  d.platform = platform;
  d.clock = SystemClock::shared();
  d.collaborators = platformCollaborators(platform, d.clock);
  d.main = std::move(main);
  d.credentials = std::make_shared<CredentialFiles>();
  d.launchOptions = options;
  d.makeListener = [&pool, port](TransportParameters parameters, const std::string& bindAddress) {
    // A handshake gets the time a channel would have had to become ready.
    HandshakeGate::Limits limits;
    limits.timeout = SecureChannel::clampedTimeout(HostModel::channelTimeoutSeconds);
    return std::make_shared<TlsHostListener>(pool, std::move(parameters), bindAddress, port,
                                             limits);
  };
  d.makePipeline = [&pool, platform](std::shared_ptr<SessionMetrics> metrics) {
    return CapturePipeline::create(std::move(metrics), {platform.capture, platform.displays,
                                                        pool.makeQueue(CapturePipeline::queueLabel),
                                                        SystemClock::shared(), nullptr});
  };
  d.makeMedia = [&pool, paced = !options.unpacedDatagrams] {
    return DatagramVideo::create(pool.context(), pool.makeQueue(DatagramVideo::queueLabel),
                                 {paced, nullptr});
  };
  d.makeFileQueue = [&pool] { return pool.makeQueue("orvel.files"); };
  d.diagnosticsQueue = pool.makeQueue("orvel.diagnostics");
  return d;
}

}  // namespace orvel
