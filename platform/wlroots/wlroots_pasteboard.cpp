#include "platform/wlroots/wlroots_pasteboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <iterator>

#include "core/runtime/graphemes.hpp"
#include "platform/wlroots/wayland_connection.hpp"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace orvel {

namespace {

using Clock = std::chrono::steady_clock;

// Version 2 adds the primary selection, which is dropped here.
constexpr std::uint32_t dataControlNewest = 2;
// Asked for in this order; the host's text is offered as all of them.
constexpr const char* textTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
constexpr std::size_t readPiece = 0x10000;

bool isTextType(const char* type) {
  return std::any_of(std::begin(textTypes), std::end(textTypes),
                     [&](const char* text) { return std::strcmp(type, text) == 0; });
}

}  // namespace

struct WlrootsPasteboard::Read {
  std::size_t maximumBytes = 0;
  TextDone done;
  FileDescriptor pipe;  // open while the read goes on
  std::string bytes;
  Clock::time_point end;     // the whole read's deadline
  Clock::time_point giveUp;  // the next piece's, never past end
};

struct WlrootsPasteboard::Write {
  std::string text;
  std::promise<bool> done;
  wl_callback* sync = nullptr;  // answered once the compositor has taken the selection
};

struct WlrootsPasteboard::Send {
  FileDescriptor fd;  // open while the send goes on
  std::shared_ptr<const std::string> text;
  std::size_t offset = 0;
  Clock::time_point giveUp;
};

struct WlrootsPasteboard::Listeners {
  static WlrootsPasteboard& of(void* data) { return *static_cast<WlrootsPasteboard*>(data); }

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto& self = of(data);
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) != 0 || self.manager_)
      return;
    self.manager_ = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface,
                         std::min(version, dataControlNewest)));
  }
  static void globalRemove(void*, wl_registry*, std::uint32_t) {}

  static void dataOffer(void* data, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer) {
    auto& self = of(data);
    self.offers_.push_back({offer, {}});
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, data);
  }
  static void selection(void* data, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer) {
    auto& self = of(data);
    if (self.selection_ && self.selection_ != offer) self.forget(self.selection_);
    self.selection_ = offer;
    // While the host's source is the selection this is its own write, counted by the write.
    if (!self.source_) ++self.count_;
  }
  static void finished(void* data, zwlr_data_control_device_v1* device) {
    auto& self = of(data);
    zwlr_data_control_device_v1_destroy(device);
    self.device_ = nullptr;
    if (self.selection_) self.forget(self.selection_);
    self.selection_ = nullptr;
  }
  static void primarySelection(void* data, zwlr_data_control_device_v1*,
                               zwlr_data_control_offer_v1* offer) {
    if (offer) of(data).forget(offer);
  }

  static void offered(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    auto& offers = of(data).offers_;
    const auto found = std::find_if(offers.begin(), offers.end(),
                                    [&](const Offer& known) { return known.offer == offer; });
    if (found != offers.end() && found->types.size() < maximumTypes)
      found->types.emplace_back(type);
  }

  static void send(void* data, zwlr_data_control_source_v1* source, const char* type,
                   std::int32_t fd) {
    auto& self = of(data);
    FileDescriptor out(fd);
    // Closing at once is the whole answer to anything else, and to empty text.
    if (source != self.source_ || !isTextType(type) || self.sourceText_->empty() ||
        self.sends_.size() >= maximumSends) {
      return;
    }
    // A reader that stops reading must not stop this thread.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return;
    auto sending = std::make_unique<Send>();
    sending->fd = std::move(out);
    sending->text = self.sourceText_;
    sending->giveUp = Clock::now() + sendPatience;
    self.watch(sending->fd.get(), EPOLLOUT);
    self.sends_.push_back(std::move(sending));
  }
  static void cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto& self = of(data);
    if (source == self.source_) {
      self.source_ = nullptr;
      self.sourceText_.reset();
    }
    zwlr_data_control_source_v1_destroy(source);
  }

  static void synced(void* data, wl_callback* callback, std::uint32_t) {
    auto& self = of(data);
    wl_callback_destroy(callback);
    auto& writes = self.writes_;
    const auto found = std::find_if(writes.begin(), writes.end(),
                                    [&](const auto& write) { return write->sync == callback; });
    if (found == writes.end()) return;
    ++self.count_;
    (*found)->done.set_value(true);
    writes.erase(found);
  }

  static constexpr wl_registry_listener registryListener{global, globalRemove};
  static constexpr zwlr_data_control_device_v1_listener deviceListener{dataOffer, selection,
                                                                       finished, primarySelection};
  static constexpr zwlr_data_control_offer_v1_listener offerListener{offered};
  static constexpr zwlr_data_control_source_v1_listener sourceListener{send, cancelled};
  static constexpr wl_callback_listener syncListener{synced};
};

