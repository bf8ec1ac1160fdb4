#include "apps/client/input_script.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/input/key_map.hpp"
#include "core/input/mouse_buttons.hpp"

namespace orvel {

namespace {

using Action = RemoteInput::Action;

// Bits of RemoteInput::modifiers, laid out like the Mac's event-flag word.
constexpr std::uint64_t kShift = 0x20000;
struct Modifier {
  std::string_view name;
  std::uint64_t flag;
};
constexpr Modifier kModifiers[] = {
    {"capslock", 0x10000}, {"shift", kShift},   {"control", 0x40000},
    {"ctrl", 0x40000},     {"option", 0x80000}, {"alt", 0x80000},
    {"command", 0x100000}, {"cmd", 0x100000},   {"fn", 0x800000},
};
constexpr const char* kModifierNames = "shift, control, option, command, capslock or fn";

constexpr std::string_view kButtons[] = {"left", "right", "middle"};  // index = button number
constexpr double kLargestScroll = 10'000;  // pixels; the host clamps there anyway
constexpr int kLargestKey = 127;

// The USB HID usage that types c on a US keyboard, and whether it needs Shift.
struct Typed {
  int usage;
  bool shift;
};
std::optional<Typed> usageFor(char c) {
  // Usages 44-49 and 51-56, unshifted then shifted; 50 is a key US keyboards lack.
  constexpr std::string_view plainFrom44 = " -=[]\\";
  constexpr std::string_view shiftedFrom45 = "_+{}|";
  constexpr std::string_view plainFrom51 = ";'`,./";
  constexpr std::string_view shiftedFrom51 = ":\"~<>?";
  constexpr std::string_view shiftedDigits = "!@#$%^&*()";  // over 1-9, 0: usages 30-39
  if (c >= 'a' && c <= 'z') return Typed{4 + (c - 'a'), false};
  if (c >= 'A' && c <= 'Z') return Typed{4 + (c - 'A'), true};
  if (c >= '1' && c <= '9') return Typed{30 + (c - '1'), false};
  if (c == '0') return Typed{39, false};
  if (auto at = shiftedDigits.find(c); at != std::string_view::npos)
    return Typed{30 + static_cast<int>(at), true};
  if (auto at = plainFrom44.find(c); at != std::string_view::npos)
    return Typed{44 + static_cast<int>(at), false};
  if (auto at = shiftedFrom45.find(c); at != std::string_view::npos)
    return Typed{45 + static_cast<int>(at), true};
  if (auto at = plainFrom51.find(c); at != std::string_view::npos)
    return Typed{51 + static_cast<int>(at), false};
  if (auto at = shiftedFrom51.find(c); at != std::string_view::npos)
    return Typed{51 + static_cast<int>(at), true};
  return std::nullopt;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t at = 0;
  while (true) {
    at = text.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return result;
    const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
    result.push_back(text.substr(at, end - at));
    at = end;
  }
}

std::string inQuotes(std::string_view word) {
  return "\"" + std::string(word) + "\"";
}

std::optional<double> number(std::string_view word) {
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<std::int64_t> integer(std::string_view word) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// Reads one line at a time, keeping what the lines before it left: the pointer position and the
// buttons held.
class Parser {
 public:
  void line(std::string_view text) {
    const auto all = words(text);
    if (all.empty() || all[0].front() == '#') return;
    const std::string_view command = all[0];
    if (command == "type") return type(text);
    // Anything after a "#" is a comment.
    std::vector<std::string_view> args;
    for (std::size_t i = 1; i < all.size() && all[i].front() != '#'; ++i) {
      const std::size_t hash = all[i].find('#');
      args.push_back(all[i].substr(0, hash));
      if (hash != std::string_view::npos) break;
    }
    if (command == "move") return move(args);
    if (command == "down" || command == "up" || command == "click") return button(command, args);
    if (command == "scroll") return scroll(args);
    if (command == "key") return key(args);
    if (command == "wait") return wait(args);
    if (command == "release") return release(args);
    throw problem("unknown command " + inQuotes(command) +
                  " (move, down, up, click, scroll, key, type, wait or release)");
  }

  std::vector<InputStep> steps;

 private:
  static std::runtime_error problem(const std::string& text) { return std::runtime_error(text); }

  void send(Action action, double x, double y, std::int64_t button, std::uint16_t key,
            std::uint64_t modifiers) {
    steps.emplace_back(RemoteInput(action, x, y, button, key, modifiers));
  }

  static std::uint64_t modifiers(const std::vector<std::string_view>& args, std::size_t from) {
    std::uint64_t flags = 0;
    for (std::size_t i = from; i < args.size(); ++i) {
      const auto* found = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                                       [&](const Modifier& m) { return m.name == args[i]; });
      if (found == std::end(kModifiers))
        throw problem("unknown modifier " + inQuotes(args[i]) + " (" + kModifierNames + ")");
      flags |= found->flag;
    }
    return flags;
  }

  // X and Y at args[from] and args[from + 1]; they become the pointer position.
  void position(const std::vector<std::string_view>& args, std::size_t from) {
    const auto x = number(args[from]);
    const auto y = number(args[from + 1]);
    if (!x || !y || *x < 0 || *x > 1 || *y < 0 || *y > 1)
      throw problem("X and Y are fractions of the picture from 0 to 1, not " +
                    inQuotes(args[from]) + " " + inQuotes(args[from + 1]));
    x_ = *x;
    y_ = *y;
  }

  void move(const std::vector<std::string_view>& args) {
    if (args.size() < 2) throw problem("move needs X and Y");
    position(args, 0);
    const auto held = buttons_.held();
    send(Action::move, x_, y_, held.empty() ? 0 : *held.begin(), 0, modifiers(args, 2));
  }

  void button(std::string_view command, const std::vector<std::string_view>& args) {
    if (args.empty()) throw problem(std::string(command) + " needs a button (left, right, middle)");
    const auto* found = std::find(std::begin(kButtons), std::end(kButtons), args[0]);
    if (found == std::end(kButtons))
      throw problem("unknown button " + inQuotes(args[0]) + " (left, right or middle)");
    const int index = static_cast<int>(found - std::begin(kButtons));
    std::size_t rest = 1;
    if (args.size() >= 2 && number(args[1])) {
      if (args.size() < 3) throw problem(std::string(command) + " needs both X and Y");
      position(args, 1);
      rest = 3;
    }
    const std::uint64_t flags = modifiers(args, rest);
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (command != "up") {
      const auto changes = buttons_.update(mask_ | bit);
      if (changes.down.empty())
        throw problem("the " + std::string(args[0]) + " button is already down");
      mask_ |= bit;
      for (int b : changes.down) send(Action::down, x_, y_, b, 0, flags);
    }
    if (command != "down") {
      if (!(mask_ & bit)) throw problem("the " + std::string(args[0]) + " button is not down");
      mask_ &= ~bit;
      for (int b : buttons_.update(mask_).up) send(Action::up, x_, y_, b, 0, flags);
    }
  }

  void scroll(const std::vector<std::string_view>& args) {
    if (args.size() < 2) throw problem("scroll needs DX and DY");
    const auto dx = number(args[0]);
    const auto dy = number(args[1]);
    if (!dx || !dy || std::fabs(*dx) > kLargestScroll || std::fabs(*dy) > kLargestScroll)
      throw problem("DX and DY are pixels from -10000 to 10000, not " + inQuotes(args[0]) + " " +
                    inQuotes(args[1]));
    send(Action::scroll, *dx, *dy, 0, 0, modifiers(args, 2));
  }

  void key(const std::vector<std::string_view>& args) {
    if (args.size() < 2) throw problem("key needs a key code and down, up or press");
    const auto code = integer(args[0]);
    if (!code || *code < 0 || *code > kLargestKey)
      throw problem("key codes are Mac virtual key codes from 0 to 127, not " + inQuotes(args[0]));
    const auto which = args[1];
    if (which != "down" && which != "up" && which != "press")
      throw problem("key " + std::string(args[0]) + " needs down, up or press, not " +
                    inQuotes(which));
    const std::uint64_t flags = modifiers(args, 2);
    const auto mac = static_cast<std::uint16_t>(*code);
    if (which != "up") send(Action::keyDown, 0, 0, 0, mac, flags);
    if (which != "down") send(Action::keyUp, 0, 0, 0, mac, flags);
  }

  void type(std::string_view line) {
    // The text is everything after "type" and one blank, kept exactly.
    const std::size_t start = line.find("type") + 4;
    const std::string_view text = start < line.size() ? line.substr(start + 1) : "";
    if (text.empty()) throw problem("type needs text");
    for (const char c : text) {
      const auto typed = usageFor(c);
      if (!typed) {
        const bool printable = static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
        throw problem("cannot type " +
                      (printable && static_cast<unsigned char>(c) < 0x80
                           ? inQuotes(std::string(1, c))
                           : std::string("a character outside printable ASCII")) +
                      "; use key CODE press for other keys");
      }
      const std::uint16_t mac = KeyMap::hidToMac().at(typed->usage);
      const std::uint64_t flags = typed->shift ? kShift : 0;
      send(Action::keyDown, 0, 0, 0, mac, flags);
      send(Action::keyUp, 0, 0, 0, mac, flags);
    }
  }

  void wait(const std::vector<std::string_view>& args) {
    const auto milliseconds = args.size() == 1 ? integer(args[0]) : std::nullopt;
    if (!milliseconds || *milliseconds < 0 || *milliseconds > InputScript::longestWait.count())
      throw problem("wait needs one number of milliseconds from 0 to 600000");
    steps.emplace_back(std::chrono::milliseconds(*milliseconds));
  }

  void release(const std::vector<std::string_view>& args) {
    if (!args.empty()) throw problem("release takes nothing, not " + inQuotes(args[0]));
    send(Action::releaseAll, 0, 0, 0, 0, 0);
    buttons_.release();
    mask_ = 0;
  }

  double x_ = 0.5;
  double y_ = 0.5;
  MouseButtons buttons_;
  std::uint64_t mask_ = 0;
};

}  // namespace

InputScriptError::InputScriptError(int line, const std::string& problem)
    : std::runtime_error("line " + std::to_string(line) + ": " + problem), line_(line) {}

InputScript InputScript::parse(std::string_view text) {
  Parser parser;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    try {
      parser.line(line);
    } catch (const std::runtime_error& error) {
      throw InputScriptError(number, error.what());
    }
  }
  return InputScript{std::move(parser.steps)};
}

InputScript InputScript::load(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the input script " + path.string());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parse(text);
}

}  // namespace orvel
