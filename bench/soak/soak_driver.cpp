// Throws misbehaving peers at a running orvel-host and checks that it comes out as it went in:
// strangers at a steady rate while a paired client measures its time to accepted, paired peers
// that misbehave after the handshake, datagram floods at the media port during a datagram
// session, then a normal stream, and the host's descriptors and resident memory before and
// after. With --memory-seconds it instead holds each memory-pressing peer that long and
// reports the host's peak resident memory; with --stall-main as well, the host's main thread
// is stalled meanwhile (its standard output stops being read) and the growth must stay within
// --growth-limit-mib. Prints tables; exits 1 when an outcome is wrong.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "bench/soak/hostile_peer.hpp"
#include "bench/soak/process_probe.hpp"
#include "core/runtime/file_descriptor.hpp"
#include "core/security/pairing_secret.hpp"
#include "tests/support/child_process.hpp"

namespace orvel::soak {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
  pid_t hostPid = 0;
  std::string client;
  std::string secretFile;
  std::uint16_t port = 48100;
  std::size_t perKind = 1000;       // connections of each stranger kind
  std::size_t pairedPerKind = 100;  // connections of each paired misbehaviour
  double rate = 50;                 // strangers per second
  std::vector<std::string> sources = {"127.0.0.2"};
  std::size_t datagrams = 2000;  // of each datagram kind
  double memorySeconds = 0;
  std::string stallMain;   // the host's standard input, a FIFO
  pid_t stdoutReader = 0;  // the process that reads the host's standard output
  double growthLimitMiB = 0;
  std::string display;  // the host's X display, repainted during the datagram run
};

// Repaints the root window a few times, so that a still desktop still sends frames once the
// datagram path is up; its first frame may have gone over the channel before the path was.
void repaint(const std::string& display) {
  if (display.empty()) return;
  for (const char* colour : {"#203040", "#405060", "#607080", "#8090a0", "#a0b0c0"}) {
    testing::ChildProcess painter("xsetroot", {"-display", display, "-solid", colour});
    painter.waitForExit(5s);
    std::this_thread::sleep_for(300ms);
  }
}