std::variant<std::unique_ptr<WlrootsPasteboard>, std::string> WlrootsPasteboard::open(
    std::unique_ptr<WaylandConnection> connection) {
  if (!connection->seat()) return std::string("The compositor offers no seat");
  std::unique_ptr<WlrootsPasteboard> made(new WlrootsPasteboard(std::move(connection)));
  WaylandConnection& wayland = *made->connection_;
  if (!made->wake_ || !made->ready_) return std::string("Cannot make the clipboard's wake-up");
  wl_registry* registry = wl_display_get_registry(wayland.display());
  wl_registry_add_listener(registry, &Listeners::registryListener, made.get());
  const bool answered = wayland.roundtrip();
  wl_registry_destroy(registry);
  if (!answered) return wayland.lostText();
  if (!made->manager_) return std::string("The compositor offers no clipboard control");
  made->device_ = zwlr_data_control_manager_v1_get_data_device(made->manager_, wayland.seat());
  zwlr_data_control_device_v1_add_listener(made->device_, &Listeners::deviceListener, made.get());
  // The selection found at the start is where counting begins, not a change.
  if (!wayland.roundtrip()) return wayland.lostText();
  made->count_ = 0;
  made->thread_ = std::thread([self = made.get()] { self->run(); });
  return made;
}

WlrootsPasteboard::WlrootsPasteboard(std::unique_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)), ready_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (wake_ && ready_) watch(wake_.fd(), EPOLLIN);
}

WlrootsPasteboard::~WlrootsPasteboard() {
  stopping_ = true;
  if (thread_.joinable()) {
    wake();
    thread_.join();
  } else {
    release();
  }
}

void WlrootsPasteboard::wake() {
  wake_.wake();
}

std::int64_t WlrootsPasteboard::changeCount() {
  return count_.load();
}

void WlrootsPasteboard::readText(std::size_t maximumBytes, TextDone done) {
  if (lost_) return done(std::nullopt);
  if (waiting_.fetch_add(1) >= maximumWaitingReads) {
    waiting_.fetch_sub(1);
    return done(std::nullopt);
  }
  auto read = std::make_unique<Read>();
  read->maximumBytes = maximumBytes;
  read->done = std::move(done);
  {
    std::lock_guard lock(mutex_);
    readRequests_.push_back(std::move(read));
  }
  wake();
}

bool WlrootsPasteboard::writeText(const std::string& text) {
  if (lost_) return false;
  auto write = std::make_unique<Write>();
  write->text = text;
  auto done = write->done.get_future();
  {
    std::lock_guard lock(mutex_);
    writeRequests_.push_back(std::move(write));
  }
  wake();
  return done.wait_for(writePatience) == std::future_status::ready && done.get();
}

void WlrootsPasteboard::readFiles(std::size_t, FilesDone done) {
  done(std::nullopt);
}

bool WlrootsPasteboard::writeFiles(const std::vector<std::filesystem::path>&) {
  return false;
}

void WlrootsPasteboard::run() {
  // Writing to a reader that has gone fails with EPIPE instead of ending the process; the
  // signal stays pending on this thread alone.
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
  while (!stopping_) {
    takeRequests();
    if (lost_) {
      // Only the wake is watched now.
      pollfd wait{ready_.get(), POLLIN, 0};
      ::poll(&wait, 1, -1);
    } else if (!connection_->dispatch(ready_.get(), nextTimeout())) {
      lose();
    }
    wake_.drain();

    std::vector<pollfd> fds;
    for (const auto& read : reads_) fds.push_back({read->pipe.get(), POLLIN, 0});
    for (const auto& sending : sends_) fds.push_back({sending->fd.get(), POLLOUT, 0});
    if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0) {
      std::size_t at = 0;
      for (const auto& read : reads_)
        if (fds[at++].revents) pump(*read);
      for (const auto& sending : sends_)
        if (fds[at++].revents) feed(*sending);
    }
    expire();
    std::erase_if(reads_, [](const auto& read) { return !read->pipe; });
    std::erase_if(sends_, [](const auto& sending) { return !sending->fd; });
  }
  release();
}

void WlrootsPasteboard::takeRequests() {
  std::vector<std::unique_ptr<Read>> reads;
  std::vector<std::unique_ptr<Write>> writes;
  {
    std::lock_guard lock(mutex_);
    reads.swap(readRequests_);
    writes.swap(writeRequests_);
  }
  for (auto& write : writes) startWrite(std::move(write));
  for (auto& read : reads) startRead(std::move(read));
}

