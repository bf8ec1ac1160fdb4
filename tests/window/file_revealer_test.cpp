// "Show received file in the file manager" on the test's private session bus: a file manager that
// answers ShowItems gets the file's URL; with none there, the folder is opened instead.
#include "apps/window/file_revealer.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <chrono>
#include <thread>

namespace orvel {
namespace {

// A file manager that records what it is asked to show.
class FileManager final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "ShowItems") return false;
    shown = message.arguments().value(0).toStringList();
    connection.send(message.createReply());
    return true;
  }
  QStringList shown;
};

template <class Done>
bool processUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

TEST(FileRevealer, AsksTheFileManagerToSelectTheFileAndOpensTheFolderWithoutOne) {
  std::vector<QUrl> opened;
  const FileRevealer revealer([&](const QUrl& folder) { opened.push_back(folder); });
  const std::filesystem::path file = "/tmp/Downloads/ORVEL/a b/notes.txt";

  {
    // The file manager on its own connection, like another process on the bus.
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    ASSERT_TRUE(bus.isConnected());
    FileManager manager;
    ASSERT_TRUE(bus.registerVirtualObject(FileRevealer::objectPath, &manager));
    ASSERT_TRUE(bus.registerService(FileRevealer::service));
    revealer.reveal(file);
    EXPECT_TRUE(processUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{"file:///tmp/Downloads/ORVEL/a%20b/notes.txt"});
    bus.unregisterService(FileRevealer::service);
    bus.unregisterObject(FileRevealer::objectPath);
  }
  QDBusConnection::disconnectFromBus("file-manager");
  EXPECT_TRUE(opened.empty());

  revealer.reveal(file);
  ASSERT_TRUE(processUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector{QUrl("file:///tmp/Downloads/ORVEL/a%20b")});
}

}  // namespace
}  // namespace orvel
