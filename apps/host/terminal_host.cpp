#include "apps/host/terminal_host.hpp"

#include <cstdio>
#include <sstream>

#include "core/runtime/display_text.hpp"

namespace orvel {

namespace {

std::string trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

const char* onOff(bool on) {
  return on ? "on" : "off";
}

}  // namespace

TerminalHost::TerminalHost(std::shared_ptr<HostModel> model, std::ostream& out, bool showSecret)
    : model_(std::move(model)), out_(out), showSecret_(showSecret) {}

void TerminalHost::line(const std::string& text) {
  // A client's name, file name or reason is part of many lines; none may move the cursor or
  // start a line of its own. Flushed at once: the reader may be a pipe or the journal.
  out_ << displayText(text) << std::endl;
}

void TerminalHost::render() {
  const auto& s = model_->state();
  if (first_ || s.pairingCode != shown_.pairingCode) {
    if (!s.pairingCode.empty()) {
      if (showSecret_)
        line("Pairing secret: " + s.pairingCode);
      else
        line("Pairing secret: not shown (output is not a terminal); run `orvel-host pair`");
    }
  }
  if (first_ || s.status != shown_.status) line(s.status);
  if (s.pendingName && (first_ || s.pendingName != shown_.pendingName))
    line("Session request: " + *s.pendingName + " — type approve or reject");
  if (!s.lastError.empty() && s.lastError != shown_.lastError && s.lastError != s.status)
    line("Error: " + s.lastError);
  if (s.displayStatus != shown_.displayStatus && !s.displayStatus.empty())
    line("Display: " + s.displayStatus);
  if (!first_ && s.fileTransferStatus != shown_.fileTransferStatus)
    line("Files: " + s.fileTransferStatus);
  if (s.receivedFile && s.receivedFile != shown_.receivedFile)
    line("Received file: " + s.receivedFile->string());
  shown_ = s;
  first_ = false;
}

void TerminalHost::printStatus() {
  const auto& s = model_->state();
  std::ostringstream text;
  text << displayText(s.status) << "\n"
       << "  listening " << onOff(s.running) << " on " << s.bindAddress << ", session "
       << (s.active        ? "active"
           : s.pendingName ? "waiting for approval"
                           : "none")
       << "\n";
  if (s.active) {
    char encode[32];
    std::snprintf(encode, sizeof encode, "%.2f", s.encodeMS);
    text << "  frames " << s.frames << ", drops " << s.drops << ", encode " << encode
         << " ms median\n";
  }
  text << "  input " << onOff(s.allowInput) << ", clipboard " << onOff(s.clipboardEnabled)
       << ", files " << onOff(s.fileTransferEnabled) << ", unattended " << onOff(s.unattended)
       << ", match monitor " << onOff(s.matchMonitor) << ", virtual desktop "
       << onOff(s.useVirtualDisplay) << "\n"
       << "  " << s.permissionSummary << "\n";
  std::istringstream desktop(s.desktopSummary);
  for (std::string line; std::getline(desktop, line);) text << "  " << line << "\n";
  for (const auto& display : s.displays)
    text << "  " << (display.id == s.selectedDisplay ? "* " : "  ") << displayText(display.name)
         << "\n";
  out_ << text.str() << std::flush;
}

TerminalHost::Outcome TerminalHost::command(std::string_view typed) {
  const auto word = trimmed(typed);
  if (word.empty()) return Outcome::carryOn;
  if (word == "approve" || word == "a") {
    if (!model_->state().pendingName)
      line("No session is waiting for approval");
    else
      model_->approveSession();
  } else if (word == "reject" || word == "r") {
    if (!model_->state().pendingName)
      line("No session is waiting for approval");
    else
      model_->disconnect();
  } else if (word == "disconnect") {
    model_->disconnect();
  } else if (word == "start") {
    model_->startHost();
  } else if (word == "stop") {
    model_->stopHost();
  } else if (word == "revoke") {
    model_->revokePairing();
  } else if (word == "status") {
    printStatus();
  } else if (word == "quit" || word == "exit") {
    return Outcome::quit;
  } else {
    line("Unknown command \"" + word +
         "\". Commands: approve (a), reject (r), disconnect, start, stop, revoke, status, quit");
  }
  render();
  return Outcome::carryOn;
}

}  // namespace orvel
