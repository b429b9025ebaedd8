// A parsed JSON document: the owner of all of its values and texts.
#pragma once

#include "json/arena.h"
#include "json/value.h"

namespace dl::json {

// Owns the memory of every Value, Member and TextView of one document; they are
// valid while it lives and all go away with it in one step. It can be moved (the
// values stay where they are) but not copied. A document read with
// ParseOptions::secretTexts overwrites all of its memory with zeros when it goes.
class Document {
 public:
  // An empty document whose root is Null, for a variable assigned a parse result
  // later.
  Document() noexcept = default;
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() = default;

  // Returns the document's top value. Not callable on a temporary document, whose
  // values would be gone at the end of the statement.
  const Value& root() const& noexcept { return *root_; }
  const Value& root() const&& = delete;

 private:
  friend class Reader;
  static const Value kNullRoot;

  Arena arena_;
  const Value* root_ = &kNullRoot;
};

}  // namespace dl::json