// Runs work items on a few threads; outcomes land in one table.
class Workers {
 public:
  explicit Workers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Outcomes {
 public:
  void add(Hostile kind, const std::string& outcome) {
    std::lock_guard lock(mutex_);
    ++table_[kind][outcome];
  }
  // Rows of "kind | count | outcomes"; false when an outcome was unexpected.
  bool print() const {
    std::lock_guard lock(mutex_);
    bool good = true;
    std::cout << "| kind | count | outcomes |\n|---|---|---|\n";
    for (const auto& [kind, outcomes] : table_) {
      std::size_t count = 0;
      std::string text;
      for (const auto& [outcome, n] : outcomes) {
        count += n;
        text += (text.empty() ? "" : "; ") + outcome + " ×" + std::to_string(n);
        good = good && !outcome.starts_with("unexpected");
      }
      std::cout << "| " << name(kind) << " | " << count << " | " << text << " |\n";
    }
    return good;
  }

 private:
  mutable std::mutex mutex_;
  std::map<Hostile, std::map<std::string, std::size_t>> table_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the reference client; nothing when it never hears accepted.
struct ClientRun {
  std::optional<double> acceptedSeconds;
  std::optional<int> exit;
  std::string output;
};
ClientRun runClient(const Options& options, std::vector<std::string> flags) {
  flags.insert(flags.begin(), {"--secret-file", options.secretFile, "--port",
                               std::to_string(options.port), "--name", "Soak client"});
  const auto started = Clock::now();
  testing::ChildProcess client(options.client, flags);
  ClientRun run;
  if (client.waitForLine("Accepted:", 30s))
    run.acceptedSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  run.exit = client.waitForExit(60s);
  run.output = client.output();
  return run;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string describe(const std::vector<double>& samples, std::size_t failures) {
  if (samples.empty()) return "never accepted (" + std::to_string(failures) + " tries)";
  const auto worst = *std::max_element(samples.begin(), samples.end());
  return "median " + std::to_string(median(samples)).substr(0, 5) + " s, worst " +
         std::to_string(worst).substr(0, 5) + " s over " + std::to_string(samples.size()) +
         " runs, " + std::to_string(failures) + " not accepted";
}

void printUse(const char* when, ProcessUse use) {
  std::cout << "| " << when << " | " << use.descriptors << " | " << use.residentKiB / 1024.0
            << " |\n";
}

int soak(const Options& options, const Bytes& secret) {
  bool good = true;
  Target target{options.port, secret, options.sources.front(), 1000ms};

  // A first session warms the host up: what it allocates once is not a leak.
  const auto warm = runClient(options, {"--seconds", "1"});
  if (warm.exit != 0) {
    std::cerr << "soak: the warm-up client failed:\n" << warm.output;
    return 1;
  }
  std::this_thread::sleep_for(1s);
  const auto before = processUse(options.hostPid);

  std::vector<double> idle;
  for (int i = 0; i < 3; ++i)
    if (auto run = runClient(options, {"--seconds", "1"}); run.acceptedSeconds)
      idle.push_back(*run.acceptedSeconds);

  // Strangers at a steady rate from the given sources, while the paired client measures.
  Outcomes outcomes;
  std::atomic<bool> stormOver = false;
  std::thread storm([&] {
    Workers workers(64);
    const auto kinds = strangers();
    const auto interval = std::chrono::duration<double>(1.0 / options.rate);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < options.perKind * kinds.size(); ++i) {
      std::this_thread::sleep_until(start +
                                    std::chrono::duration_cast<Clock::duration>(interval * i));
      Target from = target;
      from.source = options.sources[i % options.sources.size()];
      const Hostile kind = kinds[i % kinds.size()];
      workers.post([kind, from, &outcomes] { outcomes.add(kind, runHostile(kind, from)); });
    }
    stormOver = true;
  });
  std::vector<double> underLoad;
  std::size_t refused = 0;
  while (!stormOver) {
    auto run = runClient(options, {"--seconds", "1"});
    if (run.acceptedSeconds)
      underLoad.push_back(*run.acceptedSeconds);
    else
      ++refused;
    std::this_thread::sleep_for(1s);
  }
  storm.join();  // its workers wait for every held stranger to be closed by the host

  // Paired peers one at a time: each may hold the one session.
  for (Hostile kind : pairedMisbehaviours())
    for (std::size_t i = 0; i < options.pairedPerKind; ++i) {
      Target paired = target;
      paired.source = "127.0.0.1";
      paired.hold = kind == Hostile::neverReads ? 500ms : 300ms;
      outcomes.add(kind, runHostile(kind, paired));
    }

  // Datagram floods at the media port of a datagram session.
  std::string datagramOutcome = "no media port seen";
  {
    std::optional<ClientRun> run;
    std::thread client([&] {
      run = runClient(options, {"--datagrams", "--seconds", "6", "--stats"});
    });
    std::vector<std::uint16_t> ports;
    for (auto until = Clock::now() + 10s; ports.empty() && Clock::now() < until;
         std::this_thread::sleep_for(20ms))
      ports = udpPorts(options.hostPid);
    if (!ports.empty()) {
      floodDatagrams(ports.front(), options.sources.front(), options.datagrams, true);
      floodDatagrams(ports.front(), options.sources.front(), options.datagrams, false);
      repaint(options.display);
    }
    client.join();
    if (!ports.empty()) {
      const bool streamed = run->exit == 0 && run->output.find(" · datagrams") != std::string::npos;
      datagramOutcome = streamed ? "the datagram session streamed on to its end"
                                 : "unexpected: the session broke: " + run->output.substr(0, 400);
      good = good && streamed;
    }
  }

  // Afterwards a normal stream, then the host as it was.
  const auto last = runClient(options, {"--seconds", "3", "--stats"});
  const bool streams = last.exit == 0 && last.output.find("rtt ") != std::string::npos;
  std::this_thread::sleep_for(2s);
  const auto after = processUse(options.hostPid);

  std::cout << "\n## Connections\n\n";
  good = outcomes.print() && good;
  std::cout << "| DTLS ClientHellos + forged datagrams at the media port | "
            << 2 * options.datagrams << " | " << datagramOutcome << " |\n";
  std::cout
      << "\n## Time from starting orvel-client to accepted\n\n| condition | time |\n|---|---|\n"
      << "| idle | " << describe(idle, 3 - idle.size()) << " |\n"
      << "| " << options.rate << " strangers/s from " << options.sources.size() << " address(es) | "
      << describe(underLoad, refused) << " |\n";
  std::cout << "\n## Host process\n\n| when | descriptors | RSS MiB |\n|---|---|---|\n";
  printUse("before", before);
  printUse("after", after);
  std::cout << "\nfinal client streams normally: " << (streams ? "yes" : "no") << "\n";
  const bool settled = after.descriptors <= before.descriptors + 2 &&
                       after.residentKiB <= before.residentKiB + 16 * 1024;
  std::cout << "descriptors and RSS back within the margin (+2, +16 MiB): "
            << (settled ? "yes" : "no") << "\n";
  return good && streams && settled ? 0 : 1;
}

// Stops the host's main thread: its standard output is no longer read, and status commands
// fill the pipe until a write blocks, as a terminal paused with Ctrl-S does.
void stallMain(const Options& options) {
  ::kill(options.stdoutReader, SIGSTOP);
  const FileDescriptor input(::open(options.stallMain.c_str(), O_WRONLY | O_NONBLOCK));
  const std::string commands = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "status\n";
    return text;
  }();
  if (input.get() < 0 || ::write(input.get(), commands.data(), commands.size()) < 0)
    std::cerr << "soak: could not stall the host's main thread\n";
}

int memory(const Options& options, const Bytes& secret) {
  const bool stalling = !options.stallMain.empty();
  std::cout << "| peer | held s | main | outcome | RSS before MiB | peak MiB | after MiB |\n"
               "|---|---|---|---|---|---|---|\n";
  bool good = true;
  for (Hostile kind : memoryPressure()) {
    // A peer that never reads is bounded by its writes, not by main.
    if (stalling && kind == Hostile::neverReads) continue;
    const auto before = processUse(options.hostPid).residentKiB;
    std::atomic<std::size_t> peak = before;
    std::atomic<bool> done = false;
    std::thread sampler([&] {
      while (!done) {
        peak = std::max<std::size_t>(peak, processUse(options.hostPid).residentKiB);
        std::this_thread::sleep_for(20ms);
      }
    });
    Target target{options.port, secret, "127.0.0.1",
                  std::chrono::milliseconds(static_cast<long>(options.memorySeconds * 1000))};
    std::string outcome;
    std::thread peer([&] { outcome = runHostile(kind, target); });
    if (stalling) {
      std::this_thread::sleep_for(1s);  // the session's channel is up and reading
      stallMain(options);
    }
    peer.join();
    if (stalling) ::kill(options.stdoutReader, SIGCONT);
    std::this_thread::sleep_for(2s);  // the session ends and the host lets go
    done = true;
    sampler.join();
    const auto after = processUse(options.hostPid).residentKiB;
    const double growth = (static_cast<double>(peak) - static_cast<double>(before)) / 1024.0;
    const bool bounded = options.growthLimitMiB <= 0 || growth <= options.growthLimitMiB;
    good = good && bounded;
    std::cout << "| " << name(kind) << " | " << options.memorySeconds << " | "
              << (stalling ? "stalled" : "running") << " | " << outcome << " | " << before / 1024.0
              << " | " << peak / 1024.0 << (bounded ? "" : " (over the limit)") << " | "
              << after / 1024.0 << " |\n";
  }
  return good ? 0 : 1;
}

}  // namespace
}  // namespace orvel::soak

