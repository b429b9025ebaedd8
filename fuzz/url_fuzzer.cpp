// Feeds arbitrary text to the URL parser and the rules built on it and checks that
// what they accept is consistent: a parsed URL rebuilds to the same parts, an origin
// parses again, an API origin is its own origin, and the host policy only ever swaps
// the host of a URL for the other host of its table row.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "product_config.h"
#include "text/encoding.h"
#include "url/url.h"

namespace {

using dl::url::HostKind;
using dl::url::ParsedUrl;

constexpr dl::product::HostPair kRows[] = {
    {L"api.duskmere.example", L"api.legacy.example"},
    {L"cdn.duskmere.example", L"dl.legacy.example"},
    {L"duskmere.example", L"legacy.example"},
    {L"www.duskmere.example", L"www.legacy.example"},
};
constexpr dl::url::LegacyHostTable kTable(kRows);

void Check(bool condition) {
  if (!condition) std::abort();
}

// The first byte picks the decoding: odd means raw little-endian UTF-16 units (so
// lone surrogates and every BMP character are reachable), even means UTF-8.
std::wstring Decode(const std::uint8_t* data, size_t size) {
  if (size == 0) return {};
  const bool raw = (data[0] & 1) != 0;
  ++data;
  --size;
  if (raw) {
    std::wstring text;
    for (size_t i = 0; i + 1 < size; i += 2) {
      text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    }
    return text;
  }
  return dl::text::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)).text;
}

bool HasUpperAscii(std::wstring_view text) {
  for (wchar_t c : text) {
    if (c >= L'A' && c <= L'Z') return true;
  }
  return false;
}

std::wstring Rebuild(const ParsedUrl& url) {
  std::wstring out = url.scheme + L":";
  if (url.hasAuthority) {
    out += L"//";
    if (!url.userInfo.empty()) out += url.userInfo + L"@";
    out += url.host;
    if (url.port >= 0) out += L":" + std::to_wstring(url.port);
  }
  return out + url.path + url.query + url.fragment;
}

void CheckParsed(std::wstring_view text, const ParsedUrl& url) {
  Check(!url.scheme.empty() && !HasUpperAscii(url.scheme));
  Check(url.port >= -1 && url.port <= 65535);
  if (!url.hasAuthority) {
    Check(url.scheme.size() > 1 && url.scheme != L"http" && url.scheme != L"https");
    Check(url.userInfo.empty() && url.host.empty() && url.port == -1);
    Check(url.query.empty() && url.fragment.empty());
  } else {
    Check(!url.host.empty() && !HasUpperAscii(url.host));
    Check((url.hostKind == HostKind::IPv6) == (url.host.front() == L'['));
    Check(url.path.empty() || url.path.front() == L'/');
    Check(url.path.find_first_of(L"?#\\") == std::wstring::npos);
    Check(url.query.empty() || url.query.front() == L'?');
    Check(url.query.find(L'#') == std::wstring::npos);
    Check(url.fragment.empty() || url.fragment.front() == L'#');

    const std::wstring origin = dl::url::UrlOrigin(url);
    const std::optional<ParsedUrl> reparsedOrigin = dl::url::ParseUrl(origin);
    Check(reparsedOrigin.has_value());
    Check(reparsedOrigin->scheme == url.scheme && reparsedOrigin->host == url.host);
    Check(reparsedOrigin->hostKind == url.hostKind && reparsedOrigin->userInfo.empty());
    Check(reparsedOrigin->path.empty() && reparsedOrigin->query.empty());
    Check(reparsedOrigin->port == url.port || reparsedOrigin->port == -1);
  }
  const std::optional<ParsedUrl> again = dl::url::ParseUrl(Rebuild(url));
  Check(again.has_value() && *again == url);
  // Rebuilding can only lose an empty user info's "@" and a port's leading zeros.
  Check(Rebuild(url).size() <= text.size());
}

// `known` marks the fuzzer's own table, whose rows are distinct and never chain; the
// build's table is a publisher's value and gets only the checks that hold for any.
void CheckHostPolicy(const std::wstring& text, dl::url::LegacyHostTable table, bool known) {
  const std::vector<std::wstring> single = dl::url::HostFallbackList(text, false, table);
  const std::vector<std::wstring> both = dl::url::HostFallbackList(text, true, table);
  Check(single.size() == 1);
  Check(both.size() == 1 || both.size() == 2);
  Check(both.front() == single.front());
  Check(dl::url::PreferOfficialHost(text, table) == single.front());
  Check(both.size() == 1 || both[0] == text || both[1] == text);
  if (table.empty()) Check(both.size() == 1 && both[0] == text);

  if (!known) return;
  const std::optional<ParsedUrl> original = dl::url::ParseUrl(text);
  for (const std::wstring& entry : both) {
    if (entry == text) continue;
    const std::optional<ParsedUrl> moved = dl::url::ParseUrl(entry);
    Check(original.has_value() && moved.has_value());
    Check(moved->scheme == L"https" && moved->hostKind == HostKind::Name);
    Check(moved->port == original->port && moved->path == original->path);
    Check(moved->query == original->query && moved->fragment == original->fragment);
    Check(moved->host != original->host);
  }
  // Moving to the official host is final: the official host is never moved again.
  Check(dl::url::PreferOfficialHost(single.front(), table) == single.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = Decode(data, size);

  const std::optional<ParsedUrl> parsed = dl::url::ParseUrl(text);
  if (parsed) CheckParsed(text, *parsed);

  const bool isHttp = dl::url::IsHttpUrl(text);
  Check(isHttp == (parsed && parsed->hasAuthority &&
                   (parsed->scheme == L"http" || parsed->scheme == L"https")));
  if (dl::url::IsHttpsLink(text)) {
    Check(isHttp && parsed->scheme == L"https" && parsed->userInfo.empty());
    Check(text.size() <= 512);
  }

  if (const std::optional<std::wstring> origin = dl::url::NormalizeApiBase(text)) {
    Check(isHttp && origin->size() <= text.size());
    Check(dl::url::NormalizeApiBase(*origin) == origin);
  }

  CheckHostPolicy(text, kTable, true);
  CheckHostPolicy(text, dl::url::LegacyHostTable{}, true);
  CheckHostPolicy(text, dl::product::kLegacyHosts, false);
  return 0;
}
