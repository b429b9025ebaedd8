#include "json/value.h"

#include "core/wipe.h"

#include <limits>

namespace dl::json {

const Value* Find(const Value& object, std::wstring_view name) {
  if (object.type != ValueType::Object) return nullptr;
  // From the end: the last of several members with one name is the one that counts.
  for (auto member = object.members.rbegin(); member != object.members.rend(); ++member) {
    if (member->name == name) return &member->value;
  }
  return nullptr;
}

Value* Find(Value& object, std::wstring_view name) {
  return const_cast<Value*>(Find(static_cast<const Value&>(object), name));
}

std::optional<std::int64_t> AsInteger(const Value& value) {
  if (value.type != ValueType::Number) return std::nullopt;
  std::wstring_view digits = value.text;
  const bool negative = !digits.empty() && digits.front() == L'-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;

  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  const std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
  std::uint64_t magnitude = 0;
  for (const wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;  // also '.', 'e' and 'E'
    const auto digit = static_cast<std::uint64_t>(c - L'0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  if (magnitude == limit) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

void WipeTexts(Value& value) noexcept {
  Wipe(value.text);
  for (Value& item : value.items) WipeTexts(item);
  for (Member& member : value.members) {
    Wipe(member.name);
    WipeTexts(member.value);
  }
}

}  // namespace dl::json
