#include "json/reader.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "core/wipe.h"
#include "text/encoding.h"

namespace dl::json {

SyntaxError::SyntaxError(std::string_view detail, std::size_t position)
    : std::runtime_error("invalid JSON: " + std::string(detail) + " at byte " +
                         std::to_string(position)) {}

namespace {

enum ByteClass : std::uint8_t {
  kSpace = 1,       // TAB, LF, CR, SPACE: nothing else is white space in JSON
  kPlainAscii = 2,  // may stand in a string as it is: 0x20-0x7F except " and backslash
  kDigit = 4,
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  classes['\t'] = classes['\n'] = classes['\r'] = classes[' '] = kSpace;
  for (int c = 0x20; c < 0x80; ++c) {
    if (c != '"' && c != '\\') classes[c] |= kPlainAscii;
  }
  for (int c = '0'; c <= '9'; ++c) classes[c] |= kDigit;
  return classes;
}

constexpr std::array<std::uint8_t, 256> kByteClasses = MakeByteClasses();

bool Is(char c, ByteClass byteClass) {
  return (kByteClasses[static_cast<unsigned char>(c)] & byteClass) != 0;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends bytes that are known to be ASCII, one code unit per byte.
void AppendAscii(const char* first, const char* last, std::wstring& out) {
  const std::size_t old = out.size();
  out.resize(old + static_cast<std::size_t>(last - first));
  wchar_t* target = out.data() + old;
  for (; first != last; ++first) *target++ = static_cast<unsigned char>(*first);
}

// One pass over the buffer. Arrays and objects are handled with an explicit stack
// instead of recursion: the finished children of every open container wait in
// scratch vectors and move into an exactly sized vector when the container closes,
// which saves the repeated regrowth of building each container in place.
class Reader {
 public:
  Reader(std::string_view bytes, const ParseOptions& options)
      : begin_(bytes.data()), p_(begin_), end_(begin_ + bytes.size()), options_(options) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // After a failure the scratch holds everything read so far.
  ~Reader() {
    if (!options_.secretTexts) return;
    WipeTexts(root_);
    for (Value& item : items_) WipeTexts(item);
    for (Member& member : members_) {
      Wipe(member.name);
      WipeTexts(member.value);
    }
  }

  Value ParseDocument() {
    if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
      Fail("byte order mark", begin_);
    }
    SkipSpace();
    Value root = ParseValue();
    SkipSpace();
    if (p_ != end_) {
      if (options_.secretTexts) WipeTexts(root);
      Fail("data after the document", p_);
    }
    return root;
  }

 private:
  // Where a value is read to: the document's root, the value of a member waiting in
  // members_, or an element in items_. Indices, not pointers: the vectors grow.
  enum class SlotKind : std::uint8_t { Root, Member, Item };
  struct Slot {
    SlotKind kind;
    std::size_t index;
  };

  struct Frame {
    bool isObject;
    std::size_t firstChild;  // index into items_ or members_
    Slot container;          // where the container itself is stored
  };

  [[noreturn]] void Fail(const char* detail, const char* at) const {
    throw SyntaxError(detail, static_cast<std::size_t>(at - begin_));
  }

  bool At(char c) const { return p_ != end_ && *p_ == c; }

  void SkipSpace() {
    for (;;) {
      while (p_ != end_ && Is(*p_, kSpace)) ++p_;
      if (!options_.allowComments || end_ - p_ < 2 || p_[0] != '/') return;
      if (p_[1] == '/') {
        const void* lineFeed = std::memchr(p_ + 2, '\n', static_cast<std::size_t>(end_ - p_ - 2));
        p_ = lineFeed ? static_cast<const char*>(lineFeed) : end_;
      } else if (p_[1] == '*') {
        const std::string_view rest(p_ + 2, static_cast<std::size_t>(end_ - p_ - 2));
        const std::size_t close = rest.find("*/");
        if (close == std::string_view::npos) Fail("unterminated comment", end_);
        p_ = rest.data() + close + 2;
      } else {
        return;  // a lone '/' is left for the caller to reject
      }
    }
  }

  Value& SlotValue(Slot slot) {
    switch (slot.kind) {
      case SlotKind::Member:
        return members_[slot.index].value;
      case SlotKind::Item:
        return items_[slot.index];
      case SlotKind::Root:
        break;
    }
    return root_;
  }

  // Parses the value at p_ (white space already skipped) with all of its children.
  // Every value is read straight into the scratch slot that holds it until its
  // container closes, so it moves once, into that container, and no more.
  Value ParseValue() {
    Slot slot{SlotKind::Root, 0};
    for (;;) {
      if (!ReadValueStart(slot)) continue;  // a container opened: slot is its first child's
      // A value is finished; each container that closes is a finished value of its own
      // parent.
      for (;;) {
        if (frames_.empty()) return std::move(root_);
        if (!NextInOpenContainer(slot)) break;
      }
    }
  }

  // Reads a scalar or an empty container into slot and returns true, or opens a
  // container whose first child follows, points slot at that child and returns false.
  bool ReadValueStart(Slot& slot) {
    if (p_ == end_) Fail("unexpected end", p_);
    switch (*p_) {
      case '"': {
        Value& value = SlotValue(slot);
        value.type = ValueType::String;
        value.hasLoneSurrogate = ReadString(value.text);
        return true;
      }
      case '[':
        return OpenArray(slot);
      case '{':
        return OpenObject(slot);
      case 't':
        ReadLiteral("true");
        SlotValue(slot).type = ValueType::True;
        return true;
      case 'f':
        ReadLiteral("false");
        SlotValue(slot).type = ValueType::False;
        return true;
      case 'n':
        ReadLiteral("null");
        SlotValue(slot).type = ValueType::Null;
        return true;
      default:
        ReadNumber(SlotValue(slot));
        return true;
    }
  }

  void CheckDepth() const {
    if (static_cast<std::int64_t>(frames_.size()) >= options_.maxDepth) {
      Fail("nesting too deep", p_);
    }
  }

  bool OpenArray(Slot& slot) {
    CheckDepth();
    ++p_;
    SkipSpace();
    if (At(']')) {
      ++p_;
      SlotValue(slot).type = ValueType::Array;
      return true;
    }
    frames_.push_back({false, items_.size(), slot});
    slot = NewItem();
    return false;
  }

  bool OpenObject(Slot& slot) {
    CheckDepth();
    ++p_;
    SkipSpace();
    if (At('}')) {
      ++p_;
      SlotValue(slot).type = ValueType::Object;
      return true;
    }
    frames_.push_back({true, members_.size(), slot});
    slot = ReadMemberHead();
    return false;
  }

  Slot NewItem() {
    items_.emplace_back();
    return {SlotKind::Item, items_.size() - 1};
  }

  // Reads a member name and its colon; the member waits in members_ for its value,
  // whose slot is returned.
  Slot ReadMemberHead() {
    if (!At('"')) Fail("expected property name", p_);
    Member& member = members_.emplace_back();
    if (ReadString(member.name)) Fail("lone surrogate in a property name", p_);
    SkipSpace();
    if (!At(':')) Fail("expected :", p_);
    ++p_;
    SkipSpace();
    return {SlotKind::Member, members_.size() - 1};
  }

  // Moves on after a finished child of the innermost container. Returns false when
  // another child follows (p_ at its start, slot pointing at it), or true when the
  // container closed, in which case it is the finished value.
  bool NextInOpenContainer(Slot& slot) {
    const Frame frame = frames_.back();
    const char close = frame.isObject ? '}' : ']';
    SkipSpace();
    if (p_ == end_) Fail(frame.isObject ? "unterminated object" : "unterminated array", p_);
    if (*p_ == ',') {
      ++p_;
      SkipSpace();
      if (!(options_.allowTrailingCommas && At(close))) {
        slot = frame.isObject ? ReadMemberHead() : NewItem();
        return false;
      }
    } else if (*p_ != close) {
      Fail(frame.isObject ? "expected , or }" : "expected , or ]", p_);
    }
    ++p_;
    frames_.pop_back();
    // The container's own slot comes before its children in either scratch vector, so
    // neither moving the children out nor erasing them moves it.
    Value& container = SlotValue(frame.container);
    if (frame.isObject) {
      container.type = ValueType::Object;
      const auto first = members_.begin() + static_cast<std::ptrdiff_t>(frame.firstChild);
      container.members.assign(std::make_move_iterator(first),
                               std::make_move_iterator(members_.end()));
      // A moved short text stays behind in its small-string buffer.
      if (options_.secretTexts) {
        for (auto it = first; it != members_.end(); ++it) {
          Wipe(it->name);
          WipeTexts(it->value);
        }
      }
      members_.erase(first, members_.end());
    } else {
      container.type = ValueType::Array;
      const auto first = items_.begin() + static_cast<std::ptrdiff_t>(frame.firstChild);
      container.items.assign(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
      if (options_.secretTexts) {
        for (auto it = first; it != items_.end(); ++it) WipeTexts(*it);
      }
      items_.erase(first, items_.end());
    }
    return true;
  }

  void ReadLiteral(std::string_view word) {
    for (const char expected : word) {
      if (p_ == end_ || *p_ != expected) Fail("bad literal", p_);
      ++p_;
    }
  }

  const char* SkipDigits(const char* p) const {
    while (p != end_ && Is(*p, kDigit)) ++p;
    return p;
  }

  void ReadNumber(Value& value) {
    const char* p = p_;
    if (*p == '-' && ++p == end_) Fail("bad number", p);
    if (*p == '0') {
      ++p;  // a leading zero ends the integer part: "01" is 0 followed by a stray 1
    } else if (Is(*p, kDigit)) {
      p = SkipDigits(p + 1);
    } else {
      Fail("bad number", p);
    }
    if (p != end_ && *p == '.') {
      ++p;
      if (p == end_ || !Is(*p, kDigit)) Fail("bad fraction", p);
      p = SkipDigits(p + 1);
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || !Is(*p, kDigit)) Fail("bad exponent", p);
      p = SkipDigits(p + 1);
    }
    value.type = ValueType::Number;
    // Constructing from the range widens in one allocation; assign() from a range of
    // another character type goes through a temporary string first.
    value.text = std::wstring(p_, p);
    p_ = p;
  }

  // Reads the string whose opening quotation mark is at p_ into out (which is empty)
  // and returns whether the text holds a lone surrogate.
  bool ReadString(std::wstring& out) {
    const char* p = p_ + 1;
    // No string decodes to more UTF-16 units than it has bytes.
    if (options_.secretTexts) out.reserve(RawStringBytes(p));
    const char* run = p;  // raw bytes not yet decoded
    bool runIsAscii = true;
    bool escapedSurrogate = false;
    for (;;) {
      // Plain ASCII dominates real documents: find the end of the run with a tight
      // loop and decode it in one go.
      while (p != end_) {
        const auto c = static_cast<unsigned char>(*p);
        if (kByteClasses[c] & kPlainAscii) {
          ++p;
        } else if (c >= 0x80) {
          runIsAscii = false;
          ++p;
        } else {
          break;
        }
      }
      if (p == end_) Fail("unterminated string", p);
      if (static_cast<unsigned char>(*p) < 0x20) Fail("control character in string", p);
      AppendRun(run, p, runIsAscii, out);
      if (*p == '"') break;
      p = ReadEscape(p, out, escapedSurrogate);
      run = p;
      runIsAscii = true;
    }
    p_ = p + 1;
    return escapedSurrogate && text::HasLoneSurrogate(out);
  }

  // Returns the number of bytes from p to the closing quotation mark (or the end).
  std::size_t RawStringBytes(const char* p) const {
    const char* q = p;
    while (q != end_ && *q != '"') q += (*q == '\\' && end_ - q > 1) ? 2 : 1;
    return static_cast<std::size_t>(q - p);
  }

  // Decodes raw string bytes ending at the escape or closing quotation mark at stop.
  void AppendRun(const char* first, const char* stop, bool isAscii, std::wstring& out) const {
    if (first == stop) return;
    if (!isAscii) {
      if (!text::AppendUtf8AsUtf16(std::string_view(first, static_cast<std::size_t>(stop - first)),
                                   out)) {
        Fail("invalid UTF-8 in string", stop);
      }
    } else if (out.empty() && !options_.secretTexts) {
      out = std::wstring(first, stop);
    } else {
      AppendAscii(first, stop, out);
    }
  }

  // Decodes the escape whose backslash is at p; returns the position after it.
  const char* ReadEscape(const char* p, std::wstring& out, bool& escapedSurrogate) const {
    ++p;
    if (p == end_) Fail("bad escape", p);
    if (*p != 'u') {
      // The letters of the short escapes and the units they stand for.
      static constexpr std::string_view kLetters = "\"\\/bfnrt";
      static constexpr wchar_t kUnits[] = {L'"', L'\\', L'/', L'\b', L'\f', L'\n', L'\r', L'\t'};
      const std::size_t which = kLetters.find(*p);
      if (which == std::string_view::npos) Fail("bad escape", p);
      out.push_back(kUnits[which]);
      return p + 1;
    }
    ++p;
    if (end_ - p < 4) Fail("bad \\u escape", p);
    unsigned unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = HexDigitValue(p[k]);
      if (digit < 0) Fail("bad \\u escape", p + k);
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    // Units go in unchanged: two escapes can form a pair, one alone stays lone.
    if (text::IsHighSurrogate(unit) || text::IsLowSurrogate(unit)) escapedSurrogate = true;
    out.push_back(static_cast<wchar_t>(unit));
    return p + 4;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  const ParseOptions options_;
  std::vector<Frame> frames_;
  Value root_;
  std::vector<Value> items_;     // finished elements of the open arrays
  std::vector<Member> members_;  // members of the open objects, the last one maybe waiting
};

}  // namespace

Value Parse(std::string_view bytes, const ParseOptions& options) {
  return Reader(bytes, options).ParseDocument();
}

}  // namespace dl::json
