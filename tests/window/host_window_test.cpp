// The window and the tray menu through each state of the host: which sections exist, what they
// say, what can be changed, and that every control reaches its operation.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "apps/window/host_window.hpp"
#include "tests/host/file_peer.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/window/window_rig.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::WindowRig;

constexpr const char* sections[] = {"connection", "permissions", "pairing", "request", "encoder"};

std::vector<std::string> visibleSections(WindowRig& t) {
  t.layOut();
  std::vector<std::string> names;
  int lastY = -1;
  for (const char* name : sections)
    if (t.shown(name)) {
      names.push_back(name);
      const int y = t.find(name)->mapTo(&t.window(), QPoint()).y();
      EXPECT_GT(y, lastY) << name << " is out of order";
      lastY = y;
    }
  return names;
}

struct TrayMenu {
  std::string status;
  bool approve = false;
  bool disconnect = false;
};

TrayMenu trayMenu(WindowRig& t) {
  auto& tray = t.app.tray();
  return {tray.status()->text().toStdString(), tray.approve()->isVisible(),
          tray.disconnect()->isEnabled()};
}

TEST(HostWindow, StoppedShowsTheFormInItsOrder) {
  WindowRig t;
  t.screenshot("stopped");
  EXPECT_EQ(t.window().windowTitle(), "ORVEL Host");
  EXPECT_EQ(t.window().minimumSize(), QSize(560, 590));
  EXPECT_EQ(visibleSections(t), (std::vector<std::string>{"connection", "permissions"}));
  EXPECT_EQ(t.text("status"), HostState::initialStatus);
  EXPECT_EQ(t.find<QLabel>("wordMark")->text(), "ORVEL");
  EXPECT_EQ(t.find<QLabel>("tagline")->font().pointSize(), 30);

  EXPECT_EQ(t.title("connection"), "Connection");
  EXPECT_EQ(t.readingOrder("connection"),
            (std::vector<std::string>{"IPv4 bind address on this computer",
                                      "Allow direct local-network connections", "Capture display",
                                      "Refresh displays", "Revoke pairing", "Start host"}));
  EXPECT_EQ(t.find<QLineEdit>("bindAddress")->text(), "127.0.0.1");
  EXPECT_EQ(t.find<QComboBox>("display")->currentText(), "Display 7 · 1920 × 1080");

  EXPECT_EQ(t.title("permissions"), "Permissions — controlled by the X server");
  EXPECT_EQ(
      t.readingOrder("permissions"),
      (std::vector<std::string>{
          "Screen capture: granted · Remote input: granted", "Refresh permission status",
          "Create a monitor-sized virtual desktop (experimental)",
          PermissionsSection::virtualDesktopCaption, "Match monitor using supported display modes",
          "Low-latency encoding", "Allow remote keyboard and pointer",
          "Sync plain-text clipboard during approved sessions",
          "Allow file transfer with paired iPad", PermissionsSection::filesCaption,
          HostState::filesOffText, "Let saved pairing connect without approval on this computer",
          PermissionsSection::unattendedCaption, "How to allow screen capture",
          "How to allow remote input"}));
  // The first launch: matching and low latency on, every other switch off.
  for (auto [name, on] : {std::pair{"matchMonitor", true},
                          {"preferLowLatencyEncoder", true},
                          {"useVirtualDisplay", false},
                          {"allowInput", false},
                          {"clipboardEnabled", false},
                          {"fileTransferEnabled", false},
                          {"unattended", false},
                          {"allowLocalNetwork", false}})
    EXPECT_EQ(t.find<QAbstractButton>(name)->isChecked(), on) << name;

  const auto menu = trayMenu(t);
  EXPECT_EQ(menu.status, HostState::initialStatus);
  EXPECT_FALSE(menu.approve);
  EXPECT_FALSE(menu.disconnect);
  std::vector<std::string> items;
  for (auto* action : t.app.tray().menu().actions())
    if (action->isVisible()) items.push_back(action->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{HostState::initialStatus, "Open ORVEL Host",
                                             "Disconnect", "Stop host", "Quit"}));
}

