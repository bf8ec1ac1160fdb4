#include "platform/x11/x11_selection_owner.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <future>

namespace orvel {

struct X11SelectionOwner::Request {
  Contents contents;
  std::promise<bool> done;
};

// One INCR answer in progress: the requestor deletes the property, we append the next piece.
struct X11SelectionOwner::Transfer {
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  std::shared_ptr<const Bytes> data;
  std::size_t offset = 0;
  bool finished = false;  // the closing empty piece is written
  std::chrono::steady_clock::time_point deadline;
};

X11SelectionOwner::X11SelectionOwner(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
  Display* x = connection_->display();
  const auto atom = [&](const char* name) { return XInternAtom(x, name, False); };
  atoms_ = {atom("CLIPBOARD"),
            atom("TARGETS"),
            atom("TIMESTAMP"),
            atom("INCR"),
            XA_ATOM,
            XA_INTEGER,
            atom("_ORVEL_SELECTION_TIME")};
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(x, connection_->root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  if (connection_->extensions().fixes) {
    XFixesSelectSelectionInput(x, window_, atoms_.clipboard,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  }
  // Room for the request header and the property's name and type.
  const long maximumRequest = XMaxRequestSize(x) * 4 - 100;
  chunk_ = static_cast<std::size_t>(std::clamp<long>(maximumRequest, 4096, 262144));
  XSync(x, False);
  thread_ = std::thread([this] { run(); });
}

X11SelectionOwner::~X11SelectionOwner() {
  stopping_ = true;
  wake();
  thread_.join();
  if (!connection_->lost()) XDestroyWindow(connection_->display(), window_);
}

bool X11SelectionOwner::countsChanges() const {
  return connection_->extensions().fixes;
}

void X11SelectionOwner::wake() {
  wake_.wake();
}

bool X11SelectionOwner::own(Contents contents) {
  auto request = std::make_shared<Request>();
  request->contents = std::move(contents);
  auto done = request->done.get_future();
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  wake();
  return done.wait_for(patience) == std::future_status::ready && done.get();
}

void X11SelectionOwner::run() {
  Display* x = connection_->display();
  while (!stopping_) {
    if (!connection_->lost()) {
      while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        handle(event);
      }
    }
    std::vector<std::shared_ptr<Request>> requests;
    {
      std::lock_guard lock(mutex_);
      requests.swap(requests_);
    }
    for (auto& request : requests) {
      request->done.set_value(!connection_->lost() && ownNow(std::move(request->contents)));
    }
    expireTransfers();
    if (!connection_->lost() && XEventsQueued(x, QueuedAfterFlush) > 0) continue;
    int timeout = -1;
    if (!transfers_.empty()) {
      const auto next = std::min_element(transfers_.begin(), transfers_.end(),
                                         [](const Transfer& a, const Transfer& b) {
                                           return a.deadline < b.deadline;
                                         })
                            ->deadline;
      timeout =
          static_cast<int>(std::max<long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 next - std::chrono::steady_clock::now())
                                                 .count()));
    }
    // A lost server's socket would wake the poll at once, for ever: then only the wake counts.
    pollfd fds[2] = {{wake_.fd(), POLLIN, 0},
                     {connection_->lost() ? -1 : ConnectionNumber(x), POLLIN, 0}};
    ::poll(fds, 2, timeout);
    if (fds[0].revents & POLLIN) wake_.drain();
  }
  // Nobody waits on requests made while stopping.
  std::lock_guard lock(mutex_);
  for (auto& request : requests_) request->done.set_value(false);
  requests_.clear();
}

bool X11SelectionOwner::ownNow(Contents contents) {
  Display* x = connection_->display();
  X11ErrorTrap trap;
  // A real server time for the ownership: an empty append to our window reports one.
  XChangeProperty(x, window_, atoms_.stamp, atoms_.atom, 32, PropModeAppend, nullptr, 0);
  XEvent event;
  Time time = CurrentTime;
  if (connection_->waitForEvent(
          event,
          [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                   e.xproperty.atom == atoms_.stamp;
          },
          patience)) {
    time = event.xproperty.time;
  }
  XSetSelectionOwner(x, atoms_.clipboard, window_, time);
  if (XGetSelectionOwner(x, atoms_.clipboard) != window_) return false;
  contents_.clear();
  for (auto& [target, data] : contents) {
    contents_[XInternAtom(x, target.c_str(), False)] =
        std::make_shared<const Bytes>(std::move(data));
  }
  ownedSince_ = time;
  ++count_;
  return true;
}

