// orvel-host's window mode: Qt's event loop is the main executor; the network, capture and
// encoder run on the thread pool, which also waits for SIGINT and SIGTERM.
#include <QApplication>
#include <asio/signal_set.hpp>
#include <csignal>
#include <iostream>

#include "apps/host/apply_host_options.hpp"
#include "apps/window/file_revealer.hpp"
#include "apps/window/orvel_host_app.hpp"
#include "apps/window/qt_executor.hpp"
#include "apps/window/run_host_window.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "host/session/production_dependencies.hpp"

namespace orvel {

int runHostWindow(const HostOptions& options, const Platform& platform, int& argc, char** argv) {
  // The window appears on the desktop that is shared.
  if (options.xDisplay) qputenv("DISPLAY", QByteArray::fromStdString(*options.xDisplay));
  QApplication application(argc, argv);
  QApplication::setApplicationName("ORVEL Host");
  // Closing the window leaves the host in the tray; the lifecycle ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);

  IoThreadPool pool(2);
  auto main = QtExecutor::create(&application);
  auto model = HostModel::create(productionDependencies(platform, pool, main, options.launch));
  int status = 0;
  {
    const FileRevealer revealer;
    OrvelHostApp app({model, main, SystemClock::shared(), [] { QCoreApplication::quit(); },
                      [revealer](const std::filesystem::path& file) { revealer.reveal(file); },
                      &std::cout});
    applyHostOptions(*model, options);
    asio::signal_set stopSignals(pool.context(), SIGINT, SIGTERM);
    stopSignals.async_wait([main, lifecycle = app.lifecycleHandle()](asio::error_code error, int) {
      if (!error)
        main->post([lifecycle] {
          if (auto alive = lifecycle.lock()) alive->quit();
        });
    });
    app.open();
    if (options.start) model->startHost();
    status = QApplication::exec();
    stopSignals.cancel();
  }
  model.reset();
  return status;
}

}  // namespace orvel
