#include "apps/window/file_revealer.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>

namespace orvel {

FileRevealer::FileRevealer(std::function<void(const QUrl&)> openFolder)
    : openFolder_(std::move(openFolder)) {
  if (!openFolder_) openFolder_ = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
}

void FileRevealer::reveal(const std::filesystem::path& file) const {
  const QUrl item = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return openFolder_(folder);
  auto call = QDBusMessage::createMethodCall(service, objectPath, service, "ShowItems");
  // URIs go percent-encoded: a file manager reads "a b" as two words.
  call << QStringList{QString::fromUtf8(item.toEncoded())} << QString();
  // Parented to the application, so a reply that never comes is freed at exit.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, replyTimeoutMs),
                                              QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [open = openFolder_, folder](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) open(folder);
                     finished->deleteLater();
                   });
}

}  // namespace orvel
