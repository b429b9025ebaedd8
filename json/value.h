// The JSON document model: one Value per JSON value, all of them stored in the
// Document that Parse returns (json/document.h) and valid as long as it lives.
// Numbers keep their source text so that each consumer decides how to read them;
// object members stay in document order, duplicates included.
//
// Values and members live in their document: they cannot be copied or moved out of
// it, only referred to, and a TextView is a view as its name says. A consumer keeps
// what it needs as its own strings (TextView::ToUtf16).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// A text of a document: a member name, a string's decoded text or a number's source
// text. It is kept as UTF-8, compactly and in the same form however the document
// spelled it (escaped or raw); an unpaired UTF-16 surrogate, which only a \u escape
// can produce, takes the three-byte form UTF-8 would give its code point. The view
// is valid while its document lives.
class TextView {
 public:
  constexpr TextView() noexcept = default;

  // Returns the text as UTF-16, in a string allocated once and never regrown, so a
  // secret read from a document leaves no partial copy in memory given back.
  std::wstring ToUtf16() const;
  // Returns the stored bytes: for a number its source text ("-1.50e+3"); for a
  // string or name its UTF-8 (see above for unpaired surrogates).
  std::string_view bytes() const noexcept { return {data_, size_}; }
  bool empty() const noexcept { return size_ == 0; }

  // Compares with UTF-16 text code unit by code unit (ordinal), without allocating.
  friend bool operator==(TextView text, std::wstring_view utf16) noexcept;
  // Two texts are equal exactly when their UTF-16 forms are, because the stored form
  // does not depend on how the document spelled a character.
  friend bool operator==(TextView a, TextView b) noexcept { return a.bytes() == b.bytes(); }

 private:
  friend class Reader;
  friend class Value;
  constexpr TextView(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

class Member;

// One JSON value inside a Document.
class Value {
 public:
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  ValueType type() const noexcept { return type_; }
  // Set for a String whose text holds an unpaired UTF-16 surrogate (only \u escapes
  // can produce one).
  bool hasLoneSurrogate() const noexcept { return hasLoneSurrogate_; }
  // String: the decoded text. Number: the source text exactly as written
  // ("-1.50e+3"). Empty for every other kind.
  TextView text() const noexcept;
  // Array elements in document order; empty for every other kind.
  std::span<const Value> items() const noexcept;
  // Object members in document order, several possibly sharing a name; empty for
  // every other kind.
  std::span<const Member> members() const noexcept;

 private:
  friend class Reader;
  friend class Member;
  friend class Document;
  constexpr Value() noexcept = default;
  constexpr Value(ValueType type, bool hasLoneSurrogate, std::uint32_t size,
                  const void* data) noexcept
      : type_(type), hasLoneSurrogate_(hasLoneSurrogate), size_(size), data_(data) {}

  ValueType type_ = ValueType::Null;
  bool hasLoneSurrogate_ = false;
  std::uint32_t size_ = 0;      // text bytes, elements or members
  const void* data_ = nullptr;  // the text, the Value array or the Member array
};

// One object member: its name (compared ordinally, case-sensitive) and its value.
class Member {
 public:
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  TextView name() const noexcept { return name_; }
  const Value& value() const noexcept { return value_; }

 private:
  friend class Reader;
  constexpr Member(TextView name, ValueType type, bool hasLoneSurrogate, std::uint32_t size,
                   const void* data) noexcept
      : name_(name), value_(type, hasLoneSurrogate, size, data) {}

  TextView name_;
  Value value_;
};

inline TextView Value::text() const noexcept {
  if (type_ != ValueType::String && type_ != ValueType::Number) return {};
  return TextView(static_cast<const char*>(data_), size_);
}

inline std::span<const Value> Value::items() const noexcept {
  if (type_ != ValueType::Array) return {};
  return {static_cast<const Value*>(data_), size_};
}

inline std::span<const Member> Value::members() const noexcept {
  if (type_ != ValueType::Object) return {};
  return {static_cast<const Member*>(data_), size_};
}

// Returns whether two values are alike in kind, text, lone-surrogate flag and,
// recursively, elements and members (names, order and duplicates included).
bool operator==(const Value& a, const Value& b) noexcept;

// Returns the value of the LAST member called name, or nullptr when the value is not
// an Object or has no such member. Later duplicates win, as in most JSON readers.
const Value* Find(const Value& object, std::wstring_view name) noexcept;

// Returns the Number's text as a signed 64-bit integer: only an optional '-' and
// decimal digits that fit exactly ("-0" gives 0). Returns nothing for any other
// kind, for fractions and exponents ("1.0", "1e3") and for values out of range.
std::optional<std::int64_t> AsInteger(const Value& value) noexcept;

}  // namespace dl::json
