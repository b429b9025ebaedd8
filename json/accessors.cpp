/*
 * Fetches a member of a JSON object for callers that cannot go on without it. The typed functions
 * build on RequireField and then check the value's type, and the references they return point into
 * the holder's document, so they must not outlive it.
 */
#include "json/accessors.h"

#include "core/errors.h"
#include "text/encoding.h"

namespace dl::json {

namespace {

[[noreturn]] void ThrowMustBe(const char* code, std::wstring_view name, const char* what) {
  throw UpdateError(code, "'" + text::Utf16ToUtf8(name) + "' must be " + what);
}

}  // namespace

const Value& RequireField(const char* code, const Value& holder, std::wstring_view name) {
  const Value* value = Find(holder, name);
  // A member whose value is null is present, so it passes here and the typed accessors report it
  // as mistyped.
  if (value == nullptr) {
    throw UpdateError(code, "missing field '" + text::Utf16ToUtf8(name) + "'");
  }
  return *value;
}

std::wstring RequireString(const char* code, const Value& holder, std::wstring_view name) {
  const Value& value = RequireField(code, holder, name);
  // The reader accepts a lone surrogate and only flags it, so the refusal happens here.
  if (value.type() != ValueType::String || value.hasLoneSurrogate()) {
    ThrowMustBe(code, name, "a string");
  }
  return value.text().ToUtf16();
}

std::int64_t RequireInteger(const char* code, const Value& holder, std::wstring_view name) {
  const std::optional<std::int64_t> number = AsInteger(RequireField(code, holder, name));
  // ThrowMustBe never returns, so the dereference below always has a value.
  if (!number) ThrowMustBe(code, name, "an integer");
  return *number;
}

bool RequireBoolean(const char* code, const Value& holder, std::wstring_view name) {
  const Value& value = RequireField(code, holder, name);
  if (value.type() != ValueType::True && value.type() != ValueType::False) {
    ThrowMustBe(code, name, "a boolean");
  }
  return value.type() == ValueType::True;
}

const Value& RequireArray(const char* code, const Value& holder, std::wstring_view name) {
  const Value& value = RequireField(code, holder, name);
  if (value.type() != ValueType::Array) ThrowMustBe(code, name, "an array");
  return value;
}

const Value& RequireObject(const char* code, const Value& holder, std::wstring_view name) {
  const Value& value = RequireField(code, holder, name);
  if (value.type() != ValueType::Object) ThrowMustBe(code, name, "an object");
  return value;
}

}  // namespace dl::json
