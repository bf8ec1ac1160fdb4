// A 256 MiB file moved between two file-transfer sessions in this process (framed, parsed,
// hashed on both sides, staged and flushed to disk), beside `sha256sum` of the same file.
// Compare bytes_per_second of the transfers with BM_Sha256sum: the ratio is the figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "core/files/file_transfer_session.hpp"
#include "core/protocol/frame_parser.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/runtime/manual_executor.hpp"

extern char** environ;

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

constexpr std::int64_t kFileSize = FileOffer::maximumSize;  // 256 MiB

// One scratch folder with the source file, removed at exit.
struct Scratch {
  fs::path root;
  fs::path source;
  fs::path downloads;

  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvel-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    source = root / "payload.bin";
    downloads = root / "Downloads" / "ORVEL";
    std::ofstream out(source, std::ios::binary);
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> block(1 << 16);
    for (std::int64_t written = 0; written < kFileSize;
         written += static_cast<std::int64_t>(block.size() * 8)) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
  }
  ~Scratch() { fs::remove_all(root); }
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

void BM_Sha256sum(benchmark::State& state) {
  const std::string path = scratch().source.string();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    char* argv[] = {const_cast<char*>("sha256sum"), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&child, "sha256sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || status != 0) {
      state.SkipWithError("sha256sum failed");
      break;
    }
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Sha256sum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Sender and receiver wired back to back through frame encoding and parsing. Each direction's
// parser is only used from the sending session's executor.
struct Pair {
  std::shared_ptr<FileTransferSession> sender;
  std::shared_ptr<FileTransferSession> receiver;
  FrameParser toReceiver;
  FrameParser toSender;
  std::mutex mutex;
  std::condition_variable changed;
  bool sent = false;
  bool received = false;
  bool done = false;  // both ends reported, or one failed
  std::string failure;

  Pair(std::shared_ptr<Executor> senderQueue, std::shared_ptr<Executor> receiverQueue) {
    const auto finish = [this](const FileTransferEvent& event) {
      const auto* failed = event.as<FileTransferEvent::Failed>();
      if (!failed && !event.as<FileTransferEvent::Sent>() &&
          !event.as<FileTransferEvent::Received>())
        return;
      std::lock_guard lock(mutex);
      if (failed) failure = failed->reason;
      sent = sent || event.as<FileTransferEvent::Sent>();
      received = received || event.as<FileTransferEvent::Received>();
      done = !failure.empty() || (sent && received);
      changed.notify_all();
    };
    sender = FileTransferSession::create(
        std::move(senderQueue), scratch().downloads, 45,
        [this](WireMessage wire) {
          for (auto& m : toReceiver.append(wire.encoded())) receiver->receive(std::move(m));
        },
        finish);
    receiver = FileTransferSession::create(
        std::move(receiverQueue), scratch().downloads, 45,
        [this](WireMessage wire) {
          for (auto& m : toSender.append(wire.encoded())) sender->receive(std::move(m));
        },
        [this, finish](FileTransferEvent event) {
          if (const auto* offered = event.as<FileTransferEvent::Offered>())
            receiver->accept(offered->offer.id);
          finish(event);
        });
  }

  // Blocks until the sender reports the end; the failure text, empty on success.
  std::string wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return done; });
    return failure;
  }
};

void finishIteration(benchmark::State& state, const std::string& failure, Seconds elapsed) {
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  state.SetIterationTime(elapsed.count());
  state.PauseTiming();
  fs::remove_all(scratch().downloads);
  state.ResumeTiming();
}

void BM_FileTransferOnIoThreads(benchmark::State& state) {
  IoThreadPool pool(2);
  for (auto _ : state) {
    Pair pair(pool.makeQueue("orvel.files.send"), pool.makeQueue("orvel.files.receive"));
    const auto start = std::chrono::steady_clock::now();
    pair.sender->send(scratch().source);
    const std::string failure = pair.wait();
    finishIteration(state, failure, std::chrono::steady_clock::now() - start);
    if (!failure.empty()) break;
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_FileTransferOnIoThreads)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Both sessions on one thread: the whole cost of a transfer without any overlap.
void BM_FileTransferOnOneThread(benchmark::State& state) {
  for (auto _ : state) {
    auto executor = std::make_shared<ManualExecutor>(std::make_shared<ManualClock>());
    Pair pair(executor, executor);
    const auto start = std::chrono::steady_clock::now();
    pair.sender->send(scratch().source);
    executor->runUntilIdle();
    const std::string failure = pair.done ? pair.failure : "did not finish";
    finishIteration(state, failure, std::chrono::steady_clock::now() - start);
    if (!failure.empty()) break;
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_FileTransferOnOneThread)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel

BENCHMARK_MAIN();
