#pragma once
// Owns the CLIPBOARD selection for the host: a thread of its own, on a connection of its own,
// answers other clients' conversions (TARGETS, TIMESTAMP and the data targets it was given),
// in INCR steps for data larger than one request, for as long as the host owns the selection.
// The same thread counts the selection's changes from XFixes notifications; the host's own
// ownership is counted once, when own() takes it, and its notification is not counted again.
// Thread-safe: own() and changeCount() may be called from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/bytes.hpp"
#include "core/runtime/file_descriptor.hpp"
#include "core/runtime/wake_event.hpp"
#include "platform/x11/x11_connection.hpp"

namespace orvel {

class X11SelectionOwner {
 public:
  // Data by target name ("UTF8_STRING"); each is served with its target as its type.
  using Contents = std::map<std::string, Bytes>;
  // How long own() waits for the serving thread, and an INCR transfer for its requestor.
  static constexpr std::chrono::milliseconds patience{2000};
  static constexpr std::chrono::milliseconds incrementalPatience{5000};

  explicit X11SelectionOwner(std::unique_ptr<X11Connection> connection);
  ~X11SelectionOwner();
  X11SelectionOwner(const X11SelectionOwner&) = delete;
  X11SelectionOwner& operator=(const X11SelectionOwner&) = delete;

  // Takes the selection with contents; the change count has grown before it returns. False
  // when the server refused or the thread did not answer in time.
  bool own(Contents contents);
  std::int64_t changeCount() const { return count_.load(); }
  // False when the server lacks XFIXES: other clients' changes are then not counted.
  bool countsChanges() const;

 private:
  struct Request;
  struct Transfer;

  void run();
  void wake();
  bool ownNow(Contents contents);
  void handle(XEvent& event);
  void serve(const XSelectionRequestEvent& request);
  // The property to answer with, or None when refused.
  Atom convert(const XSelectionRequestEvent& request, Atom property);
  void continueTransfer(const XPropertyEvent& event);
  void expireTransfers();

  const std::unique_ptr<X11Connection> connection_;
  WakeEvent wake_;  // breaks the thread's poll
  std::atomic<std::int64_t> count_{0};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;  // guards requests_ only
  std::vector<std::shared_ptr<Request>> requests_;

  // The serving thread's own state.
  Window window_ = 0;
  struct Atoms {
    Atom clipboard, targets, timestamp, incr, atom, integer, stamp;
  } atoms_{};
  std::map<Atom, std::shared_ptr<const Bytes>> contents_;
  Time ownedSince_ = 0;
  std::size_t chunk_ = 0;
  std::vector<Transfer> transfers_;

  std::thread thread_;
};

}  // namespace orvel
