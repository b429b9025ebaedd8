// The strict JSON reader. Every document format of the launcher names its own
// options (nesting limit, comments, trailing commas); there is no default set.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/value.h"

namespace dl::json {

struct ParseOptions {
  // An array or object may be opened only at a nesting depth below this value; the
  // document's top value has depth 0. Zero (the value-initialised state) allows no
  // containers at all, so a caller that forgets to set it fails loudly. The reader
  // itself does not recurse, but copying and destroying a Value do, once per level.
  std::int32_t maxDepth = 0;
  // Accept // line comments and /* */ block comments wherever white space may stand.
  bool allowComments = false;
  // Accept one comma before a closing ] or }.
  bool allowTrailingCommas = false;
  // The document holds secrets (tokens, grants): each string is read into a buffer
  // sized for it up front, so no partial copy is left in a buffer given up while it
  // grows, and everything read so far is overwritten with zeros when parsing fails.
  // The caller wipes the value it gets (WipeTexts).
  bool secretTexts = false;
};

// A document that is not valid JSON under the given options. The message reads
// "invalid JSON: " + detail + " at byte " + 0-based byte offset.
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(std::string_view detail, std::size_t position);
};

// Parses one complete document from a contiguous UTF-8 buffer. Throws SyntaxError
// and never returns a partial value. A byte order mark is refused, never skipped.
Value Parse(std::string_view bytes, const ParseOptions& options);

}  // namespace dl::json
