// Arbitrary fileTransfer payloads: decoding either fails with JsonError or yields a record that
// encodes back to the same record, and wire() refuses exactly the encodings over 98,304 bytes.
// The same bytes as an offer's name exercise the name rules.
#include <cstdlib>

#include "core/files/file_transfer_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orvel::ByteView bytes(data, size);
  (void)orvel::FileOffer{orvel::Uuid{}, orvel::textOf(bytes), 0}.isValid();

  orvel::FileTransferMessage message;
  try {
    message = orvel::json::decode<orvel::FileTransferMessage>(bytes);
  } catch (const orvel::JsonError&) {
    return 0;
  }
  if (message.offer) (void)message.offer->isValid();

  const orvel::Bytes encoded = orvel::json::encode(message);
  if (orvel::json::decode<orvel::FileTransferMessage>(encoded) != message) std::abort();
  try {
    const orvel::WireMessage wire = message.wire();
    if (wire.kind != orvel::MessageKind::fileTransfer || wire.payload != encoded) std::abort();
    if (wire.payload.size() > orvel::FileTransferMessage::maximumWireSize) std::abort();
  } catch (const orvel::OrvelError& e) {
    if (e.errorCase() != orvel::OrvelError::Case::oversizedMessage ||
        encoded.size() <= orvel::FileTransferMessage::maximumWireSize)
      std::abort();
  }
  return 0;
}
