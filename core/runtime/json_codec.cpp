#include "core/runtime/json_codec.hpp"

namespace orvel::json {

namespace {

constexpr int kMaximumDepth = 64;

}  // namespace

JsonError fieldError(std::string_view key, std::string_view problem) {
  std::string text;
  text.reserve(key.size() + problem.size() + 3);
  text.append("\"").append(key).append("\" ").append(problem);
  return JsonError(text);
}

Json parse(ByteView bytes) {
  // The callback sees every nesting level before the value is built, so hostile depth is
  // refused early instead of exhausting the stack of whoever destroys the result.
  const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaximumDepth) throw JsonError("JSON nesting too deep");
    return true;
  };
  try {
    return Json::parse(bytes.begin(), bytes.end(), limitDepth);
  } catch (const Json::exception& e) {
    throw JsonError(std::string("malformed JSON: ") + e.what());
  }
}

Bytes serialize(const Json& value) {
  try {
    return bytesOf(value.dump(-1, ' ', false, Json::error_handler_t::strict));
  } catch (const Json::exception& e) {
    throw JsonError(std::string("cannot encode JSON: ") + e.what());
  }
}

void requireObject(const Json& j) {
  if (!j.is_object()) throw JsonError("expected a JSON object");
}

const Json* find(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool Field<bool>::read(const Json& j, std::string_view key) {
  if (!j.is_boolean()) throw fieldError(key, "is not a boolean");
  return j.get<bool>();
}

Json Field<double>::write(double value) {
  if (!std::isfinite(value)) throw JsonError("a non-finite number cannot be encoded");
  return value;
}

double Field<double>::read(const Json& j, std::string_view key) {
  if (!j.is_number()) throw fieldError(key, "is not a number");
  return j.get<double>();
}

std::string Field<std::string>::read(const Json& j, std::string_view key) {
  if (!j.is_string()) throw fieldError(key, "is not a string");
  return j.get<std::string>();
}

Bytes Field<Bytes>::read(const Json& j, std::string_view key) {
  if (!j.is_string()) throw fieldError(key, "is not a Base64 string");
  auto bytes = base64::decode(j.get_ref<const std::string&>());
  if (!bytes) throw fieldError(key, "is not valid Base64");
  return std::move(*bytes);
}

Uuid Field<Uuid>::read(const Json& j, std::string_view key) {
  if (!j.is_string()) throw fieldError(key, "is not a UUID string");
  auto id = Uuid::parse(j.get_ref<const std::string&>());
  if (!id) throw fieldError(key, "is not a UUID");
  return *id;
}

}  // namespace orvel::json
