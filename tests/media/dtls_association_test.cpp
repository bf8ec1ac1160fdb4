#include "core/media/dtls_association.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/joined_dtls.hpp"

namespace orvel {
namespace {

struct Joined : testing::JoinedDtls {
  void establish() { ASSERT_TRUE(JoinedDtls::establish()) << "the handshake did not finish"; }

  // Every message the host can read now.
  std::vector<Bytes> hostReads() {
    std::vector<Bytes> messages;
    ByteView message;
    while (host->read(message) == DtlsAssociation::Read::message)
      messages.emplace_back(message.begin(), message.end());
    return messages;
  }
};

// A datagram may carry several records; each must be read, and then nothing more.
TEST(DtlsAssociation, EveryRecordOfADatagramIsReadAndThenNothing) {
  Joined joined;
  ASSERT_NO_FATAL_FAILURE(joined.establish());
  EXPECT_TRUE(joined.hostReads().empty());

  const std::vector<Bytes> sent = {Bytes(1, 1), Bytes(1'000, 2), Bytes(17, 3)};
  for (const auto& message : sent) ASSERT_TRUE(joined.client->write(message));
  joined.host->feed(joined.client->takeOutgoing());
  EXPECT_EQ(joined.hostReads(), sent);
  EXPECT_TRUE(joined.hostReads().empty());

  // The buffer taken last time is reused and must not carry old bytes.
  ASSERT_TRUE(joined.client->write(Bytes(5, 4)));
  Bytes wire(4'000, 0xEE);
  joined.client->takeOutgoing(wire);
  EXPECT_LT(wire.size(), 100u);
  joined.host->feed(wire);
  EXPECT_EQ(joined.hostReads(), std::vector<Bytes>{Bytes(5, 4)});
  Bytes none(10, 1);
  joined.client->takeOutgoing(none);
  EXPECT_TRUE(none.empty());
}

// A forged or cut record is dropped without ending the association.
TEST(DtlsAssociation, ADamagedDatagramIsDroppedAndTheNextOneRead) {
  Joined joined;
  ASSERT_NO_FATAL_FAILURE(joined.establish());
  ASSERT_TRUE(joined.client->write(Bytes(300, 9)));
  Bytes wire = joined.client->takeOutgoing();
  Bytes forged = wire;
  forged[forged.size() / 2] ^= 1;
  for (const Bytes& damaged : {forged, Bytes(wire.begin(), wire.begin() + 20), Bytes{}}) {
    joined.host->feed(damaged);
    EXPECT_TRUE(joined.hostReads().empty());
  }
  joined.host->feed(wire);
  EXPECT_EQ(joined.hostReads(), std::vector<Bytes>{Bytes(300, 9)});
}

}  // namespace
}  // namespace orvel
