#include "platform/wlroots/sway_ipc.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <thread>

#include "core/runtime/file_descriptor.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sway_desktop.hpp"
#include "tests/support/temporary_folder.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::SwayDesktop;
using testing::TemporaryFolder;

std::string workspaceName(SwayIpc& ipc) {
  const auto tree = ipc.getTree();
  if (!std::holds_alternative<Json>(tree)) return std::get<std::string>(tree);
  return std::get<Json>(tree).at("nodes").at(1).at("nodes").at(0).at("name").get<std::string>();
}

std::size_t commandsRun(SwayIpc& ipc, const std::string& commands) {
  const auto results = ipc.runCommand(commands);
  if (const auto* error = std::get_if<std::string>(&results)) {
    ADD_FAILURE() << *error;
    return 0;
  }
  return std::get<std::vector<SwayIpc::CommandResult>>(results).size();
}

class SwayIpcTest : public ::testing::Test {
 protected:
  SwayDesktop desktop_;
  SwayIpc ipc_{desktop_.environment().at("SWAYSOCK")};
};

TEST_F(SwayIpcTest, RunCommandAnswersEachCommandWithSuccessOrSwaysReason) {
  // sway stops at a command it cannot parse.
  const auto results = ipc_.runCommand("workspace two; no_such_command; workspace 1");
  ASSERT_TRUE(std::holds_alternative<std::vector<SwayIpc::CommandResult>>(results))
      << std::get<std::string>(results);
  const auto& list = std::get<std::vector<SwayIpc::CommandResult>>(results);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].success);
  EXPECT_FALSE(list[1].success);
  EXPECT_NE(list[1].error.find("no_such_command"), std::string::npos) << list[1].error;
  EXPECT_EQ(ipc_.run("workspace 1"), std::nullopt);
  EXPECT_NE(ipc_.run("workspace 1; no_such_command"), std::nullopt);
}

TEST_F(SwayIpcTest, TreeAndOutputsAreParsed) {
  const auto tree = ipc_.getTree();
  ASSERT_TRUE(std::holds_alternative<Json>(tree)) << std::get<std::string>(tree);
  EXPECT_EQ(std::get<Json>(tree)["type"], "root");
  const auto outputs = ipc_.getOutputs();
  ASSERT_TRUE(std::holds_alternative<Json>(outputs)) << std::get<std::string>(outputs);
  ASSERT_EQ(std::get<Json>(outputs).size(), 1u);
  EXPECT_EQ(std::get<Json>(outputs)[0]["name"], "HEADLESS-1");
}

// Names that would end the argument or the criteria early and add "rename workspace to pwned".
TEST_F(SwayIpcTest, HostileArgumentOrCriterionCannotRunASecondCommand) {
  const std::string hostile[] = {
      "HEADLESS-1\"; rename workspace to pwned; \"",
      "x; rename workspace to pwned",
      "x, rename workspace to pwned",
      "x\\",
      "x\\\"; rename workspace to pwned; \"",
      "x\nrename workspace to pwned",
      "x'; rename workspace to pwned; '",
      "x\"] rename workspace to pwned; [app_id=\"y",
      "x] rename workspace to pwned; [app_id=y",
  };
  for (const auto& name : hostile) {
    SCOPED_TRACE(name);
    EXPECT_EQ(commandsRun(ipc_, "output " + SwayIpc::quoted(name) + " bg #000000 solid_color"), 1u);
    EXPECT_EQ(commandsRun(ipc_, "[" + SwayIpc::criterion("app_id", name) + "] focus"), 1u);
    EXPECT_EQ(commandsRun(ipc_, "[" + SwayIpc::criterion("title", name) + "] focus"), 1u);
    EXPECT_EQ(workspaceName(ipc_), "1");
  }
  // The same name pasted in as it is does run the second command.
  EXPECT_EQ(commandsRun(ipc_, "output " + hostile[1] + " bg #000000 solid_color"), 2u);
  EXPECT_NE(workspaceName(ipc_), "1");
}

TEST_F(SwayIpcTest, QuotedNameStillNamesTheOutput) {
  EXPECT_EQ(ipc_.run("output " + SwayIpc::quoted("HEADLESS-1") + " mode 800x600"), std::nullopt);
  const auto outputs = ipc_.getOutputs();
  ASSERT_TRUE(std::holds_alternative<Json>(outputs)) << std::get<std::string>(outputs);
  EXPECT_EQ(std::get<Json>(outputs)[0]["current_mode"]["width"], 800);
}

TEST_F(SwayIpcTest, CriterionMatchesTheWholeValueLiterally) {
  auto environment = desktop_.environment();
  environment["LC_ALL"] = "C.UTF-8";
  ChildProcess foot("foot", {"--app-id", "orvel.test+1", "--title", "Quoted \"title\""},
                    environment);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ipc_.run("[" + SwayIpc::criterion("app_id", "orvel.test+1") + "] focus") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(ipc_.run("[" + SwayIpc::criterion("app_id", "orvel.test+1") + "] focus"), std::nullopt);
  EXPECT_EQ(ipc_.run("[" + SwayIpc::criterion("title", "Quoted \"title\"") + "] focus"),
            std::nullopt);
  for (const char* other : {"orvel", "test+1", "orvelXtest+1", "orvel.test1", ".*"}) {
    SCOPED_TRACE(other);
    EXPECT_NE(ipc_.run("[" + SwayIpc::criterion("app_id", other) + "] focus"), std::nullopt);
  }
}

