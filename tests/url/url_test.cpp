/*
 * Checks how ParseUrl splits or refuses a text, and how IsHttpUrl, IsHttpsLink, UrlOrigin and
 * NormalizeApiBase judge or reduce one. The table-driven tests walk a list of literal inputs and
 * put the current one in a SCOPED_TRACE, so a failure names its row. Expected parse results are
 * built with Url() or Opaque() and compared as whole ParsedUrl values, which PrintTo spells out on
 * a mismatch. Length limits and embedded NULs have tests of their own, because their inputs must
 * be built with exact sizes. The tests share no mutable state and can run in any order.
 */
#include "url/url.h"

#include <gtest/gtest.h>

#include <string>

namespace dl::url {

// Prints a parsed URL field by field in failure messages.
void PrintTo(const ParsedUrl& url, std::ostream* os) {
  *os << "{scheme=" << ::testing::PrintToString(url.scheme) << " hasAuthority=" << url.hasAuthority
      << " userInfo=" << ::testing::PrintToString(url.userInfo)
      << " host=" << ::testing::PrintToString(url.host)
      << " hostKind=" << static_cast<int>(url.hostKind) << " port=" << url.port
      << " path=" << ::testing::PrintToString(url.path)
      << " query=" << ::testing::PrintToString(url.query)
      << " fragment=" << ::testing::PrintToString(url.fragment) << "}";
}

namespace {

ParsedUrl Url(std::wstring scheme, bool hasAuthority, std::wstring userInfo, std::wstring host,
              HostKind kind, std::int32_t port, std::wstring path, std::wstring query = L"",
              std::wstring fragment = L"") {
  // The values go in by position and must follow the field order of ParsedUrl. Six of them are
  // strings, so a swapped pair would still compile and only show up as failing rows.
  return ParsedUrl{
      std::move(scheme), hasAuthority,     std::move(userInfo), std::move(host), kind, port,
      std::move(path),   std::move(query), std::move(fragment)};
}

// Without an authority only the scheme and the path are filled.
ParsedUrl Opaque(std::wstring scheme, std::wstring path) {
  // Name and -1 are expected values too: they are what hostKind and port must hold when no
  // authority was parsed. "ab:" therefore gives the scheme "ab", an empty path and these two.
  return Url(std::move(scheme), false, L"", L"", HostKind::Name, -1, std::move(path));
}

constexpr HostKind kName = HostKind::Name;
constexpr HostKind kIPv4 = HostKind::IPv4;
constexpr HostKind kIPv6 = HostKind::IPv6;

// ---------------------------------------------------------------------------
// ParseUrl: what a URL splits into
// ---------------------------------------------------------------------------

TEST(ParseUrlTest, SplitsWellFormedUrls) {
  struct Case {
    // A literal with a \x escape is cut in two where a hex digit follows: the escape takes as many
    // hex digits as it finds, so in "\x00DC" followed by "CHER" the C would be read as part of the
    // number.
    std::wstring text;
    // Holds the parts after lower-casing of scheme and host, and the port as a number: "0443" is
    // expected as 443.
    ParsedUrl expected;
  } cases[] = {
      // Scheme and host are lower-cased; path, query and fragment keep their case.
      {L"https://example.com", Url(L"https", true, L"", L"example.com", kName, -1, L"")},
      {L"HTTPS://Example.COM/Path/File.TXT?Q=A#Frag",
       Url(L"https", true, L"", L"example.com", kName, -1, L"/Path/File.TXT", L"?Q=A", L"#Frag")},
      {L"svn+SSH.v-2://host/", Url(L"svn+ssh.v-2", true, L"", L"host", kName, -1, L"/")},
      // Only a one-letter scheme without "//" is taken for a drive letter.
      {L"x://host/", Url(L"x", true, L"", L"host", kName, -1, L"/")},
      // Query and fragment boundaries.
      {L"https://host?x#y", Url(L"https", true, L"", L"host", kName, -1, L"", L"?x", L"#y")},
      {L"https://host#frag?notquery",
       Url(L"https", true, L"", L"host", kName, -1, L"", L"", L"#frag?notquery")},
      {L"https://host/a?b?c#d#e",
       Url(L"https", true, L"", L"host", kName, -1, L"/a", L"?b?c", L"#d#e")},
      {L"https://host/a/../b/%2e%2E",
       Url(L"https", true, L"", L"host", kName, -1, L"/a/../b/%2e%2E")},
      // A backslash is refused in the authority and the path only.
      {L"https://host/a?x\\y#z\\w",
       Url(L"https", true, L"", L"host", kName, -1, L"/a", L"?x\\y", L"#z\\w")},
      // User info is everything before the last '@'.
      {L"https://user:pw@Host.example:8443/a",
       Url(L"https", true, L"user:pw", L"host.example", kName, 8443, L"/a")},
      {L"https://a@b@host/", Url(L"https", true, L"a@b", L"host", kName, -1, L"/")},
      {L"https://@host/", Url(L"https", true, L"", L"host", kName, -1, L"/")},
      {L"https://a:b:c@host", Url(L"https", true, L"a:b:c", L"host", kName, -1, L"")},
      // Ports: 1 to 5 digits up to 65535, leading zeros allowed.
      {L"https://host:0443/", Url(L"https", true, L"", L"host", kName, 443, L"/")},
      {L"https://host:443", Url(L"https", true, L"", L"host", kName, 443, L"")},
      {L"https://host:65535", Url(L"https", true, L"", L"host", kName, 65535, L"")},
      {L"https://host:00000", Url(L"https", true, L"", L"host", kName, 0, L"")},
      {L"http://host:8080?q", Url(L"http", true, L"", L"host", kName, 8080, L"", L"?q")},
      // IPv4: four decimal parts below 256 without leading zeros.
      {L"http://127.0.0.1:8080/x", Url(L"http", true, L"", L"127.0.0.1", kIPv4, 8080, L"/x")},
      {L"http://255.255.255.255/", Url(L"http", true, L"", L"255.255.255.255", kIPv4, -1, L"/")},
      {L"http://0.0.0.0", Url(L"http", true, L"", L"0.0.0.0", kIPv4, -1, L"")},
      {L"http://10.0.100.9", Url(L"http", true, L"", L"10.0.100.9", kIPv4, -1, L"")},
      // IPv6 literals keep their brackets; hex digits are lower-cased.
      {L"http://[::1]:8080/", Url(L"http", true, L"", L"[::1]", kIPv6, 8080, L"/")},
      {L"http://[::1]", Url(L"http", true, L"", L"[::1]", kIPv6, -1, L"")},
      {L"https://[2001:DB8::A]/p", Url(L"https", true, L"", L"[2001:db8::a]", kIPv6, -1, L"/p")},
      {L"https://[::ffff:192.0.2.1]#f",
       Url(L"https", true, L"", L"[::ffff:192.0.2.1]", kIPv6, -1, L"", L"", L"#f")},
      {L"https://[1:2:3:4:5:6:7:8]",
       Url(L"https", true, L"", L"[1:2:3:4:5:6:7:8]", kIPv6, -1, L"")},
      {L"https://u@[::1]:1", Url(L"https", true, L"u", L"[::1]", kIPv6, 1, L"")},
      // Names: letters, digits, "-", ".", "_", "~" and anything from U+0080 up; only
      // ASCII letters are lowered.
      {L"https://Under_Score~Tilde-Dash.example",
       Url(L"https", true, L"", L"under_score~tilde-dash.example", kName, -1, L"")},
      {L"https://B\x00DC"
       L"CHER.example/",
       Url(L"https", true, L"",
           L"b\x00DC"
           L"cher.example",
           kName, -1, L"/")},
      {L"https://1.2.3.4a/", Url(L"https", true, L"", L"1.2.3.4a", kName, -1, L"/")},
      {L"https://localhost.", Url(L"https", true, L"", L"localhost.", kName, -1, L"")},
      {L"https://-", Url(L"https", true, L"", L"-", kName, -1, L"")},
      // Without "//" the whole rest is the path: nothing else is split off.
      {L"file:readme.txt", Opaque(L"file", L"readme.txt")},
      {L"File:Sub Folder/Read Me.TXT", Opaque(L"file", L"Sub Folder/Read Me.TXT")},
      {L"mailto:someone@example.com?subject=x#y",
       Opaque(L"mailto", L"someone@example.com?subject=x#y")},
      {L"urn:isbn:0451450523", Opaque(L"urn", L"isbn:0451450523")},
      {L"ab:", Opaque(L"ab", L"")},
      {L"ab:/single/slash", Opaque(L"ab", L"/single/slash")},
      {L"javascript:alert(1)", Opaque(L"javascript", L"alert(1)")},
  };
  for (const Case& c : cases) {
    // The trace lives for one pass of the loop, so it is attached to failures of this row and not
    // to those of later ones. PrintToString also makes unprintable characters visible.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const std::optional<ParsedUrl> parsed = ParseUrl(c.text);
    // This has to be an ASSERT, since the next line dereferences the optional. It leaves the whole
    // test, so the rows after an unparseable one are not run; a mere difference in the parts lets
    // the loop go on.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.expected);
  }
}

// ---------------------------------------------------------------------------
// ParseUrl: every reason a text is not a URL
// ---------------------------------------------------------------------------

TEST(ParseUrlTest, RefusesMalformedUrls) {
  struct Case {
    // Serves the failure message alone and takes no part in the check.
    const char* reason;
    std::wstring text;
  } cases[] = {
      // Scheme.
      {"empty text", L""},
      {"no colon", L"example.com/path"},
      {"empty scheme", L"://example.com"},
      {"scheme starts with a digit", L"1http://example.com"},
      {"scheme starts with '+'", L"+http://example.com"},
      {"underscore in scheme", L"ht_tp://example.com"},
      {"space in scheme", L"ht tp://example.com"},
      {"slash before the first colon", L"example.com/a:b"},
      {"non-ASCII letter in scheme", L"h\x00E9llo://example.com"},
      // No authority.
      {"drive letter with backslash", L"C:\\Windows\\notepad.exe"},
      {"drive letter with slash", L"c:/games/duskmere"},
      {"https without slashes", L"https:example.com"},
      {"https with one slash", L"https:/example.com"},
      {"http without slashes", L"HTTP:example.com"},
      // Authority.
      {"empty authority", L"https:///path"},
      {"empty host before a port", L"https://:443/"},
      {"empty host after user info", L"https://user@/"},
      {"backslash in authority", L"https://exa\\mple.com/"},
      {"backslash hides the real host", L"https://example.com\\@evil.example/"},
      {"backslash in user info", L"https://us\\er@example.com/"},
      // IPv6 literals.
      {"no closing bracket", L"https://[::1/"},
      {"text after the bracket", L"https://[::1]x/"},
      {"empty port after the bracket", L"https://[::1]:/"},
      {"port too large after the bracket", L"https://[::1]:65536/"},
      {"one colon", L"https://[1:2]/"},
      {"eight colons", L"https://[1:2:3:4:5:6:7:8:9]/"},
      {"no colon at all", L"https://[abcd]/"},
      {"empty brackets", L"https://[]/"},
      {"non-hex digit", L"https://[::g]/"},
      {"zone index", L"https://[fe80::1%25eth0]/"},
      {"second bracket pair", L"https://[::1][::2]/"},
      // Ports.
      {"empty port", L"https://host:/"},
      {"empty port at the end", L"https://host:"},
      {"port 65536", L"https://host:65536/"},
      {"six digits", L"https://host:000443/"},
      {"letter in port", L"https://host:8a/"},
      {"negative port", L"https://host:-1/"},
      {"signed port", L"https://host:+80/"},
      {"two ports", L"https://host:80:80/"},
      // IPv4 look-alikes: digits and dots that are no address are no name either.
      {"three numbers", L"https://1.2.3/"},
      {"five numbers", L"https://1.2.3.4.5/"},
      {"leading zero", L"https://01.2.3.4/"},
      {"leading zero in last part", L"https://1.2.3.04/"},
      {"part above 255", L"https://1.2.3.256/"},
      {"four digits", L"https://1.2.3.1000/"},
      {"empty part", L"https://1..3.4/"},
      {"trailing dot", L"https://1.2.3.4./"},
      {"digits only", L"https://2130706433/"},
      // Names.
      {"leading dot", L"https://.example.com/"},
      {"space in host", L"https://exa mple.com/"},
      {"percent in host", L"https://exa%41mple.com/"},
      {"exclamation mark in host", L"https://ho!st/"},
      {"control in host", L"https://ho\x0001st/"},
      {"DEL in host", L"https://ho\x007Fst/"},
      // Path.
      {"backslash in path", L"https://host/a\\b"},
      {"backslash at path start", L"https://host/\\evil.example"},
  };
  for (const Case& c : cases) {
    // The std::string is needed for the concatenation, because reason is a plain pointer and
    // cannot be added to a string literal.
    SCOPED_TRACE(std::string(c.reason) + ": " + ::testing::PrintToString(c.text));
    // ParseUrl returns an empty optional without saying why. A new row with a second mistake in it
    // would thus pass even if the rule named in its reason were no longer applied.
    EXPECT_FALSE(ParseUrl(c.text).has_value());
  }
}

// DNS allows 63 characters in a label and 253 in a name, but the parser does not apply these
// limits. Length is bounded by the stricter checks instead: 512 characters in IsHttpsLink and 256
// in NormalizeApiBase, both for the whole text.
TEST(ParseUrlTest, LengthOfNameIsNotLimited) {
  const std::wstring host(1000, L'a');
  const std::optional<ParsedUrl> parsed = ParseUrl(L"https://" + host + L"/x");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->host, host);
}

TEST(ParseUrlTest, KeepsEmbeddedNulInPath) {
  const std::wstring text(L"https://host/a\0b", 16);
  const std::optional<ParsedUrl> parsed = ParseUrl(text);
  ASSERT_TRUE(parsed.has_value());
  // The path must run past the NUL to the end of the text, so its 4 characters are '/', 'a', NUL
  // and 'b'. IsHttpsLink refuses a NUL, so this leniency belongs to the parser alone.
  EXPECT_EQ(parsed->path, std::wstring(L"/a\0b", 4));
}

// ---------------------------------------------------------------------------
// IsHttpUrl
// ---------------------------------------------------------------------------

TEST(IsHttpUrlTest, Cases) {
  struct Case {
    std::wstring text;
    bool expected;
  } cases[] = {
      {L"http://example.com", true},
      {L"https://example.com/releases/", true},
      {L"HTTPS://EXAMPLE.COM", true},
      {L"http://127.0.0.1:8080", true},
      {L"https://user@example.com", true},
      {L"ftp://example.com", false},
      {L"file:///C:/releases", false},
      {L"file:releases", false},
      {L"https:example.com", false},
      {L"C:\\releases", false},
      {L"\\\\server\\share", false},
      {L"https://host:99999", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(IsHttpUrl(c.text), c.expected);
  }
}

// ---------------------------------------------------------------------------
// IsHttpsLink
// ---------------------------------------------------------------------------

TEST(IsHttpsLinkTest, AcceptsPlainHttpsLinks) {
  // A link may carry a port, a query, a fragment, an IP address as its host and non-ASCII letters
  // in host or path. The case of the scheme does not matter.
  for (const std::wstring& text : {
           std::wstring(L"https://example.com"),
           std::wstring(L"https://example.com/news/42?lang=en#top"),
           std::wstring(L"https://discord.gg/abc"),
           std::wstring(L"https://127.0.0.1:8443/"),
           std::wstring(L"https://[::1]/"),
           std::wstring(L"HTTPS://Example.com/Path"),
           std::wstring(L"https://b\x00FC"
                        L"cher.example/caf\x00E9"),
       }) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_TRUE(IsHttpsLink(text));
  }
}

TEST(IsHttpsLinkTest, RefusesEverythingElse) {
  struct Case {
    const char* reason;
    std::wstring text;
  } cases[] = {
      {"plain http", L"http://example.com/"},
      {"other scheme", L"ftp://example.com/"},
      {"script", L"javascript:alert(1)"},
      {"file", L"file:///C:/Windows/notepad.exe"},
      {"no authority", L"https:example.com"},
      {"user info", L"https://user@example.com/"},
      {"user info that looks like the host", L"https://example.com@evil.example/"},
      {"unparseable", L"https://example.com:70000/"},
      {"empty", L""},
      {"leading space", L" https://example.com/"},
      {"space in path", L"https://example.com/a b"},
      {"tab", L"https://example.com/\t"},
      {"line feed", L"https://example.com/\n"},
      {"NUL", std::wstring(L"https://example.com/\0", 21)},
      {"unit separator", L"https://example.com/\x001F"},
      {"DEL", L"https://example.com/\x007F"},
      {"C1 control", L"https://example.com/\x0090"},
      {"last C1 control", L"https://example.com/\x009F"},
      {"next line", L"https://example.com/\x0085"},
      {"no-break space", L"https://example.com/\x00A0"},
      {"ideographic space", L"https://example.com/\x3000"},
      {"line separator", L"https://example.com/\x2028"},
      {"backslash in query", L"https://example.com/?a\\b"},
      {"backslash in fragment", L"https://example.com/#a\\b"},
      {"left-to-right embedding", L"https://example.com/\x202A"},
      {"right-to-left override", L"https://example.com/\x202E"},
      {"left-to-right isolate", L"https://example.com/\x2066"},
      {"pop directional isolate", L"https://example.com/\x2069"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + ": " + ::testing::PrintToString(c.text));
    EXPECT_FALSE(IsHttpsLink(c.text));
  }
}

TEST(IsHttpsLinkTest, AllowsAtMost512Characters) {
  const std::wstring prefix = L"https://example.com/";
  // The prefix has 20 characters, so 492 letters fill the text up to the limit.
  const std::wstring longest = prefix + std::wstring(512 - prefix.size(), L'a');
  ASSERT_EQ(longest.size(), 512u);
  EXPECT_TRUE(IsHttpsLink(longest));
  // One more letter makes 513 characters. The text is well formed in every other respect, so its
  // length alone can be the cause of the refusal.
  EXPECT_FALSE(IsHttpsLink(longest + L"a"));
}

// Guards against ranges that are drawn too wide, where the test above guards against ones too
// narrow. The '~' is U+007E, directly below the refused DEL at U+007F, just as U+00A1 directly
// follows the refused no-break space.
TEST(IsHttpsLinkTest, AllowsCharactersNextToTheRefusedRanges) {
  // U+00A1 follows the C1 controls; U+2065 and U+206A surround the isolates.
  for (const wchar_t* tail : {L"\x00A1", L"\x2065", L"\x206A", L"~"}) {
    const std::wstring text = std::wstring(L"https://example.com/") + tail;
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_TRUE(IsHttpsLink(text));
  }
}

// ---------------------------------------------------------------------------
// UrlOrigin
// ---------------------------------------------------------------------------

TEST(UrlOriginTest, OmitsOnlyTheSchemesDefaultPort) {
  struct Case {
    std::wstring text, origin;
  } cases[] = {
      {L"https://example.com", L"https://example.com"},
      {L"https://example.com:443/x?y#z", L"https://example.com"},
      {L"https://Example.COM:0443/", L"https://example.com"},
      {L"https://example.com:80/", L"https://example.com:80"},
      {L"http://example.com:80", L"http://example.com"},
      {L"http://example.com:443", L"http://example.com:443"},
      {L"https://example.com:8443", L"https://example.com:8443"},
      {L"ftp://example.com:21", L"ftp://example.com:21"},
      {L"wss://example.com:443", L"wss://example.com:443"},
      {L"http://[::1]:8080/a", L"http://[::1]:8080"},
      {L"https://user:pw@example.com/", L"https://example.com"},
      {L"https://example.com:0", L"https://example.com:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const std::optional<ParsedUrl> parsed = ParseUrl(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(UrlOrigin(*parsed), c.origin);
  }
}

// ---------------------------------------------------------------------------
// NormalizeApiBase
// ---------------------------------------------------------------------------

TEST(NormalizeApiBaseTest, ReducesAcceptedBasesToTheirOrigin) {
  struct Case {
    std::wstring text, origin;
  } cases[] = {
      {L"https://api.example.com", L"https://api.example.com"},
      {L"https://api.example.com/", L"https://api.example.com"},
      {L"https://api.example.com:443/", L"https://api.example.com"},
      {L"https://API.Example.com:8443", L"https://api.example.com:8443"},
      {L"HTTPS://api.example.com", L"https://api.example.com"},
      {L"https://203.0.113.7", L"https://203.0.113.7"},
      {L"https://[2001:db8::1]:9443/", L"https://[2001:db8::1]:9443"},
      // Plain http only on a loopback host.
      {L"http://localhost:5000", L"http://localhost:5000"},
      {L"http://LocalHost:5000/", L"http://localhost:5000"},
      {L"http://localhost:80/", L"http://localhost"},
      {L"http://127.0.0.1:8080", L"http://127.0.0.1:8080"},
      {L"http://[::1]:8080/", L"http://[::1]:8080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    // Comparing optionals means that a refused base fails its row without being dereferenced, so
    // no ASSERT is needed and the remaining rows still run.
    EXPECT_EQ(NormalizeApiBase(c.text), std::optional<std::wstring>(c.origin));
  }
}

TEST(NormalizeApiBaseTest, RefusesEverythingElse) {
  struct Case {
    const char* reason;
    std::wstring text;
  } cases[] = {
      {"http on a public host", L"http://api.example.com"},
      {"http on another loopback address", L"http://127.0.0.2/"},
      {"http on a name that starts with localhost", L"http://localhost.example/"},
      {"http on a name ending in localhost", L"http://my.localhost/"},
      {"http on another IPv6 address", L"http://[::2]/"},
      {"http on an unabbreviated IPv6 loopback", L"http://[0:0:0:0:0:0:0:1]/"},
      {"other scheme", L"ftp://api.example.com"},
      {"no authority", L"https:api.example.com"},
      {"path", L"https://api.example.com/v1"},
      {"path with trailing slash", L"https://api.example.com/v1/"},
      {"double slash", L"https://api.example.com//"},
      {"query", L"https://api.example.com/?x=1"},
      {"empty query", L"https://api.example.com?"},
      {"fragment", L"https://api.example.com#top"},
      {"user info", L"https://user@api.example.com"},
      {"empty user info", L"https://@api.example.com"},
      {"non-ASCII host",
       L"https://b\x00FC"
       L"cher.example"},
      {"space", L"https://api.example .com"},
      {"leading space", L" https://api.example.com"},
      {"tab at the end", L"https://api.example.com\t"},
      {"no-break space", L"https://api.example.com\x00A0"},
      {"backslash", L"https://api.example.com\\"},
      {"control", L"https://api.example.com\x0001"},
      {"C1 control", L"https://api.example.com\x0085"},
      {"bad port", L"https://api.example.com:0x50"},
      {"empty port", L"https://api.example.com:"},
      {"empty", L""},
      {"not a URL", L"api.example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reason) + ": " + ::testing::PrintToString(c.text));
    EXPECT_EQ(NormalizeApiBase(c.text), std::nullopt);
  }
}

TEST(NormalizeApiBaseTest, AllowsAtMost256Characters) {
  // 8 characters of scheme and slashes, 244 letters and 4 for ".com" give 256.
  const std::wstring longest = L"https://" + std::wstring(244, L'a') + L".com";
  ASSERT_EQ(longest.size(), 256u);
  EXPECT_EQ(NormalizeApiBase(longest), std::optional<std::wstring>(longest));
  // The limit applies to the text as given, not to the result: without its slash this base would
  // reduce to the 256 characters accepted above, but with it the input has 257.
  EXPECT_EQ(NormalizeApiBase(longest + L"/"), std::nullopt);
}

TEST(NormalizeApiBaseTest, OriginIsAFixedPoint) {
  for (const wchar_t* text : {L"https://api.example.com:443/", L"http://localhost:5000/",
                              L"http://[::1]:80", L"https://Api.Example.com:8443"}) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(text)));
    const std::optional<std::wstring> origin = NormalizeApiBase(text);
    // Needed before the dereference below. It also stops two empty optionals from being compared
    // as equal, which would hide a refusal of the first text.
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(NormalizeApiBase(*origin), origin);
  }
}

}  // namespace
}  // namespace dl::url