void WlrootsPasteboard::startRead(std::unique_ptr<Read> read) {
  const auto offer = std::find_if(offers_.begin(), offers_.end(),
                                  [&](const Offer& known) { return known.offer == selection_; });
  if (lost_ || !device_ || !selection_ || offer == offers_.end()) {
    return finish(*read, std::nullopt);
  }
  const char* type = nullptr;
  for (const char* text : textTypes) {
    if (std::find(offer->types.begin(), offer->types.end(), text) != offer->types.end()) {
      type = text;
      break;
    }
  }
  int ends[2];
  if (!type || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return finish(*read, std::nullopt);
  read->pipe = FileDescriptor(ends[0]);
  // The request carries its own copy of the writing end.
  zwlr_data_control_offer_v1_receive(selection_, type, ends[1]);
  ::close(ends[1]);
  const auto now = Clock::now();
  read->end = now + deadline;
  read->giveUp = std::min(read->end, now + patience);
  watch(read->pipe.get(), EPOLLIN);
  reads_.push_back(std::move(read));
}

void WlrootsPasteboard::startWrite(std::unique_ptr<Write> write) {
  if (lost_ || !device_) return write->done.set_value(false);
  auto* source = zwlr_data_control_manager_v1_create_data_source(manager_);
  zwlr_data_control_source_v1_add_listener(source, &Listeners::sourceListener, this);
  for (const char* type : textTypes) zwlr_data_control_source_v1_offer(source, type);
  zwlr_data_control_device_v1_set_selection(device_, source);
  // Sends of the old text under way keep their own copy of it.
  if (source_) zwlr_data_control_source_v1_destroy(source_);
  source_ = source;
  sourceText_ = std::make_shared<const std::string>(std::move(write->text));
  write->sync = wl_display_sync(connection_->display());
  wl_callback_add_listener(write->sync, &Listeners::syncListener, this);
  writes_.push_back(std::move(write));
}

void WlrootsPasteboard::pump(Read& read) {
  for (;;) {
    char piece[readPiece];
    // One byte past the limit tells that the content is over it.
    const std::size_t room = read.maximumBytes - read.bytes.size();
    const std::size_t wanted = room < sizeof piece ? room + 1 : sizeof piece;
    const ssize_t got = ::read(read.pipe.get(), piece, wanted);
    if (got > 0) {
      read.bytes.append(piece, static_cast<std::size_t>(got));
      if (read.bytes.size() > read.maximumBytes) return finish(read, std::nullopt);
      read.giveUp = std::min(read.end, Clock::now() + patience);
    } else if (got == 0) {
      if (!isValidUtf8(read.bytes)) return finish(read, std::nullopt);
      return finish(read, std::move(read.bytes));
    } else if (errno == EAGAIN) {
      return;
    } else if (errno != EINTR) {
      return finish(read, std::nullopt);
    }
  }
}

void WlrootsPasteboard::feed(Send& sending) {
  const std::string& text = *sending.text;
  while (sending.offset < text.size()) {
    const ssize_t put =
        ::write(sending.fd.get(), text.data() + sending.offset, text.size() - sending.offset);
    if (put > 0) {
      sending.offset += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EAGAIN) {
      return;
    } else if (put == 0 || errno != EINTR) {
      break;
    }
  }
  unwatch(sending.fd);
}

void WlrootsPasteboard::finish(Read& read, std::optional<std::string> text) {
  unwatch(read.pipe);
  auto done = std::move(read.done);
  done(std::move(text));
  waiting_.fetch_sub(1);
}

void WlrootsPasteboard::expire() {
  const auto now = Clock::now();
  for (const auto& read : reads_)
    if (read->pipe && read->giveUp <= now) finish(*read, std::nullopt);
  for (const auto& sending : sends_)
    if (sending->fd && sending->giveUp <= now) unwatch(sending->fd);
}

int WlrootsPasteboard::nextTimeout() const {
  std::optional<Clock::time_point> next;
  const auto consider = [&](Clock::time_point when) {
    if (!next || when < *next) next = when;
  };
  for (const auto& read : reads_) consider(read->giveUp);
  for (const auto& sending : sends_) consider(sending->giveUp);
  if (!next) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

void WlrootsPasteboard::watch(int fd, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  ::epoll_ctl(ready_.get(), EPOLL_CTL_ADD, fd, &event);
}

void WlrootsPasteboard::unwatch(FileDescriptor& fd) {
  if (!fd) return;
  ::epoll_ctl(ready_.get(), EPOLL_CTL_DEL, fd.get(), nullptr);
  fd.close();
}

void WlrootsPasteboard::forget(zwlr_data_control_offer_v1* offer) {
  std::erase_if(offers_, [&](const Offer& known) { return known.offer == offer; });
  zwlr_data_control_offer_v1_destroy(offer);
}

void WlrootsPasteboard::lose() {
  lost_ = true;
  for (const auto& read : reads_)
    if (read->pipe) finish(*read, std::nullopt);
  for (const auto& sending : sends_) unwatch(sending->fd);
  for (const auto& write : writes_) {
    wl_callback_destroy(write->sync);
    write->done.set_value(false);
  }
  writes_.clear();
}

void WlrootsPasteboard::release() {
  lose();
  takeRequests();
  reads_.clear();
  sends_.clear();
  for (const auto& offer : offers_) zwlr_data_control_offer_v1_destroy(offer.offer);
  offers_.clear();
  selection_ = nullptr;
  if (source_) zwlr_data_control_source_v1_destroy(source_);
  source_ = nullptr;
  if (device_) zwlr_data_control_device_v1_destroy(device_);
  device_ = nullptr;
  if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
  manager_ = nullptr;
}

}  // namespace orvel
