#include "platform/portal/kwin_scripts.hpp"

#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "core/runtime/atomic_file.hpp"
#include "platform/portal/bus_connection.hpp"

namespace orvel {

namespace {

constexpr const char* kwinName = "org.kde.KWin";
constexpr const char* answerPath = "/org/orvel/KWinScripts";
constexpr const char* answerInterface = "org.orvel.KWinScripts";
constexpr const char* answerMethod = "Answer";
constexpr int callTimeoutMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(KWinScripts::patience).count();

}  // namespace

// The scripts waiting for their answers, shared with the bus's filter, which runs on GDBus's
// own thread and may outlive the object for a moment.
struct KWinScripts::Answers {
  struct Waiting {
    std::string sender;  // KWin's unique name when the script was loaded
    std::optional<std::string> text;
  };

  // True when number waits for an answer from sender; the text is then its answer.
  bool deliver(const char* sender, std::string_view number, const char* text) {
    std::uint64_t key = 0;
    const auto [end, problem] = std::from_chars(number.data(), number.data() + number.size(), key);
    if (problem != std::errc() || end != number.data() + number.size()) return false;
    {
      std::lock_guard lock(mutex);
      const auto found = waiting.find(key);
      if (found == waiting.end() || found->second.sender != sender || found->second.text)
        return false;
      found->second.text = text;
    }
    arrived.notify_all();
    return true;
  }

  std::mutex mutex;
  std::condition_variable arrived;
  std::map<std::uint64_t, Waiting> waiting;
};

namespace {

// Takes the calls to the answer object, on GDBus's thread; every other message passes.
GDBusMessage* takeAnswers(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                          gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_path(message), answerPath) != 0)
    return message;
  auto& answers = **static_cast<std::shared_ptr<KWinScripts::Answers>*>(data);
  GVariant* body = g_dbus_message_get_body(message);
  const char* sender = g_dbus_message_get_sender(message);
  bool taken = false;
  if (sender && body && g_strcmp0(g_dbus_message_get_interface(message), answerInterface) == 0 &&
      g_strcmp0(g_dbus_message_get_member(message), answerMethod) == 0 &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
    const char* number = nullptr;
    const char* text = nullptr;
    g_variant_get(body, "(&s&s)", &number, &text);
    taken = answers.deliver(sender, number, text);
  }
  if (!(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED)) {
    g_autoptr(GDBusMessage) reply =
        taken ? g_dbus_message_new_method_reply(message)
              : g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.AccessDenied",
                                                "No script waits for this answer");
    g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  }
  g_object_unref(message);
  return nullptr;
}

void dropAnswers(gpointer data) {
  delete static_cast<std::shared_ptr<KWinScripts::Answers>*>(data);
}

// A folder only this user can open, for the script files: in the runtime folder, which lives
// in memory, when this user may write there.
std::optional<std::filesystem::path> privateFolder() {
  std::error_code ignored;
  std::vector<std::filesystem::path> parents;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) parents.emplace_back(runtime);
  parents.push_back(std::filesystem::temp_directory_path(ignored));
  for (const auto& parent : parents) {
    std::string pattern = (parent / "orvel-kwin-XXXXXX").string();
    if (::mkdtemp(pattern.data())) return pattern;
  }
  return std::nullopt;
}

// A method's reply; nothing when the call failed or the deadline passed.
GVariant* call(GDBusConnection* bus, const std::string& owner, const std::string& path,
               const char* interface, const char* method, GVariant* parameters,
               const GVariantType* replyType, KWinScripts::Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return g_dbus_connection_call_sync(bus, owner.c_str(), path.c_str(), interface, method,
                                     parameters, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     static_cast<int>(std::max<long>(1, left.count())), nullptr,
                                     nullptr);
}

}  // namespace

std::variant<std::unique_ptr<KWinScripts>, std::string> KWinScripts::open(
    const std::string& busAddress) {
  auto connected = connectToBus(busAddress);
  if (auto* error = std::get_if<std::string>(&connected)) return *error;
  GDBusConnection* bus = std::get<GDBusConnection*>(connected);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kwinName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
      nullptr, &error);
  auto folder = owner ? privateFolder() : std::nullopt;
  if (!owner || !folder) {
    g_object_unref(bus);
    return owner ? std::string("No private folder for KWin's scripts")
                 : busErrorText("KWin is not on the session bus", error);
  }
  return std::unique_ptr<KWinScripts>(new KWinScripts(bus, std::move(*folder)));
}