TEST(HostWindow, ListeningLocksTheAddressAndOffersTheSecretMasked) {
  WindowRig t;
  t.click("startStop");
  t.listener->report(HostListener::State::ready);
  t.settle();
  t.screenshot("listening");
  EXPECT_EQ(t.text("status"), "Listening on 127.0.0.1:48100 — pairing required");
  EXPECT_EQ(t.find<QAbstractButton>("startStop")->text(), "Stop host");
  EXPECT_FALSE(t.enabled("bindAddress"));
  EXPECT_FALSE(t.enabled("allowLocalNetwork"));
  EXPECT_TRUE(t.enabled("display"));
  EXPECT_EQ(visibleSections(t), (std::vector<std::string>{"connection", "permissions", "pairing"}));

  auto* secret = t.find<QLineEdit>("pairingSecret");
  const auto code = QString::fromStdString(t.model->state().pairingCode);
  EXPECT_EQ(secret->text(), code);
  EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(secret->isReadOnly());
  EXPECT_EQ(t.readingOrder("pairing"),
            (std::vector<std::string>{"256-bit pairing secret", "Copy pairing secret",
                                      "Show QR code", PairingSection::caption}));
  t.click("copyPairingSecret");
  EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), code);

  // The QR code stays hidden until asked for, and scans as the secret.
  EXPECT_FALSE(t.shown("pairingCode"));
  t.click("showPairingCode");
  EXPECT_TRUE(t.shown("pairingCode"));
  t.screenshot("listening-qr");
  const auto image = t.find<QLabel>("pairingCode")->pixmap().toImage();
  testing::TemporaryFolder folder;
  const auto file = folder.path() / "code.png";
  ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
  testing::ChildProcess zbar("zbarimg", {"--quiet", "--raw", "--nodbus", file.string()});
  zbar.waitForExit();
  EXPECT_EQ(zbar.output(), code.toStdString() + "\n");
  t.click("showPairingCode");
  EXPECT_FALSE(t.shown("pairingCode"));
  EXPECT_EQ(trayMenu(t).status, "Listening on 127.0.0.1:48100 — pairing required");

  t.click("startStop");
  EXPECT_FALSE(t.model->state().running);
  EXPECT_FALSE(t.shown("pairing"));
  EXPECT_TRUE(t.enabled("bindAddress"));
  EXPECT_EQ(t.find<QAbstractButton>("startStop")->text(), "Start host");
}

TEST(HostWindow, PendingRequestIsApprovedOrRejectedFromTheWindowAndTheMenu) {
  for (const char* answer : {"approve", "reject", "menu"}) {
    SCOPED_TRACE(answer);
    WindowRig t;
    t.startListening();
    auto& client = t.connect();
    client.sendJson(MessageKind::hello, testing::HostRig::hello());
    t.settle();
    if (answer == std::string("approve")) t.screenshot("pending");
    EXPECT_EQ(t.title("request"), "Session request: Tablet");
    EXPECT_EQ(visibleSections(t),
              (std::vector<std::string>{"connection", "permissions", "pairing", "request"}));
    EXPECT_FALSE(t.enabled("preferLowLatencyEncoder"));
    EXPECT_TRUE(t.enabled("useVirtualDisplay"));
    EXPECT_TRUE(trayMenu(t).approve);
    EXPECT_FALSE(trayMenu(t).disconnect);

    if (answer == std::string("menu")) {
      t.app.tray().approve()->trigger();
      t.settle();
    } else {
      t.click(answer);
    }
    const bool approved = answer != std::string("reject");
    EXPECT_EQ(t.model->state().active, approved);
    EXPECT_FALSE(t.shown("request"));
    EXPECT_FALSE(trayMenu(t).approve);
    if (!approved) {
      EXPECT_EQ(t.text("status"), HostModel::sessionEndedText);
    }
  }
}

