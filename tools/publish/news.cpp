#include "tools/publish/news.h"

#include "core/errors.h"
#include "json/reader.h"
#include "json/value.h"
#include "tools/publish/documents.h"
#include "tools/publish/publisher.h"
#include "trust/release_trust.h"

namespace dl::publish {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw PublishError(message); }

const std::wstring* StringMember(const json::Value& document, std::wstring_view name) {
  const json::Value* value = json::Find(document, name);
  return value && value->type == json::ValueType::String && !value->hasLoneSurrogate ? &value->text
                                                                                     : nullptr;
}

}  // namespace

std::string SignNews(const SigningKey& key, const std::wstring& product,
                     const std::wstring& channel, std::string_view newsBody) {
  if (newsBody.starts_with("\xEF\xBB\xBF")) newsBody.remove_prefix(3);
  json::Value document;
  try {
    document = json::Parse(newsBody, {.maxDepth = 4});
  } catch (const json::SyntaxError& error) {
    Fail(std::string("the news file is not valid JSON: ") + error.what());
  }
  const std::wstring* format = StringMember(document, L"format");
  if (!format || *format != L"duskmere-news-v1") {
    Fail("the news file's \"format\" must be \"duskmere-news-v1\"");
  }
  const std::wstring* feedProduct = StringMember(document, L"product");
  const std::wstring* feedChannel = StringMember(document, L"channel");
  if (!feedProduct || !feedChannel || *feedProduct != product || *feedChannel != channel) {
    Fail("the news file's \"product\" and \"channel\" must be the ones given");
  }
  const std::wstring* published = StringMember(document, L"publishedUtc");
  if (!published || !trust::ParseUtcSeconds(*published)) {
    Fail("the news file's \"publishedUtc\" must be written YYYY-MM-DDTHH:MM:SSZ");
  }
  const json::Value* items = json::Find(document, L"items");
  if (!items || items->type != json::ValueType::Array) Fail("the news file has no \"items\" array");
  if (items->items.size() > 20) Fail("the news file has more than 20 items");

  const std::string envelope = WriteEnvelope(trust::kNewsEnvelopeFormat, key.PublicKey().keyId,
                                             newsBody, key.Sign(newsBody));
  if (envelope.size() > trust::kMaxEnvelopeBytes) {
    Fail("the signed news would be larger than 64 KiB; shorten the news file");
  }
  // Opened with the launcher's own code before anything is written.
  trust::ReleaseTrust({key.PublicKey()}, {})
      .OpenEnvelope(envelope, trust::kNewsEnvelopeFormat, "NEWS_INVALID", true);
  return envelope;
}

}  // namespace dl::publish