KWinScripts::KWinScripts(GDBusConnection* bus, std::filesystem::path folder)
    : bus_(bus), folder_(std::move(folder)), answers_(std::make_shared<Answers>()) {
  filter_ = g_dbus_connection_add_filter(bus_, takeAnswers, new std::shared_ptr<Answers>(answers_),
                                         dropAnswers);
}

KWinScripts::~KWinScripts() {
  g_dbus_connection_remove_filter(bus_, filter_);
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::optional<std::string> KWinScripts::owner(Deadline deadline) {
  g_autoptr(GVariant) reply =
      call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
           "GetNameOwner", g_variant_new("(s)", kwinName), G_VARIANT_TYPE("(s)"), deadline);
  if (!reply) return std::nullopt;
  const char* name = nullptr;
  g_variant_get(reply, "(&s)", &name);
  return name;
}

std::optional<int> KWinScripts::load(const std::string& owner, const std::filesystem::path& file,
                                     const std::string& name, Deadline deadline) {
  g_autoptr(GVariant) reply =
      call(bus_, owner, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
           g_variant_new("(ss)", file.c_str(), name.c_str()), G_VARIANT_TYPE("(i)"), deadline);
  if (!reply) return std::nullopt;
  int id = -1;
  g_variant_get(reply, "(i)", &id);
  if (id < 0) return std::nullopt;
  return id;
}

bool KWinScripts::start(const std::string& owner, int id, Deadline deadline) {
  const std::string paths[] = {"/" + std::to_string(id), "/Scripting/Script" + std::to_string(id)};
  const bool first = underScripting_;
  for (const bool underScripting : {first, !first}) {
    g_autoptr(GVariant) reply = call(bus_, owner, paths[underScripting ? 1 : 0],
                                     "org.kde.kwin.Script", "run", nullptr, nullptr, deadline);
    if (reply) {
      underScripting_ = underScripting;
      return true;
    }
  }
  return false;
}

void KWinScripts::unload(const std::string& owner, const std::string& name, Deadline deadline) {
  g_autoptr(GVariant) unloaded =
      call(bus_, owner, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
           g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), deadline);
  // KWin lets the script go on its next turn, and only then may another take its number.
  while (unloaded && std::chrono::steady_clock::now() < deadline) {
    g_autoptr(GVariant) loaded =
        call(bus_, owner, "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded",
             g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), deadline);
    gboolean still = FALSE;
    if (loaded) g_variant_get(loaded, "(b)", &still);
    if (!loaded || !still) return;
  }
}

std::optional<std::string> KWinScripts::run(const std::string& body) {
  std::lock_guard turn(turn_);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const auto kwin = owner(deadline);
  if (!kwin) return std::nullopt;
  const std::uint64_t number = ++scripts_;
  {
    std::lock_guard lock(answers_->mutex);
    answers_->waiting[number] = {*kwin, std::nullopt};
  }
  // Only digits, dots, colons and dashes in the names that go into the script.
  const std::string numberText = std::to_string(number);
  const std::string prelude = std::string("function answer(text) {\n  callDBus(\"") +
                              g_dbus_connection_get_unique_name(bus_) + "\", \"" + answerPath +
                              "\", \"" + answerInterface + "\", \"" + answerMethod + "\", \"" +
                              numberText + "\", String(text));\n}\n";
  const std::string name = "orvel-" + std::to_string(::getpid()) + "-" + numberText;
  const auto file = folder_ / (name + ".js");
  std::optional<std::string> text;
  if (!replaceFileAtomically(file, prelude + body, 0600)) {
    if (const auto id = load(*kwin, file, name, deadline)) {
      if (start(*kwin, *id, deadline)) {
        std::unique_lock lock(answers_->mutex);
        auto& waiting = answers_->waiting[number];
        answers_->arrived.wait_until(lock, deadline, [&] { return waiting.text.has_value(); });
        text = std::move(waiting.text);
      }
      // A script that never answered is still let go, within a patience of its own.
      unload(*kwin, name, std::max(deadline, std::chrono::steady_clock::now() + patience / 4));
    }
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  std::lock_guard lock(answers_->mutex);
  answers_->waiting.erase(number);
  return text;
}

}  // namespace orvel
