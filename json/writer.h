// Writes the launcher's own JSON documents: two-space indentation, LF line ends, no
// final line feed and ASCII only, so the files read the same in any editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dl::json {

// Builds one document in memory. The root is an object; arrays hold objects.
// Calls that would produce an invalid document (a member outside an object, an
// element that is not in an array, a close that does not match, a second root,
// Finish with containers still open) throw std::logic_error.
class Writer {
 public:
  // Opens an object as the root or as the next element of the open array.
  void BeginObject();
  // Opens an array as the member key of the open object.
  void BeginArray(std::wstring_view key);
  // Each writes one member of the open object.
  void WriteString(std::wstring_view key, std::wstring_view text);
  void WriteInteger(std::wstring_view key, std::int64_t value);
  void WriteBoolean(std::wstring_view key, bool value);
  // Each closes the innermost container, which must be of that kind.
  void EndArray();
  void EndObject();
  // Returns the finished document (ending with the root's closing brace) and leaves
  // the writer empty for the next document.
  std::string Finish();

 private:
  struct OpenContainer {
    bool isObject;
    bool isEmpty;
  };

  void BeginElement();
  void BeginMember(std::wstring_view key);
  void Indent(std::size_t depth);
  void Close(bool isObject);

  std::string out_;
  std::vector<OpenContainer> open_;
};

// Append the body of a JSON string (without quotation marks) to out. EscapeAscii
// writes ASCII only and escapes the quotation mark and & ' + < > as \u00XX so that
// the text is safe inside HTML or a command line; EscapeUtf8 writes non-ASCII text
// as UTF-8 and the quotation mark as \". Both escape controls, 0x7F and unpaired
// surrogates as \uXXXX with upper-case hexadecimal digits.
void EscapeAscii(std::wstring_view text, std::string& out);
void EscapeUtf8(std::wstring_view text, std::string& out);

}  // namespace dl::json
