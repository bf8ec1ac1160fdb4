#include "platform/portal/screencast_session.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <algorithm>
#include <chrono>

#include "platform/portal/bus_connection.hpp"

namespace orvel {

namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* screenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* remoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t keyboardAndPointer = 1 | 2;
constexpr int callTimeoutMs = 20'000;
constexpr int notifyTimeoutMs = 2'000;
// Requests that need no answer from the user.
constexpr auto quickAnswer = std::chrono::seconds(20);
constexpr auto dialogShown = std::chrono::milliseconds(400);

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

std::uint32_t uintEntry(GVariant* dictionary, const char* key) {
  std::uint32_t value = 0;
  g_variant_lookup(dictionary, key, "u", &value);
  return value;
}

}  // namespace

struct ScreenCastSession::Connection {
  explicit Connection(GDBusConnection* c) : bus(c), context(g_main_context_new()) {
    // The portal names each request after the caller's unique name and the token it chose.
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
    std::replace(sender.begin(), sender.end(), '.', '_');
    requestPrefix = std::string(portalPath) + "/request/" + sender + "/";
  }
  ~Connection() {
    g_object_unref(bus);
    g_main_context_unref(context);
  }

  std::string nextToken() { return "orvel" + std::to_string(++tokens); }

  // Calls method with params (whose last member is the options dictionary, built by the caller
  // with handle_token set to token) and waits for the request's answer: its results, or an
  // error text.
  std::variant<VariantPtr, std::string> request(
      const char* interface, const char* method, GVariant* params, const std::string& token,
      std::optional<std::chrono::steady_clock::duration> patience,
      const std::function<bool()>& cancelled);

  GDBusConnection* const bus;
  GMainContext* const context;
  std::string requestPrefix;
  int tokens = 0;
};

namespace {

struct Answer {
  bool done = false;
  std::uint32_t code = 2;
  VariantPtr results;
};

void onResponse(GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, gpointer data) {
  auto& answer = *static_cast<Answer*>(data);
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &answer.code, &results);
  answer.results.reset(results);
  answer.done = true;
}

gboolean keepWaking(gpointer) {
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::variant<VariantPtr, std::string> ScreenCastSession::Connection::request(
    const char* interface, const char* method, GVariant* params, const std::string& token,
    std::optional<std::chrono::steady_clock::duration> patience,
    const std::function<bool()>& cancelled) {
  g_variant_ref_sink(params);
  const VariantPtr owned(params);
  g_main_context_push_thread_default(context);
  Answer answer;
  const std::string path = requestPrefix + token;
  // Subscribed before the call, so an answer that comes at once is not missed.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, portalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &answer, nullptr);
  // Wakes the wait now and then to ask whether it was cancelled.
  GSource* tick = g_timeout_source_new(50);
  g_source_set_callback(tick, keepWaking, nullptr, nullptr);
  g_source_attach(tick, context);
  std::optional<std::string> failure;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, portalName, portalPath, interface, method, params, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &error);
  if (!reply)
    failure = busErrorText(std::string("The screen cast portal refused ") + method, error);
  const auto deadline = std::chrono::steady_clock::now() +
                        patience.value_or(std::chrono::steady_clock::duration::max() / 2);
  while (!failure && !answer.done) {
    if (cancelled && cancelled()) {
      failure = "The screen cast was stopped while the portal waited for an answer";
    } else if (std::chrono::steady_clock::now() > deadline) {
      failure = std::string("The screen cast portal did not answer ") + method;
    } else {
      g_main_context_iteration(context, TRUE);
      continue;
    }
    // The request's dialog, if any, goes away.
    g_dbus_connection_call(bus, portalName, path.c_str(), "org.freedesktop.portal.Request", "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_source_destroy(tick);
  g_source_unref(tick);
  g_main_context_pop_thread_default(context);
  if (failure) return *failure;
  switch (answer.code) {
    case 0:
      return std::move(answer.results);
    case 1:
      return std::string("Screen sharing was refused: the portal's dialog was cancelled or closed");
    default:
      return std::string("The screen cast portal ended ") + method + " without sharing the screen";
  }
}

namespace {

// The portal interface's properties, or the error.
std::variant<VariantPtr, std::string> readProperties(GDBusConnection* bus, const char* interface,
                                                     const std::string& what) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, portalName, portalPath, "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", interface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
      callTimeoutMs, nullptr, &error);
  if (!reply) return busErrorText("The desktop portal offers no " + what, error);
  return VariantPtr(g_variant_get_child_value(reply, 0));
}

}  // namespace

