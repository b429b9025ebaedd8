#include "json/reader.h"

#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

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

// Returns the code unit of the four hexadecimal digits at p, or -1 when one is not a
// hexadecimal digit (the caller has checked that four bytes are there).
int HexUnit(const char* p) {
  int unit = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = HexDigitValue(p[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Writes the UTF-8 of a code point at out and returns the position after it. A
// surrogate code point gets the three-byte form of any other BMP code point.
char* WriteUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Member names repeat: every file entry of a manifest has "path", "size", "sha256"
// and "chunks". A name written without escapes is stored once and shared by the
// members that repeat it while it stays in this small table of recent names.
class SharedNames {
 public:
  // Returns the stored copy of the name when it is in the table, or nothing.
  std::string_view Find(std::string_view name) const {
    if (name.empty() || name.size() > kLongestShared) return {};
    const std::string_view& entry = entries_[SlotOf(name)];
    if (entry.size() == name.size() && std::memcmp(entry.data(), name.data(), name.size()) == 0) {
      return entry;
    }
    return {};
  }

  // Enters a stored name, replacing the one that had its slot.
  void Remember(std::string_view stored) {
    if (!stored.empty() && stored.size() <= kLongestShared) entries_[SlotOf(stored)] = stored;
  }

 private:
  static constexpr std::size_t kSlots = 256;
  static constexpr std::size_t kLongestShared = 64;  // longer names rarely repeat

  // Names that repeat within a document differ in length, first or last letter far
  // more often than not; a clash only costs a stored copy.
  static std::size_t SlotOf(std::string_view name) {
    const auto first = static_cast<unsigned char>(name.front());
    const auto last = static_cast<unsigned char>(name.back());
    return (name.size() * 31 + std::size_t{first} * 7 + last) % kSlots;
  }

  std::array<std::string_view, kSlots> entries_{};
};

}  // namespace

// One pass over the buffer. Arrays and objects are handled with an explicit stack
// instead of recursion: the finished children of every open container wait in
// scratch vectors and are copied into an exactly sized array in the arena when the
// container closes. Texts go straight into the arena. Nothing the scratch holds is
// text, so a failed parse of secrets leaves them only in the arena, which the
// unfinished Document wipes as the failure unwinds it.
class Reader {
 public:
  Reader(std::string_view bytes, const ParseOptions& options)
      : begin_(bytes.data()), p_(begin_), end_(begin_ + bytes.size()), options_(options) {
    document_.arena_ = Arena(options.secretTexts);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Document ParseDocument() {
    if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
      Fail("byte order mark", begin_);
    }
    SkipSpace();
    ParseValue();
    SkipSpace();
    if (p_ != end_) Fail("data after the document", p_);
    void* root = document_.arena_.AllocateAligned(sizeof(Value));
    document_.root_ = new (root) Value(root_.type, root_.hasLoneSurrogate, root_.size, root_.data);
    return std::move(document_);
  }

 private:
  // A value while its container is still open: the fields of Value, which itself
  // cannot be copied about.
  struct Node {
    ValueType type = ValueType::Null;
    bool hasLoneSurrogate = false;
    std::uint32_t size = 0;
    const void* data = nullptr;
  };
  struct MemberNode {
    TextView name;
    Node value;
  };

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

  Arena& arena() { return document_.arena_; }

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

  Node& SlotNode(Slot slot) {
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

  // Parses the value at p_ (white space already skipped) with all of its children
  // into root_.
  void ParseValue() {
    Slot slot{SlotKind::Root, 0};
    for (;;) {
      if (!ReadValueStart(slot)) continue;  // a container opened: slot is its first child's
      // A value is finished; each container that closes is a finished value of its own
      // parent.
      for (;;) {
        if (frames_.empty()) return;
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
        bool hasLoneSurrogate = false;
        const TextView text = ReadString(hasLoneSurrogate);
        SlotNode(slot) = TextNode(ValueType::String, text, hasLoneSurrogate);
        return true;
      }
      case '[':
        return OpenArray(slot);
      case '{':
        return OpenObject(slot);
      case 't':
        ReadLiteral("true");
        SlotNode(slot).type = ValueType::True;
        return true;
      case 'f':
        ReadLiteral("false");
        SlotNode(slot).type = ValueType::False;
        return true;
      case 'n':
        ReadLiteral("null");
        SlotNode(slot).type = ValueType::Null;
        return true;
      default:
        SlotNode(slot) = TextNode(ValueType::Number, ReadNumber(), false);
        return true;
    }
  }

  static Node TextNode(ValueType type, TextView text, bool hasLoneSurrogate) {
    // The text is no longer than the document, whose size Parse has checked.
    return {type, hasLoneSurrogate, static_cast<std::uint32_t>(text.size_), text.data_};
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
      SlotNode(slot) = {ValueType::Array};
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
      SlotNode(slot) = {ValueType::Object};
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
    members_.push_back({ReadName(), {}});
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
    // dropping the children leaves it in place.
    const Node container =
        frame.isObject ? StoreMembers(frame.firstChild) : StoreItems(frame.firstChild);
    SlotNode(frame.container) = container;
    return true;
  }

  // Moves the elements from items_[first] on into an array in the arena.
  Node StoreItems(std::size_t first) {
    const std::size_t count = items_.size() - first;
    auto* stored = static_cast<Value*>(arena().AllocateAligned(count * sizeof(Value)));
    for (std::size_t i = 0; i < count; ++i) {
      const Node& item = items_[first + i];
      new (stored + i) Value(item.type, item.hasLoneSurrogate, item.size, item.data);
    }
    items_.resize(first);
    return {ValueType::Array, false, static_cast<std::uint32_t>(count), stored};
  }

  // Moves the members from members_[first] on into an array in the arena.
  Node StoreMembers(std::size_t first) {
    const std::size_t count = members_.size() - first;
    auto* stored = static_cast<Member*>(arena().AllocateAligned(count * sizeof(Member)));
    for (std::size_t i = 0; i < count; ++i) {
      const MemberNode& member = members_[first + i];
      const Node& value = member.value;
      new (stored + i)
          Member(member.name, value.type, value.hasLoneSurrogate, value.size, value.data);
    }
    members_.resize(first);
    return {ValueType::Object, false, static_cast<std::uint32_t>(count), stored};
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

  // Reads the number at p_ and returns its source text, stored in the arena.
  TextView ReadNumber() {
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
    const TextView text = StoreText(p_, p);
    p_ = p;
    return text;
  }

  TextView StoreText(const char* first, const char* last) {
    const auto size = static_cast<std::size_t>(last - first);
    if (size == 0) return {};
    char* stored = arena().AllocateText(size);
    std::memcpy(stored, first, size);
    return {stored, size};
  }

  // Returns the first position at or after p that ends a run of plain ASCII in a
  // string: a quotation mark, a backslash, a control character, a byte of 0x80 or
  // above, or end_.
  const char* SkipPlainAscii(const char* p) const {
    while (p != end_ && Is(*p, kPlainAscii)) ++p;
    return p;
  }

  // Reads the member name whose opening quotation mark is at p_ and returns its text.
  TextView ReadName() {
    const char* const first = p_ + 1;
    const char* const stop = SkipPlainAscii(first);
    if (stop == end_ || *stop != '"') {
      bool hasLoneSurrogate = false;
      const TextView name = ReadStringWithEscapes(first, stop, hasLoneSurrogate);
      if (hasLoneSurrogate) Fail("lone surrogate in a property name", p_);
      return name;
    }
    p_ = stop + 1;
    const std::string_view name(first, static_cast<std::size_t>(stop - first));
    if (const std::string_view shared = names_.Find(name); shared.data() != nullptr) {
      return {shared.data(), shared.size()};
    }
    const TextView stored = StoreText(first, stop);
    names_.Remember(stored.bytes());
    return stored;
  }

  // Reads the string whose opening quotation mark is at p_ and returns its text;
  // hasLoneSurrogate tells whether it holds an unpaired surrogate.
  TextView ReadString(bool& hasLoneSurrogate) {
    const char* const first = p_ + 1;
    // Plain ASCII dominates real documents: such a string is copied as it stands.
    const char* const stop = SkipPlainAscii(first);
    if (stop == end_ || *stop != '"') return ReadStringWithEscapes(first, stop, hasLoneSurrogate);
    p_ = stop + 1;
    return StoreText(first, stop);
  }

  // Reads a string that starts at first (after its quotation mark) and holds more
  // than plain ASCII from p on.
  TextView ReadStringWithEscapes(const char* first, const char* p, bool& hasLoneSurrogate) {
    // No text decodes to more bytes than it has in the document: an escape is
    // shorter than the character it stands for. The room is given back afterwards.
    const std::size_t room = static_cast<std::size_t>(RawStringEnd(p) - first);
    char* const text = arena().AllocateText(room);
    char* out = text;
    const char* run = first;  // raw bytes not yet copied
    bool runIsAscii = true;
    for (;;) {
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
      // A run of raw bytes is checked when the escape or quotation mark after it is
      // reached.
      const auto runBytes = static_cast<std::size_t>(p - run);
      if (!runIsAscii && !text::IsWellFormedUtf8(std::string_view(run, runBytes))) {
        Fail("invalid UTF-8 in string", p);
      }
      std::memcpy(out, run, runBytes);
      out += runBytes;
      if (*p == '"') break;
      p = ReadEscape(p, out, hasLoneSurrogate);
      run = p;
      runIsAscii = true;
    }
    const auto size = static_cast<std::size_t>(out - text);
    arena().ShrinkLast(text, size);
    p_ = p + 1;
    return {text, size};
  }

  // Returns the position of the quotation mark that closes the string in which p
  // stands, or end_.
  const char* RawStringEnd(const char* p) const {
    while (p != end_ && *p != '"') p += (*p == '\\' && end_ - p > 1) ? 2 : 1;
    return p;
  }

  // Decodes the escape whose backslash is at p into out; returns the position after
  // it. A \u escape of a high surrogate directly followed by one of a low surrogate
  // is one character; a surrogate escape without its partner stays as it is and
  // sets hasLoneSurrogate.
  const char* ReadEscape(const char* p, char*& out, bool& hasLoneSurrogate) const {
    ++p;
    if (p == end_) Fail("bad escape", p);
    if (*p != 'u') {
      // The letters of the short escapes and the characters they stand for.
      static constexpr std::string_view kLetters = "\"\\/bfnrt";
      static constexpr std::string_view kCharacters = "\"\\/\b\f\n\r\t";
      const std::size_t which = kLetters.find(*p);
      if (which == std::string_view::npos) Fail("bad escape", p);
      *out++ = kCharacters[which];
      return p + 1;
    }
    ++p;
    if (end_ - p < 4) Fail("bad \\u escape", p);
    char32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = HexDigitValue(p[k]);
      if (digit < 0) Fail("bad \\u escape", p + k);
      cp = cp * 16 + static_cast<char32_t>(digit);
    }
    p += 4;
    if (text::IsHighSurrogate(cp) && end_ - p >= 6 && p[0] == '\\' && p[1] == 'u') {
      const int low = HexUnit(p + 2);
      if (low >= 0 && text::IsLowSurrogate(static_cast<unsigned>(low))) {
        out =
            WriteUtf8(0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00), out);
        return p + 6;
      }
    }
    if (text::IsHighSurrogate(cp) || text::IsLowSurrogate(cp)) hasLoneSurrogate = true;
    out = WriteUtf8(cp, out);
    return p;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  const ParseOptions options_;
  Document document_;  // the arena, and the root once parsing succeeded
  Node root_;
  std::vector<Frame> frames_;
  std::vector<Node> items_;          // finished elements of the open arrays
  std::vector<MemberNode> members_;  // members of the open objects, the last one maybe waiting
  SharedNames names_;
};

Document Parse(std::string_view bytes, const ParseOptions& options) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("JSON document of 4 GiB or more");
  }
  return Reader(bytes, options).ParseDocument();
}

}  // namespace dl::json
