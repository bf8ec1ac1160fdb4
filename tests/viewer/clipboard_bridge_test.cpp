// Clipboard text crosses once each way; the host's text coming back is no new copy.
#include "apps/viewer/clipboard_bridge.hpp"

#include <gtest/gtest.h>

#include "apps/client/client_session.hpp"

namespace orvel {
namespace {

TEST(ClipboardBridge, SendsCopiesHereButNotTheHostsTextComingBack) {
  ClipboardBridge bridge;
  EXPECT_EQ(bridge.copiedHere("from here"), "from here");
  EXPECT_EQ(bridge.copiedHere("from here"), std::nullopt);  // the same change reported again
  bridge.copiedOnHost("from the host");
  EXPECT_EQ(bridge.copiedHere("from the host"), std::nullopt);  // our own write's echo
  EXPECT_EQ(bridge.copiedHere("from here"), "from here");       // copied here again: it goes
  EXPECT_EQ(bridge.copiedHere(""), std::nullopt);
  EXPECT_EQ(bridge.copiedHere("bad \xff byte"), std::nullopt);
  const std::string largest(ClientSession::maximumClipboardBytes, 'x');
  EXPECT_EQ(bridge.copiedHere(largest), largest);
  EXPECT_EQ(bridge.copiedHere(largest + "x"), std::nullopt);
}

}  // namespace
}  // namespace orvel
