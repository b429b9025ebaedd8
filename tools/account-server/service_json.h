// The small JSON helpers of the dev account server's answers and request bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth_service.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "text/encoding.h"

namespace dl::devserver {

// Builds one compact JSON object.
class JsonObject {
 public:
  // The value is escaped on its way into the text, but Name writes the member name as it is, so
  // names must need no escaping.
  JsonObject& String(std::string_view name, std::string_view utf8) {
    Name(name);
    text_ += '"';
    json::EscapeUtf8(text::Utf8ToUtf16(utf8).text, text_);
    text_ += '"';
    return *this;
  }
  JsonObject& Integer(std::string_view name, std::int64_t value) {
    Name(name);
    text_ += std::to_string(value);
    return *this;
  }
  JsonObject& Boolean(std::string_view name, bool value) {
    Name(name);
    text_ += value ? "true" : "false";
    return *this;
  }
  // Adds a value that is already JSON text.
  JsonObject& Raw(std::string_view name, std::string_view json) {
    // The text is not checked: a fragment that is not one complete JSON value breaks the whole
    // object.
    Name(name);
    text_ += json;
    return *this;
  }
  // Adds the brace to a copy, so text_ stays open and can take more members afterwards. Without
  // members the result is {}.
  std::string Finish() const { return text_ + "}"; }

 private:
  void Name(std::string_view name) {
    // The text starts as a lone brace, so a size above 1 means a member is already there and a
    // comma is due: {"a":1 is followed by ,"b":true.
    text_ += text_.size() > 1 ? ",\"" : "\"";
    text_ += name;
    text_ += "\":";
  }
  std::string text_ = "{";
};

inline ApiReply Reply(int status, JsonObject body, std::string note) {
  ApiReply reply;
  reply.status = status;
  reply.body = body.Finish();
  reply.note = std::move(note);
  return reply;
}

inline ApiReply Error(int status, const std::string& code, std::string note = {}) {
  // The client gets only the code; the extra words go into the reply's note. Code "X" with note
  // "late" gives the note "X late".
  return Reply(status, JsonObject().String("code", code), note.empty() ? code : code + " " + note);
}

inline std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// A request body read strictly; nothing when it is not an object.
inline std::optional<json::Document> ParseBody(const std::string& body) {
  try {
    json::Document document = json::Parse(body, json::ParseOptions{8, false, false});
    // A root of another type falls through to the same empty result as a syntax error, so callers
    // have one failure to handle.
    if (document.root().type() == json::ValueType::Object) return document;
  } catch (const json::SyntaxError&) {
  }
  return std::nullopt;
}

inline std::optional<std::string> StringMember(const json::Value& root, const wchar_t* name) {
  const json::Value* value = json::Find(root, name);
  // A missing member, one of another type and text with a lone surrogate all count as absent.
  if (value == nullptr || value->type() != json::ValueType::String || value->hasLoneSurrogate()) {
    return std::nullopt;
  }
  return std::string(value->text().bytes());  // UTF-8 already: no lone surrogate
}

}  // namespace dl::devserver