TEST(HostWindow, ActiveSessionShowsLiveMeasurementsAndLocksTheSessionSwitches) {
  WindowRig t;
  t.activeSession();
  for (int i = 0; i < 3; ++i) t.frame();
  t.advance(1s);  // the metrics tick
  t.screenshot("active");
  EXPECT_EQ(visibleSections(t),
            (std::vector<std::string>{"connection", "permissions", "pairing", "encoder"}));
  const auto& s = t.model->state();
  ASSERT_GT(s.frames, 0);
  EXPECT_EQ(
      t.text("frames"),
      QString("Frames encoded: %1  ·  Capture admission drops: %2").arg(s.frames).arg(s.drops));
  EXPECT_EQ(t.text("encodeMS"), QString("Median encode: %1 ms").arg(s.encodeMS, 0, 'f', 2));
  EXPECT_TRUE(t.text("encodeMS").contains(QRegularExpression(R"(^Median encode: \d+\.\d\d ms$)")));
  for (const char* locked : {"display", "useVirtualDisplay", "preferLowLatencyEncoder",
                             "bindAddress", "allowLocalNetwork"})
    EXPECT_FALSE(t.enabled(locked)) << locked;
  for (const char* open :
       {"matchMonitor", "allowInput", "clipboardEnabled", "fileTransferEnabled", "unattended"})
    EXPECT_TRUE(t.enabled(open)) << open;
  EXPECT_TRUE(trayMenu(t).disconnect);

  const auto before = t.journal->size();
  t.click("disconnect");
  EXPECT_FALSE(t.model->state().active);
  EXPECT_FALSE(t.shown("encoder"));
  const auto after = t.journalSince(before);
  EXPECT_NE(std::find(after.begin(), after.end(), "releaseAll"), after.end());
  EXPECT_FALSE(trayMenu(t).disconnect);
  EXPECT_TRUE(t.enabled("display"));
}

TEST(HostWindow, EncodeTimeIsNamedForTheMedianItShows) {
  WindowRig t;
  t.activeSession();
  for (double ms : {1.0, 2.0, 9.0}) t.model->metrics()->observe("encode_ms", ms);
  t.advance(1s);  // the metrics tick
  t.settle();
  EXPECT_EQ(t.text("encodeMS"), "Median encode: 2.00 ms");
}

