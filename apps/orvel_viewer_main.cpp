// orvel-viewer: shows the desktop of an Orvel host in a window and drives it from this computer.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "apps/viewer/viewer.hpp"
#include "core/runtime/file_descriptor.hpp"
#include "core/runtime/stream_allocator.hpp"
#include "core/security/credential_files.hpp"
#include "platform/linux/xdg_folders.hpp"

namespace {

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  orvel::keepFrameBuffersMapped();
  const auto parsed = orvel::parseViewerOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* exit = std::get_if<orvel::ViewerCommandLineExit>(&parsed)) {
    (exit->status == 0 ? std::cout : std::cerr) << exit->text << "\n";
    return exit->status;
  }
  const auto& options = std::get<orvel::ViewerOptions>(parsed);
  if (!hasDisplay()) {
    std::cerr << "orvel-viewer: no display to open a window on; set DISPLAY (for example "
                 "DISPLAY=:0) or run it inside a desktop session\n";
    return 1;
  }

  // SIGINT and SIGTERM end the event loop like closing the window; blocked before any thread
  // starts so that every thread leaves them to the signalfd.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  orvel::FileDescriptor stopSignals(::signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK));

  QApplication app(argc, argv);
  QApplication::setApplicationName("orvel-viewer");
  QSocketNotifier notifier(stopSignals.get(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
    signalfd_siginfo info;
    while (::read(stopSignals.get(), &info, sizeof info) == sizeof info) {
    }
    QApplication::quit();
  });

  int status = 0;
  {
    orvel::Viewer viewer(options, std::make_shared<orvel::CredentialFiles>(),
                         orvel::XdgFolders().downloads());
    viewer.start();
    if (options.seconds > 0) QTimer::singleShot(options.seconds * 1000, &app, &QApplication::quit);
    status = QApplication::exec();
    viewer.finish();
  }
  return status;
}
