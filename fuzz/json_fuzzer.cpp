// Feeds arbitrary bytes to the JSON reader under each family of options the launcher
// uses. A document that parses must survive a round trip: written back as JSON text
// it parses to an equal tree, and what the Writer can express of it parses again.
// Every text must read the same through its UTF-16 form and its comparisons.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "json/accessors.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/encoding.h"

namespace {

using dl::json::Document;
using dl::json::Value;
using dl::json::ValueType;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Writes any tree as compact JSON text, so that strict re-reading must give it back.
void WriteCompact(const Value& value, std::string& out) {
  switch (value.type()) {
    case ValueType::Null:
      out += "null";
      return;
    case ValueType::False:
      out += "false";
      return;
    case ValueType::True:
      out += "true";
      return;
    case ValueType::Number:
      out += value.text().bytes();
      return;
    case ValueType::String:
      out += '"';
      dl::json::EscapeUtf8(value.text().ToUtf16(), out);
      out += '"';
      return;
    case ValueType::Array:
      out += '[';
      for (std::size_t i = 0; i < value.items().size(); ++i) {
        if (i) out += ',';
        WriteCompact(value.items()[i], out);
      }
      out += ']';
      return;
    case ValueType::Object:
      out += '{';
      for (std::size_t i = 0; i < value.members().size(); ++i) {
        if (i) out += ',';
        out += '"';
        dl::json::EscapeAscii(value.members()[i].name().ToUtf16(), out);
        out += "\":";
        WriteCompact(value.members()[i].value(), out);
      }
      out += '}';
      return;
  }
}

// Writes the part of an object that the Writer can express: strings, integers,
// booleans and arrays of objects.
void WriteWithWriter(const Value& object, dl::json::Writer& writer) {
  writer.BeginObject();
  for (const dl::json::Member& member : object.members()) {
    const Value& value = member.value();
    const std::wstring name = member.name().ToUtf16();
    if (value.type() == ValueType::String) {
      writer.WriteString(name, value.text().ToUtf16());
    } else if (value.type() == ValueType::True || value.type() == ValueType::False) {
      writer.WriteBoolean(name, value.type() == ValueType::True);
    } else if (const auto number = dl::json::AsInteger(value)) {
      writer.WriteInteger(name, *number);
    } else if (value.type() == ValueType::Array) {
      writer.BeginArray(name);
      for (const Value& item : value.items()) {
        if (item.type() == ValueType::Object) WriteWithWriter(item, writer);
      }
      writer.EndArray();
    }
  }
  writer.EndObject();
}

// Checks what holds for every tree the reader returns.
// Checks that a text equals its own UTF-16 form and differs from a longer or changed
// one.
void CheckText(dl::json::TextView text) {
  const std::wstring utf16 = text.ToUtf16();
  Check(text == utf16);
  Check(!(text == utf16 + L"x"));
  if (!utf16.empty()) {
    std::wstring changed = utf16;
    changed.back() = static_cast<wchar_t>(changed.back() ^ 1);
    Check(!(text == changed));
    Check(!(text == std::wstring_view(utf16).substr(0, utf16.size() - 1)));
  }
}

void CheckTree(const Value& value) {
  if (value.type() == ValueType::Number) {
    Check(!value.text().empty());
    if (const auto number = dl::json::AsInteger(value)) {
      // Integers have no leading zeros in JSON, so the text reads back exactly
      // (apart from "-0").
      const std::string digits = std::to_string(*number);
      Check(value.text().bytes() == digits || value.text().bytes() == "-0");
    }
  }
  if (value.type() == ValueType::String) {
    CheckText(value.text());
    Check(value.hasLoneSurrogate() == dl::text::HasLoneSurrogate(value.text().ToUtf16()));
  } else {
    Check(!value.hasLoneSurrogate());
  }
  for (const Value& item : value.items()) CheckTree(item);
  for (const dl::json::Member& member : value.members()) {
    CheckText(member.name());
    const std::wstring name = member.name().ToUtf16();
    Check(!dl::text::HasLoneSurrogate(name));
    // Every accessor either answers or throws UpdateError; none may crash.
    try {
      dl::json::RequireString("FUZZ", value, name);
    } catch (const dl::UpdateError&) {
    }
    try {
      dl::json::RequireInteger("FUZZ", value, name);
    } catch (const dl::UpdateError&) {
    }
    Check(dl::json::Find(value, name) != nullptr);
    CheckTree(member.value());
  }
}

void RoundTrip(const Value& value, int maxDepth) {
  std::string text;
  WriteCompact(value, text);
  const Document again = dl::json::Parse(text, {maxDepth, false, false});
  Check(again.root() == value);

  if (value.type() == ValueType::Object) {
    dl::json::Writer writer;
    WriteWithWriter(value, writer);
    const std::string document = writer.Finish();
    for (const char byte : document) Check(static_cast<unsigned char>(byte) < 0x80);
    dl::json::Parse(document, {maxDepth, false, false});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static constexpr dl::json::ParseOptions kOptionSets[] = {
      {4, false, false},  // envelopes, news, server status
      {8, false, false},  // manifests, account API
      {64, true, true},   // launcher.json
      {0, true, false},   // scalars only
  };
  for (const dl::json::ParseOptions& options : kOptionSets) {
    Document document;
    try {
      document = dl::json::Parse(bytes, options);
    } catch (const dl::json::SyntaxError& e) {
      Check(std::strncmp(e.what(), "invalid JSON: ", 14) == 0);
      continue;
    }
    CheckTree(document.root());
    RoundTrip(document.root(), options.maxDepth);
  }
  return 0;
}
