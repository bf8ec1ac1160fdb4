#pragma once
// Test helper: what a pasteboard's readText answers; a read that never answers fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/pasteboard.hpp"

namespace orvel::testing {

inline std::optional<std::string> readText(Pasteboard& pasteboard, std::size_t maximumBytes) {
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  pasteboard.readText(maximumBytes, [answer](std::optional<std::string> text) {
    answer->set_value(std::move(text));
  });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "readText did not answer";
    return std::nullopt;
  }
  return future.get();
}

}  // namespace orvel::testing
