#pragma once
// JSON records on the wire: compact UTF-8 objects whose keys are field names, optional fields
// left out when absent, unknown keys ignored, byte buffers as strict Base64, UUIDs as text.
// Every decoding or encoding problem throws JsonError with a readable reason.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/base64.hpp"
#include "core/runtime/bytes.hpp"
#include "core/runtime/uuid.hpp"

namespace orvel {

using Json = nlohmann::json;

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json {

// Parses one JSON document from UTF-8 bytes; nesting deeper than 64 levels is refused.
Json parse(ByteView bytes);
// Compact UTF-8 text of value.
Bytes serialize(const Json& value);

// How one field type maps to and from JSON. Records provide toJson()/fromJson(const Json&).
template <class T>
struct Field;

// The error for a field that is present but unusable: "\"key\" <problem>".
JsonError fieldError(std::string_view key, std::string_view problem);

template <class T>
concept JsonRecord = requires(const T& value, const Json& j) {
  { value.toJson() } -> std::convertible_to<Json>;
  { T::fromJson(j) } -> std::convertible_to<T>;
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct Field<T> {
  static Json write(T value) { return value; }
  static T read(const Json& j, std::string_view key) {
    if (j.is_number_unsigned()) {
      const auto v = j.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
    } else if (j.is_number_integer()) {
      const auto v = j.get<std::int64_t>();
      if (std::in_range<T>(v)) return static_cast<T>(v);
    }
    throw fieldError(key, "is not an integer in range");
  }
};

template <>
struct Field<bool> {
  static Json write(bool value) { return value; }
  static bool read(const Json& j, std::string_view key);
};

template <>
struct Field<double> {
  static Json write(double value);  // throws for NaN and infinities
  static double read(const Json& j, std::string_view key);
};

template <>
struct Field<std::string> {
  static Json write(const std::string& value) { return value; }
  static std::string read(const Json& j, std::string_view key);
};

template <>
struct Field<Bytes> {
  static Json write(const Bytes& value) { return base64::encode(value); }
  static Bytes read(const Json& j, std::string_view key);
};

template <>
struct Field<Uuid> {
  static Json write(const Uuid& value) { return value.text(); }
  static Uuid read(const Json& j, std::string_view key);
};

template <JsonRecord T>
struct Field<T> {
  static Json write(const T& value) { return value.toJson(); }
  static T read(const Json& j, std::string_view key) {
    if (!j.is_object()) throw fieldError(key, "is not an object");
    return T::fromJson(j);
  }
};

void requireObject(const Json& j);
const Json* find(const Json& object, std::string_view key);

template <class T>
T required(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value) throw fieldError(key, "is missing");
  return Field<T>::read(*value, key);
}

// A missing key (or null) gives no value; a present key of the wrong type is an error.
template <class T>
std::optional<T> optional(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (!value || value->is_null()) return std::nullopt;
  return Field<T>::read(*value, key);
}

template <class T>
void put(Json& object, const char* key, const T& value) {
  object[key] = Field<T>::write(value);
}

template <class T>
void put(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = Field<T>::write(*value);
}

// Whole payloads: one record, or an array of records.
template <JsonRecord T>
Bytes encode(const T& value) {
  return serialize(value.toJson());
}

template <JsonRecord T>
Bytes encode(const std::vector<T>& values) {
  Json array = Json::array();
  for (const auto& v : values) array.push_back(v.toJson());
  return serialize(array);
}

template <JsonRecord T>
T decode(ByteView bytes) {
  const Json j = parse(bytes);
  requireObject(j);
  return T::fromJson(j);
}

template <JsonRecord T>
std::vector<T> decodeArray(ByteView bytes) {
  const Json j = parse(bytes);
  if (!j.is_array()) throw JsonError("expected a JSON array");
  std::vector<T> out;
  out.reserve(j.size());
  for (const auto& element : j) {
    requireObject(element);
    out.push_back(T::fromJson(element));
  }
  return out;
}

}  // namespace json
}  // namespace orvel
