// The strict JSON reader. Every document format of the launcher names its own
// options (nesting limit, comments, trailing commas); there is no default set.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/document.h"

namespace dl::json {

struct ParseOptions {
  // An array or object may be opened only at a nesting depth below this value; the
  // document's top value has depth 0. Zero (the value-initialised state) allows no
  // containers at all, so a caller that forgets to set it fails loudly. The reader
  // itself does not recurse; comparing two values does, once per level.
  std::int32_t maxDepth = 0;
  // Accept // line comments and /* */ block comments wherever white space may stand.
  bool allowComments = false;
  // Accept one comma before a closing ] or }.
  bool allowTrailingCommas = false;
  // The document holds secrets (tokens, grants): the Document overwrites all of its
  // memory with zeros when it goes, and so does a parse that fails. Texts a caller
  // takes out of it (TextView::ToUtf16) are the caller's to wipe.
  bool secretTexts = false;
};

// A document that is not valid JSON under the given options. The message reads
// "invalid JSON: " + detail + " at byte " + 0-based byte offset.
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(std::string_view detail, std::size_t position);
};

// Parses one complete document from a contiguous UTF-8 buffer into a Document that
// owns every value (the buffer is not needed afterwards). Throws SyntaxError and
// never returns a partial value. A byte order mark is refused, never skipped. Texts
// and containers are counted in 32 bits: a buffer of 4 GiB or more is refused with
// std::length_error (every caller bounds its documents far below that).
Document Parse(std::string_view bytes, const ParseOptions& options);

}  // namespace dl::json
