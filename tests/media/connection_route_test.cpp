#include "core/media/connection_route.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(ConnectionRoute, FallsBackOnceTheDirectHostFails) {
  ConnectionRoute route;
  EXPECT_EQ(route.host("100.64.1.2", "10.0.0.5"), "10.0.0.5");
  EXPECT_TRUE(route.noteDirectFailure("10.0.0.5", "100.64.1.2"));
  EXPECT_EQ(route.host("100.64.1.2", "10.0.0.5"), "100.64.1.2");
  EXPECT_FALSE(route.noteDirectFailure("10.0.0.5", "100.64.1.2"));
  route.reset();
  EXPECT_EQ(route.host("100.64.1.2", "10.0.0.5"), "10.0.0.5");
}

TEST(ConnectionRoute, HasNothingToFallBackFromWithoutADistinctDirectHost) {
  ConnectionRoute route;
  EXPECT_EQ(route.host("100.64.1.2", ""), "100.64.1.2");
  EXPECT_FALSE(route.noteDirectFailure("", "100.64.1.2"));
  EXPECT_FALSE(route.noteDirectFailure("100.64.1.2", "100.64.1.2"));
  EXPECT_FALSE(route.directFailed());
}

}  // namespace
}  // namespace orvel
