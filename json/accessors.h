// Typed field accessors: each turns a missing or mistyped member into UpdateError
// with the caller's code, so document readers never fall back to a default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace dl::json {

// Returns the value of the member called name (the last one, as Find does).
// Throws UpdateError(code, "missing field '<name>'") when holder is not an Object or
// has no such member. Every accessor below checks presence this way first.
const Value& RequireField(const char* code, const Value& holder, std::wstring_view name);

// Returns the text of a String member; a string holding a lone surrogate is refused.
// Throws UpdateError(code, "'<name>' must be a string").
std::wstring RequireString(const char* code, const Value& holder, std::wstring_view name);

// Returns a Number member that AsInteger accepts.
// Throws UpdateError(code, "'<name>' must be an integer").
std::int64_t RequireInteger(const char* code, const Value& holder, std::wstring_view name);

// Returns a True or False member. Throws UpdateError(code, "'<name>' must be a boolean").
bool RequireBoolean(const char* code, const Value& holder, std::wstring_view name);

// Returns an Array member. Throws UpdateError(code, "'<name>' must be an array").
const Value& RequireArray(const char* code, const Value& holder, std::wstring_view name);

// Returns an Object member. Throws UpdateError(code, "'<name>' must be an object").
const Value& RequireObject(const char* code, const Value& holder, std::wstring_view name);

}  // namespace dl::json
