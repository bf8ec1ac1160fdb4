#pragma once
// Datagram payloads that must be treated as a fault by whoever reassembles them.
#include <vector>

#include "core/runtime/bytes.hpp"

namespace orvel {

struct MalformedFragment {
  const char* name;
  Bytes fragment;
};

inline std::vector<MalformedFragment> malformedFragments() {
  Bytes shortFrame = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 20};
  shortFrame.resize(16 + 20, 7);
  return {
      // sequence 1, index 2 of count 1: an index past the count
      {"index past count", {0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 1, 0, 0, 0, 5, 1, 2, 3, 4, 5}},
      // a complete 20-byte frame: one byte short of a packet header
      {"short frame", shortFrame},
  };
}

}  // namespace orvel