int main(int argc, char** argv) {
  using namespace orvel::soak;
  Options options;
  CLI::App app("Soaks a running orvel-host with misbehaving peers");
  // soak.sh passes its mode's counts first: options given after them win.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--host-pid", options.hostPid, "The host's process id")->required();
  app.add_option("--client", options.client, "Path of orvel-client");
  app.add_option("--secret-file", options.secretFile, "The host's pairing secret")->required();
  app.add_option("--port", options.port, "The host's control port");
  app.add_option("--per-kind", options.perKind, "Connections of each stranger kind");
  app.add_option("--paired-per-kind", options.pairedPerKind, "Connections of each paired kind");
  app.add_option("--rate", options.rate, "Strangers per second");
  app.add_option("--sources", options.sources, "Addresses strangers connect from")
      ->delimiter(',')
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--datagrams", options.datagrams, "Datagrams of each kind at the media port");
  app.add_option("--display", options.display,
                 "The host's X display, repainted during the datagram run so that frames flow");
  app.add_option("--memory-seconds", options.memorySeconds,
                 "Instead: hold each memory-pressing peer this long and report peak RSS");
  app.add_option("--stall-main", options.stallMain,
                 "With --memory-seconds: the host's standard input (a FIFO), to stall its main "
                 "thread while each peer presses");
  app.add_option("--stdout-reader", options.stdoutReader,
                 "The process reading the host's standard output, paused to stall main");
  app.add_option("--growth-limit-mib", options.growthLimitMiB,
                 "Fail when the host's peak RSS grows more than this during a peer");
  CLI11_PARSE(app, argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  const auto secret = orvel::PairingSecret::parse(readFile(options.secretFile));
  return options.memorySeconds > 0 ? memory(options, secret) : soak(options, secret);
}