std::variant<ScreenCastOffer, std::string> readScreenCastOffer(const std::string& busAddress) {
  auto connected = connectToBus(busAddress);
  if (auto* error = std::get_if<std::string>(&connected)) return *error;
  GDBusConnection* bus = std::get<GDBusConnection*>(connected);
  auto read = readProperties(bus, screenCast, "screen cast");
  g_object_unref(bus);
  if (auto* error = std::get_if<std::string>(&read)) return *error;
  GVariant* properties = std::get<VariantPtr>(read).get();
  ScreenCastOffer offer;
  offer.version = uintEntry(properties, "version");
  offer.sourceTypes = uintEntry(properties, "AvailableSourceTypes");
  offer.cursorModes = uintEntry(properties, "AvailableCursorModes");
  return offer;
}

ScreenCastSession::ScreenCastSession(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

ScreenCastSession::~ScreenCastSession() {
  if (handle_.empty()) return;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection_->bus, portalName, handle_.c_str(), "org.freedesktop.portal.Session", "Close",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
}

std::variant<std::unique_ptr<ScreenCastSession>, std::string> ScreenCastSession::open(
    const std::string& busAddress, const ScreenCastChoice& choice,
    const std::function<bool()>& cancelled, const std::function<void(bool asking)>& onAsking) {
  auto connected = connectToBus(busAddress);
  if (auto* error = std::get_if<std::string>(&connected)) return *error;
  std::unique_ptr<ScreenCastSession> session(
      new ScreenCastSession(std::make_unique<Connection>(std::get<GDBusConnection*>(connected))));
  auto& connection = *session->connection_;

  // Remembering the devices came with the RemoteDesktop interface's second version.
  std::uint32_t remoteVersion = 0;
  if (choice.remoteDesktop) {
    auto read = readProperties(connection.bus, remoteDesktop, "remote desktop");
    if (auto* error = std::get_if<std::string>(&read)) return *error;
    GVariant* properties = std::get<VariantPtr>(read).get();
    remoteVersion = uintEntry(properties, "version");
    if ((uintEntry(properties, "AvailableDeviceTypes") & keyboardAndPointer) != keyboardAndPointer)
      return std::string("The desktop portal's remote desktop offers no keyboard and pointer");
  }
  const char* sessionInterface = choice.remoteDesktop ? remoteDesktop : screenCast;
  const auto addRestore = [&](GVariantBuilder& options) {
    // Remembered until the user revokes it, so the next session can skip the dialog.
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(2));
    if (choice.restoreToken && !choice.restoreToken->empty())
      g_variant_builder_add(&options, "{sv}", "restore_token",
                            g_variant_new_string(choice.restoreToken->c_str()));
  };

  auto token = connection.nextToken();
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(connection.nextToken().c_str()));
  auto created =
      connection.request(sessionInterface, "CreateSession", g_variant_new("(a{sv})", &options),
                         token, quickAnswer, cancelled);
  if (auto* error = std::get_if<std::string>(&created)) return *error;
  const char* handle = nullptr;
  if (!g_variant_lookup(std::get<VariantPtr>(created).get(), "session_handle", "&s", &handle))
    return std::string("The screen cast portal made a session without a handle");
  session->handle_ = handle;

  if (choice.remoteDesktop) {
    token = connection.nextToken();
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(keyboardAndPointer));
    if (remoteVersion >= 2) addRestore(options);
    auto devices = connection.request(remoteDesktop, "SelectDevices",
                                      g_variant_new("(oa{sv})", handle, &options), token,
                                      quickAnswer, cancelled);
    if (auto* error = std::get_if<std::string>(&devices)) return *error;
  }

  token = connection.nextToken();
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(1));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&options, "{sv}", "cursor_mode",
                        g_variant_new_uint32(static_cast<std::uint32_t>(choice.cursor)));
  // A remote-desktop session remembers its choice through its devices, where it can at all.
  if (!choice.remoteDesktop) addRestore(options);
  auto selected =
      connection.request(screenCast, "SelectSources", g_variant_new("(oa{sv})", handle, &options),
                         token, quickAnswer, cancelled);
  if (auto* error = std::get_if<std::string>(&selected)) return *error;

  token = connection.nextToken();
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // Start answers at once when nothing needs asking (a restored choice); a longer wait is the
  // user's over the dialog.
  const auto startedAt = std::chrono::steady_clock::now();
  bool asking = false;
  const auto watch = [&] {
    if (!asking && onAsking && std::chrono::steady_clock::now() - startedAt > dialogShown) {
      asking = true;
      onAsking(true);
    }
    return cancelled && cancelled();
  };
  // No deadline: the user may take their time over the dialog.
  auto started = connection.request(sessionInterface, "Start",
                                    g_variant_new("(osa{sv})", handle, "", &options), token,
                                    std::nullopt, watch);
  if (asking) onAsking(false);
  if (auto* error = std::get_if<std::string>(&started)) return *error;
  GVariant* results = std::get<VariantPtr>(started).get();
  const char* restore = nullptr;
  if (g_variant_lookup(results, "restore_token", "&s", &restore)) session->restoreToken_ = restore;
  if (choice.remoteDesktop) g_variant_lookup(results, "devices", "u", &session->devices_);
  g_autoptr(GVariant) streams =
      g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
  if (streams) {
    GVariantIter iterator;
    g_variant_iter_init(&iterator, streams);
    std::uint32_t node = 0;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(&iterator, "(u@a{sv})", &node, &properties)) {
      CastStream stream{node};
      g_variant_lookup(properties, "position", "(ii)", &stream.x, &stream.y);
      g_variant_lookup(properties, "size", "(ii)", &stream.width, &stream.height);
      g_variant_unref(properties);
      session->streams_.push_back(stream);
    }
  }
  if (session->streams_.empty()) return std::string("The screen cast portal shared no monitor");
  return session;
}