// sway's IPC socket is named after its process.
pid_t swayProcess(const SwayDesktop& desktop) {
  const std::string socket = desktop.environment().at("SWAYSOCK");
  const auto end = socket.rfind(".sock");
  const auto start = socket.rfind('.', end - 1);
  return std::stoi(socket.substr(start + 1, end - start - 1));
}

TEST_F(SwayIpcTest, StoppedSwayIsGivenUpAfterTheTimeoutAndAnswersAgainWhenItGoesOn) {
  SwayIpc quick(desktop_.environment().at("SWAYSOCK"), std::chrono::milliseconds(300));
  ASSERT_TRUE(std::holds_alternative<Json>(quick.getVersion()));
  const pid_t sway = swayProcess(desktop_);
  ASSERT_EQ(::kill(sway, SIGSTOP), 0);
  const auto stuck = quick.getTree();
  const auto command = quick.runCommand("workspace 3");
  ::kill(sway, SIGCONT);
  ASSERT_TRUE(std::holds_alternative<std::string>(stuck));
  EXPECT_NE(std::get<std::string>(stuck).find("in time"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<std::string>(command));
  // Late answers to the abandoned requests are never read as answers to the next one.
  const auto version = quick.getVersion();
  ASSERT_TRUE(std::holds_alternative<Json>(version)) << std::get<std::string>(version);
  EXPECT_TRUE(std::get<Json>(version).contains("human_readable"));
  const auto tree = quick.getTree();
  ASSERT_TRUE(std::holds_alternative<Json>(tree)) << std::get<std::string>(tree);
  EXPECT_EQ(std::get<Json>(tree)["type"], "root");
}

TEST_F(SwayIpcTest, SwayThatHasGoneGivesErrors) {
  ASSERT_TRUE(std::holds_alternative<Json>(ipc_.getVersion()));
  desktop_.kill();
  EXPECT_TRUE(std::holds_alternative<std::string>(ipc_.getTree()));
  EXPECT_TRUE(std::holds_alternative<std::string>(ipc_.getOutputs()));
  EXPECT_NE(ipc_.run("workspace 2"), std::nullopt);
  SwayIpc nowhere(std::string(""));
  EXPECT_NE(std::get<std::string>(nowhere.getTree()).find("SWAYSOCK"), std::string::npos);
}

// A socket that answers each connection with its script's bytes, for replies sway never sends.
class ScriptedServer {
 public:
  using Script = std::function<void(int fd)>;

  ScriptedServer(std::vector<Script> connections) : path_((folder_.path() / "ipc").string()) {
    listener_ = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size());
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 4) != 0) {
      throw std::runtime_error("cannot listen");
    }
    thread_ = std::thread([this, connections = std::move(connections)] {
      for (const auto& script : connections) {
        FileDescriptor peer(::accept(listener_.get(), nullptr, nullptr));
        if (!peer) return;
        std::uint8_t request[sway_ipc::headerSize];
        if (::recv(peer.get(), request, sizeof request, MSG_WAITALL) != sizeof request) return;
        script(peer.get());
        // Held open until the client has given up on it.
        std::uint8_t rest;
        while (::recv(peer.get(), &rest, 1, 0) > 0) {
        }
      }
    });
  }
  ~ScriptedServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  const std::string& path() const { return path_; }

  static Script sends(Bytes bytes) {
    return [bytes = std::move(bytes)](int fd) {
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    };
  }
  static Script reply(std::string_view payload, sway_ipc::MessageType type) {
    return sends(sway_ipc::encodeMessage(type, payload));
  }
  static Script closes() {
    return [](int fd) { ::shutdown(fd, SHUT_RDWR); };
  }

 private:
  TemporaryFolder folder_;
  std::string path_;
  FileDescriptor listener_;
  std::thread thread_;
};

TEST(SwayIpcRepliesTest, BadRepliesAreErrorsAndTheNextRequestConnectsAfresh) {
  using Server = ScriptedServer;
  using sway_ipc::MessageType;
  Bytes huge = sway_ipc::encodeMessage(MessageType::getTree, "");
  const std::uint32_t tooLong = sway_ipc::maximumPayload + 1;
  std::memcpy(huge.data() + 6, &tooLong, 4);
  Bytes cut = sway_ipc::encodeMessage(MessageType::getTree, R"({"type": "root"})");
  cut.resize(cut.size() - 3);
  const struct {
    const char* name;
    Server::Script script;
  } cases[] = {
      {"too large", Server::sends(huge)},
      {"not JSON", Server::reply("{\"type\": ", MessageType::getTree)},
      {"another message type", Server::reply("{}", MessageType::getOutputs)},
      {"wrong magic", Server::sends(bytesOf(std::string_view("i3-ipx\0\0\0\0\4\0\0\0", 14)))},
      {"closed half way",
       [&cut](int fd) {
         ::send(fd, cut.data(), cut.size(), MSG_NOSIGNAL);
         ::shutdown(fd, SHUT_RDWR);
       }},
      {"closed at once", Server::closes()},
      {"silent", [](int) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server server({c.script, Server::reply(R"({"type": "root"})", MessageType::getTree)});
    SwayIpc ipc(server.path(), std::chrono::milliseconds(300));
    const auto bad = ipc.getTree();
    ASSERT_TRUE(std::holds_alternative<std::string>(bad));
    EXPECT_FALSE(std::get<std::string>(bad).empty());
    const auto good = ipc.getTree();
    ASSERT_TRUE(std::holds_alternative<Json>(good)) << std::get<std::string>(good);
    EXPECT_EQ(std::get<Json>(good)["type"], "root");
  }
}

}  // namespace
}  // namespace orvel
