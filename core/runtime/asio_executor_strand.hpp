#pragma once
// The Asio side of AsioExecutor, for code that creates sockets bound to the queue.
#include <asio.hpp>

#include "core/runtime/asio_executor.hpp"

namespace orvel {

struct AsioExecutor::Strand {
  asio::strand<asio::io_context::executor_type> strand;
};

}  // namespace orvel
