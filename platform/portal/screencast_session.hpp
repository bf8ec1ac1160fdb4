#pragma once
// One ScreenCast session of the desktop portal, over a D-Bus connection of its own (the portal
// ends the session when that connection closes): CreateSession, SelectSources for one monitor,
// Start (where the portal may ask the user), then PipeWire remotes for its streams. Closed when
// dropped. A remote-desktop session is made by the RemoteDesktop interface and selects the
// keyboard and pointer too, so one dialog covers the picture and the input.
// Not thread-safe: one thread at a time (each call waits on a main context of its own), except
// notify, which one other thread may call while the session lives.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/runtime/file_descriptor.hpp"

using GVariant = struct _GVariant;

namespace orvel {

// What the portal offers before any session.
struct ScreenCastOffer {
  std::uint32_t version = 0;
  std::uint32_t sourceTypes = 0;  // bit 1: monitors
  std::uint32_t cursorModes = 0;  // bit 1: hidden, 2: embedded, 4: metadata
};

// How the cursor reaches the picture.
enum class CastCursor : std::uint32_t { hidden = 1, embedded = 2, metadata = 4 };

struct ScreenCastChoice {
  CastCursor cursor = CastCursor::embedded;
  // From the last session: the portal skips its dialog when the user let it remember.
  std::optional<std::string> restoreToken;
  // Also the keyboard and pointer, through the RemoteDesktop interface.
  bool remoteDesktop = false;
};

// A stream the session shares: a PipeWire node and the monitor's place in the layout.
struct CastStream {
  std::uint32_t node = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// busAddress: the bus the portal is on, the session bus when empty.
// The portal's ScreenCast properties, or an error text when it cannot be reached.
std::variant<ScreenCastOffer, std::string> readScreenCastOffer(const std::string& busAddress);

class ScreenCastSession {
 public:
  // Runs the session up to its streams; cancelled is asked while waiting for the user and a
  // true answer ends the wait with an error text. onAsking, when set, hears true once the
  // portal's Start has waited long enough to be showing its dialog, and false when answered.
  static std::variant<std::unique_ptr<ScreenCastSession>, std::string> open(
      const std::string& busAddress, const ScreenCastChoice& choice,
      const std::function<bool()>& cancelled,
      const std::function<void(bool asking)>& onAsking = {});
  ~ScreenCastSession();
  ScreenCastSession(const ScreenCastSession&) = delete;
  ScreenCastSession& operator=(const ScreenCastSession&) = delete;

  const std::vector<CastStream>& streams() const { return streams_; }
  // The token that restores this choice next time; empty when the portal gave none.
  const std::string& restoreToken() const { return restoreToken_; }
  // A new connection to the PipeWire remote that carries the streams, or an error text.
  std::variant<FileDescriptor, std::string> openPipeWireRemote();
  // Whether the user granted the keyboard and pointer (remote-desktop sessions only).
  bool controlsInput() const { return devices_ != 0; }
  // One of the RemoteDesktop interface's Notify calls, whose parameters after the session handle
  // and options are arguments; waits for the portal's answer, since it runs calls in parallel
  // and only an answered call is sure to be passed on before the next. The error text.
  std::optional<std::string> notify(const char* method, GVariant* arguments);

  struct Connection;

 private:
  explicit ScreenCastSession(std::unique_ptr<Connection> connection);

  const std::unique_ptr<Connection> connection_;
  std::string handle_;
  std::vector<CastStream> streams_;
  std::string restoreToken_;
  std::uint32_t devices_ = 0;
};

}  // namespace orvel
