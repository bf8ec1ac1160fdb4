// Arbitrary fileTransfer payloads: decoding either fails with JsonError or yields a record that
// encodes back to the same record, and wire() refuses exactly the encodings over 98,304 bytes.
// FileTransferMessage::decode, with its shortcut for chunk bytes, agrees with the general parser.
// The same bytes as an offer's name exercise the name rules.
#include <cstdlib>
#include <optional>

#include "core/files/file_transfer_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orvel::ByteView bytes(data, size);
  (void)orvel::FileOffer{orvel::Uuid{}, orvel::textOf(bytes), 0}.isValid();

  std::optional<orvel::FileTransferMessage> quick;
  try {
    quick = orvel::FileTransferMessage::decode(bytes);
  } catch (const orvel::JsonError&) {
  }
  orvel::FileTransferMessage message;
  try {
    message = orvel::json::decode<orvel::FileTransferMessage>(bytes);
  } catch (const orvel::JsonError&) {
    if (quick) std::abort();
    return 0;
  }
  if (quick != message) std::abort();
  if (message.offer) (void)message.offer->isValid();

  const orvel::Bytes encoded = orvel::json::encode(message);
  if (orvel::json::decode<orvel::FileTransferMessage>(encoded) != message) std::abort();
  try {
    const orvel::WireMessage wire = message.wire();
    // Chunk bytes are spliced in at the end, so compare the JSON rather than the text.
    if (wire.kind != orvel::MessageKind::fileTransfer || wire.payload.size() != encoded.size() ||
        orvel::json::parse(wire.payload) != orvel::json::parse(encoded) ||
        orvel::FileTransferMessage::decode(wire.payload) != message)
      std::abort();
    if (wire.payload.size() > orvel::FileTransferMessage::maximumWireSize) std::abort();
  } catch (const orvel::OrvelError& e) {
    if (e.errorCase() != orvel::OrvelError::Case::oversizedMessage ||
        encoded.size() <= orvel::FileTransferMessage::maximumWireSize)
      std::abort();
  }
  return 0;
}
