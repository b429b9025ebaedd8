// Feeds arbitrary bytes to the server status reader and checks that whatever it
// accepts keeps the document's limits: at most 16 realms, display-clean names of at
// most 64 units, a load only for realms that are online, and row texts for each.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "status/server_status.h"
#include "text/encoding.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsDisplayClean(std::wstring_view text) {
  for (wchar_t c : text) {
    const auto unit = static_cast<std::uint32_t>(c);
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E) ||
        (unit >= 0x2066 && unit <= 0x2069)) {
      return false;
    }
  }
  return !dl::text::HasLoneSurrogate(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<dl::status::ServerStatus> status =
      dl::status::ParseServerStatus(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!status) return 0;
  Check(status->realms.size() <= dl::status::kMaxRealms);
  for (const dl::status::RealmStatus& realm : status->realms) {
    Check(realm.id.size() <= 64 && IsDisplayClean(realm.id));
    Check(realm.name.size() <= 64 && IsDisplayClean(realm.name));
    Check(realm.playersOnline >= 0);
    Check(realm.load.empty() || realm.state == dl::status::RealmState::Online);
    Check(realm.load.empty() || realm.load == L"low" || realm.load == L"medium" ||
          realm.load == L"high" || realm.load == L"full");
    const std::wstring longText = dl::status::RealmText(realm);
    const std::wstring shortText = dl::status::RealmShortText(realm);
    Check(!longText.empty() && shortText.size() <= longText.size());
  }
  return 0;
}
