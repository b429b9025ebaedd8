// The JSON document model: one Value per JSON value, owning all of its content.
// Numbers keep their source text so that each consumer decides how to read them;
// object members stay in document order, duplicates included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dl::json {

// The seven kinds of value; a boolean is the kind False or True.
enum class ValueType : std::uint8_t {
  Null = 0,
  False = 1,
  True = 2,
  Number = 3,
  String = 4,
  Array = 5,
  Object = 6,
};

struct Member;

// One JSON value. Copying copies the whole tree; moving is cheap.
struct Value {
  ValueType type = ValueType::Null;
  // Set for a String whose text holds an unpaired UTF-16 surrogate (only \u escapes
  // can produce one).
  bool hasLoneSurrogate = false;
  // String: the decoded UTF-16 text. Number: the source text exactly as written
  // ("-1.50e+3"), widened byte by byte. Empty for every other kind.
  std::wstring text;
  // Array elements in document order.
  std::vector<Value> items;
  // Object members in document order; several may share a name.
  std::vector<Member> members;

  friend bool operator==(const Value&, const Value&) = default;
};

// One object member: its name (compared ordinally, case-sensitive) and its value.
struct Member {
  std::wstring name;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

// Overwrites every text of the tree (strings, numbers, member names) with zeros.
void WipeTexts(Value& value) noexcept;

// Returns the value of the LAST member called name, or nullptr when the value is not
// an Object or has no such member. Later duplicates win, as in most JSON readers.
const Value* Find(const Value& object, std::wstring_view name);
Value* Find(Value& object, std::wstring_view name);

// Returns the Number's text as a signed 64-bit integer: only an optional '-' and
// decimal digits that fit exactly ("-0" gives 0). Returns nothing for any other
// kind, for fractions and exponents ("1.0", "1e3") and for values out of range.
std::optional<std::int64_t> AsInteger(const Value& value);

}  // namespace dl::json
