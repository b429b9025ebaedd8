/*
 * Splits URL text into parts by hand and applies the program's host, link and API-base rules to
 * the result. ParseUrl cuts the text at fixed separators and lets ParseHostAndPort classify the
 * host, so later code can rely on a lower-cased scheme and host and on a port of -1 when none was
 * given. The link and API-base checks scan the raw characters before they parse, because some of
 * what they refuse would get through the parser. The host policy looks the parsed host up in a
 * table and rebuilds the URL from its parts. No state is kept between calls.
 */
#include "url/url.h"

#include "text/strings.h"

namespace dl::url {

namespace {

// Both limits count wchar_t units and are inclusive: a link of exactly 512 units still passes.
constexpr size_t kMaxLinkLength = 512;
constexpr size_t kMaxApiBaseLength = 256;

std::uint32_t Unit(wchar_t c) { return static_cast<std::uint32_t>(c); }

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHexDigit(wchar_t c) {
  return IsAsciiDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// Changes A to Z only, whatever the locale, so non-ASCII letters in a host keep their case.
wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

std::wstring LowerAscii(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = LowerAscii(c);
  return out;
}

bool IsControl(wchar_t c) { return Unit(c) < 0x20 || (Unit(c) >= 0x7F && Unit(c) <= 0x9F); }

// Explicit direction marks and isolates can make a link read differently from where
// it leads, so they never appear in a link or a name shown to the user.
bool IsBidiControl(wchar_t c) {
  return (Unit(c) >= 0x202A && Unit(c) <= 0x202E) || (Unit(c) >= 0x2066 && Unit(c) <= 0x2069);
}

bool IsValidScheme(std::wstring_view scheme) {
  if (scheme.empty() || !IsAsciiLetter(scheme[0])) return false;
  for (wchar_t c : scheme) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != L'+' && c != L'-' && c != L'.') {
      return false;
    }
  }
  return true;
}

// Reads 1 to 5 decimal digits worth at most 65535; leading zeros are allowed.
std::optional<std::int32_t> ParsePort(std::wstring_view text) {
  // The cap of five digits keeps value at 99999 or less, so the range test can wait until after
  // the loop. "00080" gives 80, "70000" is refused, and so is the empty text left by "host:".
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::int32_t value = 0;
  for (wchar_t c : text) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    value = value * 10 + (c - L'0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

// Accepts exactly four decimal parts of 0 to 255. A lone "0" is fine but "01" is not, and a
// leading, trailing or doubled dot produces an empty part, which fails.
bool IsIPv4(std::wstring_view host) {
  int parts = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find(L'.', start);
    const std::wstring_view part =
        host.substr(start, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    if (part.size() > 1 && part[0] == L'0') return false;
    int value = 0;
    for (wchar_t c : part) {
      if (!IsAsciiDigit(c)) return false;
      value = value * 10 + (c - L'0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::wstring_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

bool IsValidHostName(std::wstring_view host) {
  if (host.empty() || host[0] == L'.') return false;
  bool onlyDigitsAndDots = true;
  for (wchar_t c : host) {
    const bool digitOrDot = IsAsciiDigit(c) || c == L'.';
    onlyDigitsAndDots = onlyDigitsAndDots && digitOrDot;
    if (digitOrDot || IsAsciiLetter(c) || c == L'-' || c == L'_' || c == L'~' || Unit(c) >= 0x80) {
      continue;
    }
    return false;
  }
  // Digits and dots that are not a valid IPv4 address ("1.2.3", "01.2.3.4") would be
  // read as an address by some resolvers and as a name by others.
  return !onlyDigitsAndDots;
}

// Takes the text between the brackets and checks its characters and number of colons: "::1" has
// two and passes, "1:2" has one and fails. A zone suffix fails because '%' is not in the permitted
// set.
bool IsValidIPv6Body(std::wstring_view body) {
  int colons = 0;
  for (wchar_t c : body) {
    if (c == L':') {
      ++colons;
    } else if (!IsHexDigit(c) && c != L'.') {
      return false;
    }
  }
  return colons >= 2 && colons <= 7;
}

// Fills host, hostKind and port from the authority without its user info.
bool ParseHostAndPort(std::wstring_view hostPart, ParsedUrl& url) {
  std::wstring_view portText;
  bool hasPort = false;
  // The bracketed form must be handled first, as its own colons would otherwise be mistaken for
  // the port separator.
  if (!hostPart.empty() && hostPart[0] == L'[') {
    const size_t close = hostPart.find(L']');
    if (close == std::wstring_view::npos) return false;
    const std::wstring_view rest = hostPart.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != L':') return false;
      hasPort = true;
      portText = rest.substr(1);
    }
    // For "[::1]" close is 4, so the body is the 3 units from index 1, while the stored host keeps
    // both brackets.
    if (!IsValidIPv6Body(hostPart.substr(1, close - 1))) return false;
    url.host = LowerAscii(hostPart.substr(0, close + 1));
    url.hostKind = HostKind::IPv6;
  } else {
    std::wstring_view host = hostPart;
    // Splitting at the last colon leaves any earlier one in the host, where IsValidHostName
    // refuses it: "a:b:80" fails.
    const size_t colon = hostPart.rfind(L':');
    if (colon != std::wstring_view::npos) {
      host = hostPart.substr(0, colon);
      hasPort = true;
      portText = hostPart.substr(colon + 1);
    }
    if (IsIPv4(host)) {
      url.hostKind = HostKind::IPv4;
    } else if (IsValidHostName(host)) {
      url.hostKind = HostKind::Name;
    } else {
      return false;
    }
    url.host = LowerAscii(host);
  }
  // hasPort tells "no colon" apart from "colon with nothing after it". The first leaves port at
  // -1, the second fails in ParsePort.
  if (hasPort) {
    const std::optional<std::int32_t> port = ParsePort(portText);
    if (!port) return false;
    url.port = *port;
  }
  return true;
}

bool IsDefaultPort(std::wstring_view scheme, std::int32_t port) {
  return (scheme == L"http" && port == 80) || (scheme == L"https" && port == 443);
}

bool IsLoopbackHost(const ParsedUrl& url) {
  switch (url.hostKind) {
    case HostKind::IPv4:
      return url.host == L"127.0.0.1";
    case HostKind::IPv6:
      return url.host == L"[::1]";
    case HostKind::Name:
      return url.host == L"localhost";
  }
  return false;
}

bool IsAscii(std::wstring_view text) {
  for (wchar_t c : text) {
    if (Unit(c) >= 0x80) return false;
  }
  return true;
}

// A null table entry matches nothing. Only the table side is lowered here, because ParseUrl has
// already lowered the other.
bool SameHost(std::wstring_view parsedHost, const wchar_t* tableHost) {
  return tableHost != nullptr && parsedHost == LowerAscii(tableHost);
}

// Rebuilds the URL on another host; everything but the host is kept, including a
// port the URL gave explicitly even when it is the default one.
std::wstring RebuildOnHost(const ParsedUrl& url, std::wstring_view host) {
  // User info is not copied. HostFallbackList turns away URLs that have any before it gets here,
  // so none is lost.
  std::wstring out = url.scheme + L"://";
  out += host;
  if (url.port >= 0) out += L":" + std::to_wstring(url.port);
  out += url.path;
  out += url.query;
  out += url.fragment;
  return out;
}

}  // namespace

std::optional<ParsedUrl> ParseUrl(std::wstring_view text) {
  const size_t colon = text.find(L':');
  if (colon == std::wstring_view::npos) return std::nullopt;
  const std::wstring_view scheme = text.substr(0, colon);
  if (!IsValidScheme(scheme)) return std::nullopt;

  ParsedUrl url;
  url.scheme = LowerAscii(scheme);
  const std::wstring_view rest = text.substr(colon + 1);
  // Text such as "localhost:8080" arrives here with "localhost" as its scheme and comes back with
  // "8080" as path and hasAuthority false, which is why callers test that flag.
  if (rest.substr(0, 2) != L"//") {
    // A one-letter scheme is a drive letter ("C:\..."), never a URL.
    if (url.scheme == L"http" || url.scheme == L"https" || url.scheme.size() == 1) {
      return std::nullopt;
    }
    url.path = rest;
    return url;
  }

  url.hasAuthority = true;
  const std::wstring_view afterSlashes = rest.substr(2);
  const size_t authorityEnd = afterSlashes.find_first_of(L"/?#");
  const std::wstring_view authority = afterSlashes.substr(0, authorityEnd);
  // Browsers commonly read a backslash as a slash, which would end the host at a different place
  // than this parser does.
  if (authority.find(L'\\') != std::wstring_view::npos) return std::nullopt;
  std::wstring_view hostPart = authority;
  // The last '@' decides: "a@b@host" has user info "a@b" and host "host".
  const size_t at = authority.rfind(L'@');
  if (at != std::wstring_view::npos) {
    url.userInfo = authority.substr(0, at);
    hostPart = authority.substr(at + 1);
  }
  if (!ParseHostAndPort(hostPart, url)) return std::nullopt;

  if (authorityEnd == std::wstring_view::npos) return url;
  std::wstring_view tail = afterSlashes.substr(authorityEnd);
  // The fragment comes off before the query because a '?' after '#' belongs to the fragment:
  // "/a#b?c" has no query.
  const size_t hash = tail.find(L'#');
  if (hash != std::wstring_view::npos) {
    url.fragment = tail.substr(hash);
    tail = tail.substr(0, hash);
  }
  const size_t question = tail.find(L'?');
  if (question != std::wstring_view::npos) {
    url.query = tail.substr(question);
    tail = tail.substr(0, question);
  }
  // Only the path is left in tail by now, so a backslash in the query or fragment does not fail
  // the parse.
  if (tail.find(L'\\') != std::wstring_view::npos) return std::nullopt;
  url.path = tail;
  return url;
}

bool IsHttpUrl(std::wstring_view text) {
  const std::optional<ParsedUrl> url = ParseUrl(text);
  return url && url->hasAuthority && (url->scheme == L"http" || url->scheme == L"https");
}

bool IsHttpsLink(std::wstring_view text) {
  if (text.size() > kMaxLinkLength) return false;
  // Scans the whole text, which also bars backslashes from the query and fragment, where ParseUrl
  // lets them through.
  for (wchar_t c : text) {
    if (IsControl(c) || text::IsSpace(c) || c == L'\\' || IsBidiControl(c)) return false;
  }
  const std::optional<ParsedUrl> url = ParseUrl(text);
  return url && url->hasAuthority && url->scheme == L"https" && !url->host.empty() &&
         url->userInfo.empty();
}

std::wstring UrlOrigin(const ParsedUrl& url) {
  std::wstring origin = url.scheme + L"://" + url.host;
  // The default depends on the scheme: 443 is dropped for https but kept for http.
  if (url.port >= 0 && !IsDefaultPort(url.scheme, url.port)) {
    origin += L":" + std::to_wstring(url.port);
  }
  return origin;
}

std::optional<std::wstring> NormalizeApiBase(std::wstring_view text) {
  if (text.size() > kMaxApiBaseLength) return std::nullopt;
  for (wchar_t c : text) {
    if (IsControl(c) || text::IsSpace(c) || c == L'#' || c == L'?' || c == L'@' || c == L'\\') {
      return std::nullopt;
    }
  }
  const std::optional<ParsedUrl> url = ParseUrl(text);
  if (!url || !url->hasAuthority || !url->userInfo.empty() || !url->query.empty() ||
      !url->fragment.empty() || !(url->path.empty() || url->path == L"/") || !IsAscii(url->host)) {
    return std::nullopt;
  }
  if (url->scheme != L"https" && !(url->scheme == L"http" && IsLoopbackHost(*url))) {
    return std::nullopt;
  }
  return UrlOrigin(*url);
}

// Returns at least one entry on every path; text that does not parse or qualify comes back alone
// and unchanged. The first row that matches either host decides, so row order matters if a host
// appears twice.
std::vector<std::wstring> HostFallbackList(std::wstring_view text, bool legacyHostFallback,
                                           LegacyHostTable table) {
  const std::optional<ParsedUrl> url = ParseUrl(text);
  if (!url || url->scheme != L"https" || !url->hasAuthority || !url->userInfo.empty() ||
      url->hostKind != HostKind::Name) {
    return {std::wstring(text)};
  }
  for (const product::HostPair& row : table) {
    if (SameHost(url->host, row.official)) {
      if (!legacyHostFallback || row.legacy == nullptr) return {std::wstring(text)};
      // The given URL is already on the official host, so its text is kept exactly and only the
      // second choice is rebuilt.
      return {std::wstring(text), RebuildOnHost(*url, LowerAscii(row.legacy))};
    }
    if (SameHost(url->host, row.legacy)) {
      // Without an official twin there is nowhere to move the URL, so it stays on its legacy host.
      if (row.official == nullptr) return {std::wstring(text)};
      std::wstring official = RebuildOnHost(*url, LowerAscii(row.official));
      if (!legacyHostFallback) return {std::move(official)};
      return {std::move(official), std::wstring(text)};
    }
  }
  return {std::wstring(text)};
}

std::vector<std::wstring> HostFallbackList(std::wstring_view url, bool legacyHostFallback) {
  return HostFallbackList(url, legacyHostFallback, product::kLegacyHosts);
}

// With the fallback off the list holds exactly one entry, so front() is always valid and is the
// official URL whenever the table supplies one.
std::wstring PreferOfficialHost(std::wstring_view url, LegacyHostTable table) {
  return HostFallbackList(url, false, table).front();
}

std::wstring PreferOfficialHost(std::wstring_view url) {
  return PreferOfficialHost(url, product::kLegacyHosts);
}

}  // namespace dl::url
