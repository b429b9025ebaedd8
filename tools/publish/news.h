// Signing a news feed for the launcher's news pane.
#pragma once

#include <string>
#include <string_view>

#include "tools/publish/signing_key.h"

namespace dl::publish {

// Returns the signed news envelope of a news body ("duskmere-news-v1" JSON). A
// leading UTF-8 byte order mark is dropped. Throws PublishError when the launcher's
// news reader refuses the body, when it names another product or channel than
// given, or when the envelope would be larger than 64 KiB.
std::string SignNews(const SigningKey& key, const std::wstring& product,
                     const std::wstring& channel, std::string_view newsBody);

}  // namespace dl::publish
