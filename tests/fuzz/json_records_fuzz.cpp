// Arbitrary bytes through every JSON record decoder of the control connection: each either
// throws JsonError or gives a record that encodes and decodes back to itself.
#include <cstdlib>

#include "core/media/media_feedback.hpp"
#include "core/metrics/metrics_snapshot.hpp"
#include "core/protocol/cursor_info.hpp"
#include "core/protocol/desktop_command.hpp"
#include "core/protocol/desktop_window.hpp"
#include "core/protocol/remote_input.hpp"
#include "core/protocol/session_hello.hpp"
#include "core/protocol/session_info.hpp"

using namespace orvel;

namespace {

template <class T>
void roundTrip(ByteView input) {
  T record;
  try {
    record = json::decode<T>(input);
  } catch (const JsonError&) {
    return;
  }
  record.isValid();
  T again;
  try {
    again = json::decode<T>(json::encode(record));
  } catch (const JsonError&) {
    std::abort();  // what we decoded must encode (numbers are finite, strings are valid)
  }
  if (!(again == record)) std::abort();
}

template <class T>
void decodeOnly(ByteView input) {
  try {
    const T record = json::decode<T>(input);
    if (!(json::decode<T>(json::encode(record)) == record)) std::abort();
  } catch (const JsonError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  roundTrip<SessionHello>(input);
  roundTrip<RemoteInput>(input);
  roundTrip<CursorInfo>(input);
  decodeOnly<SessionInfo>(input);
  decodeOnly<DesktopCommand>(input);
  decodeOnly<MediaOffer>(input);
  decodeOnly<MediaFeedback>(input);
  decodeOnly<MetricsSnapshot>(input);
  try {
    const auto windows = json::decodeArray<DesktopWindow>(input);
    if (json::decodeArray<DesktopWindow>(json::encode(windows)) != windows) std::abort();
  } catch (const JsonError&) {
  }
  return 0;
}
