// One strict URL parser and the rules built on it: http(s) URLs, links that may be
// opened in the browser, the account API origin, and the host policy that moves URLs
// from the service's legacy host names to the official ones. The parser works on the
// text exactly as given and never percent-decodes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "product_config.h"

namespace dl::url {

enum class HostKind { Name = 0, IPv4 = 1, IPv6 = 2 };

struct ParsedUrl {
  std::wstring scheme;  // lower-cased, without the ':'
  bool hasAuthority = false;
  std::wstring userInfo;  // before the last '@' of the authority
  std::wstring host;      // ASCII letters lower-cased; an IPv6 literal keeps its brackets
  HostKind hostKind = HostKind::Name;
  std::int32_t port = -1;  // -1 when the URL gives none
  std::wstring path;
  std::wstring query;     // with its leading '?'
  std::wstring fragment;  // with its leading '#'

  friend bool operator==(const ParsedUrl&, const ParsedUrl&) = default;
};

// Rows of (official host, legacy twin): account API, release download, website,
// website with "www.". Host names are compared with the parsed (lower-cased) host.
using LegacyHostTable = std::span<const product::HostPair>;

// Returns the parts of the URL, or nothing when it is not a well-formed URL.
std::optional<ParsedUrl> ParseUrl(std::wstring_view text);

// Returns whether the text is an http or https URL with an authority.
bool IsHttpUrl(std::wstring_view text);

// Returns whether the text may be shown as a link or opened in the browser: a short
// https URL with a host, no user info, no controls, white space or backslashes.
bool IsHttpsLink(std::wstring_view text);

// Returns scheme "://" host, plus ":" port when the port differs from the scheme's
// default (80 for http, 443 for https).
std::wstring UrlOrigin(const ParsedUrl& url);

// Returns the origin of a configured account API base URL (https, or http on a
// loopback host; no user info, query, fragment or path beyond "/"), or nothing.
std::optional<std::wstring> NormalizeApiBase(std::wstring_view text);

// Returns the URLs to try in order: a URL on a legacy host comes back on the official
// host first, and with legacyHostFallback the other host of the pair follows as a
// second choice. Uses the build's legacy host table.
std::vector<std::wstring> HostFallbackList(std::wstring_view url, bool legacyHostFallback);
// Returns the same list for the given table.
std::vector<std::wstring> HostFallbackList(std::wstring_view text, bool legacyHostFallback,
                                           LegacyHostTable table);

// Returns the URL moved from a legacy host to its official host; every other URL comes
// back unchanged. Uses the build's legacy host table.
std::wstring PreferOfficialHost(std::wstring_view url);
// Returns the same for the given table.
std::wstring PreferOfficialHost(std::wstring_view url, LegacyHostTable table);

}  // namespace dl::url