void X11SelectionOwner::handle(XEvent& event) {
  const int fixesNotify = connection_->extensions().fixesEvent + XFixesSelectionNotify;
  if (connection_->extensions().fixes && event.type == fixesNotify) {
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    // Our own taking was counted by own() already.
    if (notify.selection == atoms_.clipboard && notify.owner != window_) ++count_;
    return;
  }
  switch (event.type) {
    case SelectionRequest:
      serve(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.selection == atoms_.clipboard) contents_.clear();
      break;
    case PropertyNotify:
      if (event.xproperty.state == PropertyDelete) continueTransfer(event.xproperty);
      break;
    default:
      break;
  }
}

void X11SelectionOwner::serve(const XSelectionRequestEvent& request) {
  // Clients older than ICCCM 2 name no property: the target then serves as one.
  const Atom property = request.property != None ? request.property : request.target;
  X11ErrorTrap trap;  // the requestor may be gone already
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = connection_->display();
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = convert(request, property);
  XSendEvent(connection_->display(), request.requestor, False, NoEventMask, &reply);
}

Atom X11SelectionOwner::convert(const XSelectionRequestEvent& request, Atom property) {
  Display* x = connection_->display();
  const bool current = request.selection == atoms_.clipboard && !contents_.empty() &&
                       (request.time == CurrentTime || request.time >= ownedSince_);
  if (!current) return None;
  if (request.target == atoms_.targets) {
    std::vector<Atom> targets = {atoms_.targets, atoms_.timestamp};
    for (const auto& entry : contents_) targets.push_back(entry.first);
    XChangeProperty(x, request.requestor, property, atoms_.atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()),
                    static_cast<int>(targets.size()));
    return property;
  }
  if (request.target == atoms_.timestamp) {
    const long time = static_cast<long>(ownedSince_);
    XChangeProperty(x, request.requestor, property, atoms_.integer, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
    return property;
  }
  const auto found = contents_.find(request.target);
  if (found == contents_.end()) return None;  // MULTIPLE and unknown targets are refused
  const auto& data = found->second;
  if (data->size() <= chunk_) {
    XChangeProperty(x, request.requestor, property, request.target, 8, PropModeReplace,
                    data->data(), static_cast<int>(data->size()));
    return property;
  }
  // Too large for one request: announce the size, then hand it over piece by piece as the
  // requestor deletes the property.
  XSelectInput(x, request.requestor, PropertyChangeMask);
  const long size = static_cast<long>(data->size());
  XChangeProperty(x, request.requestor, property, atoms_.incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  transfers_.push_back(Transfer{request.requestor, property, request.target, data, 0, false,
                                std::chrono::steady_clock::now() + incrementalPatience});
  return property;
}

void X11SelectionOwner::continueTransfer(const XPropertyEvent& event) {
  const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
    return t.requestor == event.window && t.property == event.atom;
  });
  if (it == transfers_.end()) return;
  Display* x = connection_->display();
  X11ErrorTrap trap;
  if (it->finished) {
    // The requestor took the closing piece.
    const Window requestor = it->requestor;
    transfers_.erase(it);
    const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                  [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more) XSelectInput(x, requestor, NoEventMask);
    return;
  }
  const std::size_t piece = std::min(chunk_, it->data->size() - it->offset);
  XChangeProperty(x, it->requestor, it->property, it->type, 8, PropModeReplace,
                  it->data->data() + it->offset, static_cast<int>(piece));
  it->offset += piece;
  it->finished = piece == 0;
  it->deadline = std::chrono::steady_clock::now() + incrementalPatience;
}

void X11SelectionOwner::expireTransfers() {
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(transfers_, [&](const Transfer& t) { return t.deadline <= now; });
}

}  // namespace orvel