std::variant<FileDescriptor, std::string> ScreenCastSession::openPipeWireRemote() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_autoptr(GUnixFDList) descriptors = nullptr;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection_->bus, portalName, portalPath, screenCast, "OpenPipeWireRemote",
      g_variant_new("(oa{sv})", handle_.c_str(), &options), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &descriptors, nullptr, &error);
  if (!reply) return busErrorText("The screen cast portal gave no PipeWire remote", error);
  gint32 index = 0;
  g_variant_get(reply, "(h)", &index);
  const int fd = descriptors ? g_unix_fd_list_get(descriptors, index, &error) : -1;
  if (fd < 0) return busErrorText("The screen cast portal's PipeWire remote is unusable", error);
  return FileDescriptor(fd);
}

std::optional<std::string> ScreenCastSession::notify(const char* method, GVariant* arguments) {
  // The handle and an empty options dictionary come first in every Notify call.
  g_variant_ref_sink(arguments);
  const VariantPtr owned(arguments);
  GVariantBuilder parameters;
  g_variant_builder_init(&parameters, G_VARIANT_TYPE_TUPLE);
  g_variant_builder_add(&parameters, "o", handle_.c_str());
  g_variant_builder_add_value(&parameters, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
  const gsize count = g_variant_n_children(arguments);
  for (gsize i = 0; i < count; ++i) {
    const VariantPtr argument(g_variant_get_child_value(arguments, i));
    g_variant_builder_add_value(&parameters, argument.get());
  }
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(connection_->bus, portalName, portalPath, remoteDesktop, method,
                                  g_variant_builder_end(&parameters), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, notifyTimeoutMs, nullptr, &error);
  if (!reply)
    return busErrorText(std::string("The remote desktop portal refused ") + method, error);
  return std::nullopt;
}

}  // namespace orvel