// What a client sends (its name, a cancel reason) is shown as typed, on one line, and never
// read as markup or shortcuts; the model keeps it as received.
TEST(HostWindow, TextsFromTheClientShowLiterally) {
  const std::string hostile = "<b>Tom & Jerry</b><img src=\"x\">\x1B[2J\r\n\xE2\x80\xAEgpj.exe";
  const QChar replaced(0xFFFD);
  const QString shown = QString("<b>Tom & Jerry</b><img src=\"x\">") + replaced + "[2J" +
                        QString(3, replaced) + "gpj.exe";
  WindowRig t;
  t.click("fileTransferEnabled");
  t.startListening();
  auto& client = t.connect();
  auto hello = testing::filesHello();
  hello.name = hostile;
  client.sendJson(MessageKind::hello, hello);
  t.settle();
  EXPECT_EQ(t.model->state().pendingName, hostile);
  EXPECT_EQ(t.title("request"), "Session request: " + QString(shown).replace('&', "&&"));
  t.click("approve");
  ASSERT_TRUE(t.model->state().active);

  testing::FilePeer peer(t, client);
  peer.session->send(peer.file("notes.txt", 200'000));
  peer.session->cancel(hostile);
  peer.pump();
  t.settle();
  ASSERT_EQ(t.model->state().fileTransferStatus, hostile);
  EXPECT_EQ(t.text("fileTransferStatus"), shown);
  t.screenshot("hostile-text");

  for (const char* name : {"status", "permissionSummary", "lastError", "displayStatus",
                           "fileTransferStatus", "requestHelp", "frames", "encodeMS", "noTray"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(t.find<QLabel>(name)->textFormat(), Qt::PlainText);
  }
}

TEST(HostWindow, ErrorShowsInRedUnderThePermissionsAndGoesWithTheNextStart) {
  WindowRig t;
  EXPECT_FALSE(t.shown("lastError"));
  t.startListening();
  t.listener->report(HostListener::State::failed, ConnectionError{"Address already in use"});
  t.settle();
  t.screenshot("error");
  EXPECT_TRUE(t.shown("lastError"));
  EXPECT_EQ(t.text("lastError"), "Listener failed: Address already in use");
  EXPECT_EQ(t.text("status"), "Listener failed: Address already in use");
  EXPECT_GT(t.find<QLabel>("lastError")->palette().color(QPalette::WindowText).red(), 150);
  EXPECT_TRUE(t.find<QLabel>("lastError")->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_FALSE(t.model->state().running);
  EXPECT_FALSE(t.shown("pairing"));
}

TEST(HostWindow, EverySwitchSetsItsField) {
  struct Case {
    const char* name;
    bool HostState::*field;
  };
  const Case cases[] = {{"allowLocalNetwork", &HostState::allowLocalNetwork},
                        {"useVirtualDisplay", &HostState::useVirtualDisplay},
                        {"matchMonitor", &HostState::matchMonitor},
                        {"preferLowLatencyEncoder", &HostState::preferLowLatencyEncoder},
                        {"allowInput", &HostState::allowInput},
                        {"clipboardEnabled", &HostState::clipboardEnabled},
                        {"fileTransferEnabled", &HostState::fileTransferEnabled},
                        {"unattended", &HostState::unattended}};
  WindowRig t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool before = t.model->state().*c.field;
    t.click(c.name);
    EXPECT_EQ(t.model->state().*c.field, !before);
    EXPECT_EQ(t.find<QAbstractButton>(c.name)->isChecked(), !before);
  }
  // The two remembered switches reach the settings store.
  EXPECT_EQ(t.fake.settings->raw(settingsKey::unattended), true);
  EXPECT_EQ(t.fake.settings->raw(settingsKey::useVirtualDesktop), true);
}

TEST(HostWindow, AddressAndDisplayEditsReachTheModelWithoutBeingTypedOver) {
  WindowRig t;
  auto* address = t.find<QLineEdit>("bindAddress");
  address->clear();
  QTest::keyClicks(address, "100.64.0.7");
  t.settle();
  EXPECT_EQ(t.model->state().bindAddress, "100.64.0.7");
  // A change elsewhere re-renders without putting the text back or moving the cursor.
  address->setCursorPosition(3);
  t.click("refreshPermissions");
  EXPECT_EQ(address->text(), "100.64.0.7");
  EXPECT_EQ(address->cursorPosition(), 3);

  FakeDisplay second;
  second.id = 9;
  second.modes = {DisplayMode{1280, 800, 1280, 800, true, 1, 60.0}};
  t.fake.displays->add(second);
  t.fake.capture->setDisplays({{testing::HostRig::mainID, 1920, 1080}, {9, 1280, 800}});
  t.click("refreshDisplays");
  auto* display = t.find<QComboBox>("display");
  ASSERT_EQ(display->count(), 2);
  Q_EMIT display->activated(1);
  t.settle();
  EXPECT_EQ(t.model->state().selectedDisplay, 9u);
  EXPECT_EQ(display->currentText(), "Display 9 · 1280 × 800");
}

TEST(HostWindow, PermissionButtonsExplainTheXSessionAndReadItAgain) {
  WindowRig t;
  t.fake.permissions->screen = false;
  t.click("refreshPermissions");
  EXPECT_EQ(t.text("permissionSummary"), "Screen capture: not granted · Remote input: granted");
  EXPECT_FALSE(t.shown("requestHelp"));

  t.fake.permissions->screen = true;
  t.click("requestScreenRecording");
  EXPECT_EQ(t.text("permissionSummary"), "Screen capture: granted · Remote input: granted");
  EXPECT_TRUE(t.shown("requestHelp"));
  EXPECT_TRUE(t.text("requestHelp").contains("XShm"));

  t.fake.permissions->input = false;
  t.click("requestAccessibility");
  EXPECT_EQ(t.fake.permissions->prompts, 1);
  EXPECT_EQ(t.text("permissionSummary"), "Screen capture: granted · Remote input: not granted");
  EXPECT_TRUE(t.text("requestHelp").contains("XTEST"));
}

TEST(HostWindow, RevokePairingStopsTheHostAndHidesTheSecret) {
  WindowRig t;
  t.startListening();
  t.click("unattended");
  const auto oldCode = t.model->state().pairingCode;
  t.click("revokePairing");
  EXPECT_EQ(t.text("status"), HostModel::pairingRevokedText);
  EXPECT_FALSE(t.shown("pairing"));
  EXPECT_FALSE(t.find<QAbstractButton>("unattended")->isChecked());
  t.click("startStop");
  EXPECT_NE(t.model->state().pairingCode, oldCode);
  EXPECT_EQ(t.find<QLineEdit>("pairingSecret")->text().toStdString(), t.model->state().pairingCode);
}

TEST(HostWindow, ReceivedFileCanBeShownInTheFileManager) {
  WindowRig t;
  t.click("fileTransferEnabled");
  auto& client = t.activeSession(testing::filesHello());
  testing::FilePeer peer(t, client);
  EXPECT_FALSE(t.shown("showReceivedFile"));
  peer.session->send(peer.file("notes.txt", 20'000));
  peer.pump();
  t.settle();
  ASSERT_TRUE(t.model->state().receivedFile);
  EXPECT_TRUE(t.shown("showReceivedFile"));
  EXPECT_EQ(t.text("fileTransferStatus"), HostModel::receivedText);
  t.click("showReceivedFile");
  EXPECT_EQ(t.revealed, std::vector{*t.model->state().receivedFile});
}

TEST(HostWindow, WithoutATrayClosingTheWindowQuitsThroughStopHost) {
  WindowRig t;  // the offscreen desktop has no tray
  t.startListening();
  t.app.open();
  t.settle();
  EXPECT_TRUE(t.shown("noTray"));
  EXPECT_EQ(t.text("noTray"), HostWindow::noTrayText);
  t.window().close();
  t.settle();
  EXPECT_FALSE(t.model->state().running);
  EXPECT_EQ(t.model->state().status, HostModel::stoppedText);
  EXPECT_EQ(t.ended, 1);
}

TEST(HostWindow, QuitFromTheMenuStopsTheHostAndWaitsForTheCaptureToStop) {
  WindowRig t;
  t.activeSession();
  t.runCapture = false;  // the capture has not stopped yet
  auto* quit = t.app.tray().menu().actions().back();
  ASSERT_EQ(quit->text(), "Quit");
  quit->trigger();
  t.settle();
  EXPECT_FALSE(t.model->state().running);
  EXPECT_TRUE(t.model->cleaningUp());
  t.advance(1s);
  EXPECT_EQ(t.ended, 0) << "ended before the leases were restored";
  t.runCapture = true;
  t.run();
  t.advance(HostShutdown::pollInterval);
  EXPECT_FALSE(t.model->cleaningUp());
  EXPECT_EQ(t.ended, 1);
  EXPECT_EQ(t.journal->back(), "displayLease.restore");

  // "Stop host" in the menu stops without quitting.
  WindowRig other;
  other.startListening();
  other.app.tray().menu().actions()[4]->trigger();
  other.settle();
  EXPECT_FALSE(other.model->state().running);
  EXPECT_EQ(other.ended, 0);
}

TEST(HostWindow, EndOfTheApplicationStopsTheHostFirst) {
  WindowRig t;
  t.startListening();
  // The loop is ending (logout, or the application quitting some other way).
  ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
  EXPECT_FALSE(t.model->state().running);
  EXPECT_EQ(t.model->state().status, HostModel::stoppedText);
}

}  // namespace
}  // namespace orvel
