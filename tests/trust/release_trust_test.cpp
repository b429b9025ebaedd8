/*
 * Checks which signed envelopes ReleaseTrust opens and with which error it refuses the others. The
 * fixture creates signers, registers the public keys of two of them and builds envelopes that
 * carry a signed body. OpenEnvelope either returns the decoded body or throws UpdateError, whose
 * code tells a malformed envelope, an untrusted key and a bad signature apart. Release keys and
 * news keys are held in separate lists, and a flag on each call decides whether the news keys
 * count.
 */
#include "trust/release_trust.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/errors.h"
#include "crypto/trusted_key.h"
#include "envelope_builder.h"
#include "support/test_signer.h"

namespace dl::trust {
namespace {

using testing::Envelope;
using testing::PointerBody;

// Holds a trust with one release key and one news key. The third signer's key is never registered,
// so its signatures stand for those of an outsider.
class ReleaseTrustTest : public ::testing::Test {
 protected:
  ReleaseTrustTest()
      : releaseKey_(crypto::ParseTrustedKey(releaseSigner_.PublicKeyPem())),
        newsKey_(crypto::ParseTrustedKey(newsSigner_.PublicKeyPem())),
        trust_({releaseKey_}, {newsKey_}) {}

  // The signature covers the raw body bytes, not their Base64 text and not the other envelope
  // members. Signer and key are separate arguments and must belong together for the envelope to
  // open.
  std::string SignedBy(const dl::testing::TestSigner& signer, const crypto::TrustedKey& key,
                       const std::string& body,
                       const std::string& format = "duskmere-signed-release-v1") {
    return Envelope(body, signer.Sign(body), key.keyId, format);
  }

  // Compares code and message in full. Shape faults are reported under the code the caller passes
  // in, here RELEASE_POINTER_INVALID, while key and signature faults have codes of their own.
  void ExpectError(const std::string& envelope, const char* code, const std::string& message,
                   std::wstring_view format = kReleaseEnvelopeFormat, bool news = false) {
    try {
      trust_.OpenEnvelope(envelope, format, "RELEASE_POINTER_INVALID", news);
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(code) + ": " + message);
    }
  }

  // Members are initialised in the order of declaration: the signers first, then the keys parsed
  // from them, then the trust built from the keys. Another order would read members that do not
  // exist yet.
  dl::testing::TestSigner releaseSigner_, newsSigner_, strangerSigner_;
  crypto::TrustedKey releaseKey_, newsKey_;
  ReleaseTrust trust_;
};

TEST_F(ReleaseTrustTest, NeedsAReleaseKey) {
  try {
    // The news key does not make up for the missing release key.
    ReleaseTrust empty({}, {newsKey_});
    FAIL() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "at least one trusted release key is required");
  }
}

TEST_F(ReleaseTrustTest, OpensASignedEnvelope) {
  const std::string body = PointerBody();
  EXPECT_EQ(trust_.OpenEnvelope(SignedBy(releaseSigner_, releaseKey_, body), kReleaseEnvelopeFormat,
                                "RELEASE_POINTER_INVALID", false),
            body);
}

TEST_F(ReleaseTrustTest, SizeLimitIsExactly64KiB) {
  const std::string envelope = SignedBy(releaseSigner_, releaseKey_, PointerBody());
  // Spaces after the closing brace leave the JSON value as it is, so only the size changes: 65536
  // bytes still open, and one more space is refused.
  const std::string padded = envelope + std::string(65536 - envelope.size(), ' ');
  ASSERT_EQ(padded.size(), 65536u);
  EXPECT_NO_THROW(
      trust_.OpenEnvelope(padded, kReleaseEnvelopeFormat, "RELEASE_POINTER_INVALID", false));
  ExpectError(padded + " ", "RELEASE_POINTER_INVALID", "envelope larger than 64 KiB");
}

