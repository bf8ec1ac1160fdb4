#pragma once
// The client's own file-transfer session, wired to a scripted connection of the host rig, so a
// test can send the host a real file. Test thread only.
#include <deque>
#include <fstream>

#include "tests/host/host_model_rig.hpp"
#include "tests/support/temporary_folder.hpp"

namespace orvel::testing {

struct FilePeer {
  FilePeer(HostRig& rig, ScriptedClient& client) : t(rig), connection(client) {
    session = FileTransferSession::create(
        t.main, folder.path() / "received", 45,
        [this](WireMessage message) { outgoing.push_back(std::move(message)); },
        [this](FileTransferEvent event) {
          if (auto* offered = event.as<FileTransferEvent::Offered>())
            session->accept(offered->offer.id);
          events.push_back(std::move(event));
        });
  }

  // Runs both ends until neither has anything left to say.
  void pump() {
    for (int round = 0; round < 100'000; ++round) {
      t.run();
      bool progress = false;
      for (; seen < connection.received.size(); ++seen)
        if (connection.received[seen].kind == MessageKind::fileTransfer) {
          session->receive(connection.received[seen]);
          progress = true;
        }
      if (!outgoing.empty()) {
        connection.send(outgoing.front());
        outgoing.pop_front();
        progress = true;
      }
      if (!progress && t.main->pendingCount() == 0) return;
      if (!progress) t.advance(std::chrono::milliseconds(1));
    }
  }

  std::filesystem::path file(const std::string& name, std::size_t size) const {
    const auto path = folder.path() / name;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + i / 251));
    return path;
  }
  template <class Case>
  const Case* last() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (auto* found = it->as<Case>()) return found;
    return nullptr;
  }

  HostRig& t;
  ScriptedClient& connection;
  TemporaryFolder folder{"orvel-peer"};
  std::shared_ptr<FileTransferSession> session;
  std::deque<WireMessage> outgoing;
  std::vector<FileTransferEvent> events;
  std::size_t seen = 0;
};

inline SessionHello filesHello() {
  auto hello = HostRig::hello();
  hello.fileTransfer = true;
  return hello;
}

}  // namespace orvel::testing