TEST_F(ReleaseTrustTest, NewsKeysSignOnlyNews) {
  const std::string body = R"({"format":"duskmere-news-v1"})";
  // Properly signed with a registered news key, so only the kind of envelope decides whether it
  // opens.
  const std::string news = SignedBy(newsSigner_, newsKey_, body, "duskmere-signed-news-v1");
  EXPECT_EQ(trust_.OpenEnvelope(news, kNewsEnvelopeFormat, "NEWS_INVALID", true), body);
  // Release keys sign news too.
  EXPECT_NO_THROW(
      trust_.OpenEnvelope(SignedBy(releaseSigner_, releaseKey_, body, "duskmere-signed-news-v1"),
                          kNewsEnvelopeFormat, "NEWS_INVALID", true));
  // The news key on a release pointer is not trusted.
  const std::string pointer = SignedBy(newsSigner_, newsKey_, PointerBody());
  // The signature itself is good. The envelope is refused because ExpectError leaves its news flag
  // false, which keeps the news keys out of the lookup.
  ExpectError(pointer, "RELEASE_KEY_UNTRUSTED",
              "key '" + text::Utf16ToUtf8(newsKey_.keyId) + "' is not trusted");
}

TEST_F(ReleaseTrustTest, FindKeyPrefersReleaseKeys) {
  // Pointers are compared, so FindKey must return the entry inside the trust's own list and not a
  // copy.
  EXPECT_EQ(trust_.FindKey(releaseKey_.keyId, false), &trust_.ReleaseKeys()[0]);
  EXPECT_EQ(trust_.FindKey(newsKey_.keyId, false), nullptr);
  EXPECT_EQ(trust_.FindKey(newsKey_.keyId, true), &trust_.NewsKeys()[0]);
  // keyIds compare exactly: upper case is another id.
  std::wstring upper = releaseKey_.keyId;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  EXPECT_EQ(trust_.FindKey(upper, true), nullptr);
}

TEST_F(ReleaseTrustTest, MalformedEnvelopes) {
  const std::string body = PointerBody();
  const std::string signature = releaseSigner_.Sign(body);
  const std::string keyId = text::Utf16ToUtf8(releaseKey_.keyId);
  const std::string good = Envelope(body, signature, releaseKey_.keyId);
  // Both texts carry their JSON quotes, because the members lambda below inserts values as they
  // stand.
  const std::string body64 = "\"" + crypto::Base64Encode(body) + "\"";
  const std::string signature64 = "\"" + crypto::Base64Encode(signature) + "\"";
  // An envelope of raw JSON member values; an empty value leaves the member out.
  auto members = [&](const std::string& keyIdJson, const std::string& bodyJson,
                     const std::string& signatureJson) {
    // Envelope() always writes every member as a string. This builder can also leave a member out
    // or give it another type.
    std::string text = R"({"format":"duskmere-signed-release-v1","algorithm":"ECDSA-P256-SHA256")";
    if (!keyIdJson.empty()) text += R"(,"keyId":)" + keyIdJson;
    if (!bodyJson.empty()) text += R"(,"body":)" + bodyJson;
    if (!signatureJson.empty()) text += R"(,"signature":)" + signatureJson;
    return text + "}";
  };
  const std::string keyIdJson = "\"" + keyId + "\"";
  // The expected codes follow the kind of fault: broken shape or Base64 gives the caller's code,
  // an unsupported algorithm or unknown key gives RELEASE_KEY_UNTRUSTED, and a signature that does
  // not fit gives RELEASE_SIGNATURE_INVALID. An array is treated as having no members, so 'format'
  // is missing. "QQ" lacks its padding "==", and "-_-_" uses the URL alphabet. A signature of 65
  // bytes or none at all is valid Base64, so it fails only at verification.
  struct Case {
    const char* name;
    std::string envelope;
    const char* code;
    std::string message;
  } cases[] = {
      {"not JSON", "{", "RELEASE_POINTER_INVALID", "envelope is malformed"},
      {"too deep", R"({"a":[[[[1]]]]})", "RELEASE_POINTER_INVALID", "envelope is malformed"},
      {"byte order mark", "\xEF\xBB\xBF" + good, "RELEASE_POINTER_INVALID",
       "envelope is malformed"},
      {"array", "[]", "RELEASE_POINTER_INVALID", "missing field 'format'"},
      {"news format on a pointer",
       Envelope(body, signature, releaseKey_.keyId, "duskmere-signed-news-v1"),
       "RELEASE_POINTER_INVALID", "unknown envelope format"},
      {"other curve",
       Envelope(body, signature, releaseKey_.keyId, "duskmere-signed-release-v1",
                "ECDSA-P384-SHA384"),
       "RELEASE_KEY_UNTRUSTED", "unsupported signature algorithm"},
      {"other hash",
       Envelope(body, signature, releaseKey_.keyId, "duskmere-signed-release-v1",
                "ECDSA-P256-SHA512"),
       "RELEASE_KEY_UNTRUSTED", "unsupported signature algorithm"},
      {"body missing", members(keyIdJson, "", signature64), "RELEASE_POINTER_INVALID",
       "missing field 'body'"},
      {"signature missing", members(keyIdJson, body64, ""), "RELEASE_POINTER_INVALID",
       "missing field 'signature'"},
      {"keyId missing", members("", body64, signature64), "RELEASE_POINTER_INVALID",
       "missing field 'keyId'"},
      {"keyId a number", members("7", body64, signature64), "RELEASE_POINTER_INVALID",
       "'keyId' must be a string"},
      {"body is a number", members(keyIdJson, "12", signature64), "RELEASE_POINTER_INVALID",
       "envelope is malformed"},
      {"body without padding", members(keyIdJson, R"("QQ")", signature64),
       "RELEASE_POINTER_INVALID", "envelope is malformed"},
      {"url-safe signature", members(keyIdJson, body64, R"("-_-_")"), "RELEASE_POINTER_INVALID",
       "envelope is malformed"},
      {"unknown key",
       Envelope(body, strangerSigner_.Sign(body), L"00112233445566778899aabbccddeeff"),
       "RELEASE_KEY_UNTRUSTED", "key '00112233445566778899aabbccddeeff' is not trusted"},
      {"signed by a stranger", Envelope(body, strangerSigner_.Sign(body), releaseKey_.keyId),
       "RELEASE_SIGNATURE_INVALID", "the release signature does not verify"},
      {"other body", Envelope(body + " ", signature, releaseKey_.keyId),
       "RELEASE_SIGNATURE_INVALID", "the release signature does not verify"},
      {"65-byte signature", Envelope(body, signature + "x", releaseKey_.keyId),
       "RELEASE_SIGNATURE_INVALID", "the release signature does not verify"},
      {"empty signature", Envelope(body, "", releaseKey_.keyId), "RELEASE_SIGNATURE_INVALID",
       "the release signature does not verify"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The defaults apply to every case: the release format is expected and news keys do not count.
    ExpectError(c.envelope, c.code, c.message);
  }
}

TEST_F(ReleaseTrustTest, FlippedSignatureBitsNeverVerify) {
  const std::string body = PointerBody();
  const std::string signature = releaseSigner_.Sign(body);
  // A P-256 signature has two halves of 32 bytes. Steps of 7 over 64 bytes touch the indexes 0 to
  // 28 in the first half and 35 to 63 in the second, ten signatures in all.
  for (size_t i = 0; i < signature.size(); i += 7) {
    std::string flipped = signature;
    // Flips the lowest bit only, so the length stays right and the refusal must come from the
    // check itself. The cast is needed because the operator works on int.
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    SCOPED_TRACE(i);
    ExpectError(Envelope(body, flipped, releaseKey_.keyId), "RELEASE_SIGNATURE_INVALID",
                "the release signature does not verify");
  }
}

TEST_F(ReleaseTrustTest, VerifyReleasePointerParsesTheBody) {
  // Opening and parsing in one call: the signature is checked on the envelope, and the fields come
  // from the body inside it.
  const ReleasePointer pointer =
      VerifyReleasePointer(trust_, SignedBy(releaseSigner_, releaseKey_, PointerBody()));
  EXPECT_EQ(pointer.product, L"game");
  EXPECT_EQ(pointer.channel, L"live");
  EXPECT_EQ(pointer.version, L"1.0.0");
  EXPECT_EQ(pointer.sequence, 3);
  // The parsed time is in seconds since 1970: 21915 days * 86400 = 1893456000.
  EXPECT_EQ(pointer.expiresUtc, 1893456000);
  EXPECT_EQ(pointer.manifestSha256, std::wstring(64, L'c'));
  EXPECT_EQ(pointer.manifestBytes, 1234);
}

}  // namespace
}  // namespace dl::trust
