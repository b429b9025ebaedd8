/*
 * Writes launcher.json documents into a temporary folder, loads them and compares the resulting
 * settings or the error. The fixture supplies a built-in release key from a test signer, so a
 * document needs only a release source to load; the key tests change that built-in set before
 * loading again. Faults end in three ways, and the tests keep them apart: some refuse the whole
 * load with an exception, some leave an error code in the loaded settings, and some count as if
 * the member were absent.
 */
#include "settings/launcher_settings.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "crypto/trusted_key.h"
#include "fs/path.h"
#include "json/writer.h"
#include "support/temp_folder.h"
#include "support/test_signer.h"
#include "text/encoding.h"

namespace dl::settings {
namespace {

// Returns the text as a JSON string literal.
std::string Quote(const std::wstring& text) {
  // Adds the quotes around the escaped text. Escaping matters for the values passed here: PEM keys
  // contain line breaks and Windows paths contain backslashes, neither of which may stand raw in a
  // JSON string.
  std::string out = "\"";
  json::EscapeUtf8(text, out);
  return out + "\"";
}

class LauncherSettingsTest : public dl::testing::TempFolderTest {
 protected:
  // Without the built-in key set in the body, a document that names no keys would be refused for
  // having no trusted release key.
  LauncherSettingsTest()
      : pem_(signer_.PublicKeyPem()), keyId_(crypto::ParseTrustedKey(pem_).keyId) {
    builtIn_.releaseKeys = {pem_};
  }

  // Replaces the document of any earlier call, so one test can load several in turn. The built-in
  // keys are read at the time of the call, so a change to builtIn_ affects the next load.
  LauncherSettings Load(const std::string& document) {
    dl::testing::WriteTestFile(temp_ / L"launcher.json", document);
    return LoadLauncherSettings(temp_.Path(), builtIn_);
  }

  // Loads "{" + members + "}" with a release source.
  LauncherSettings LoadMembers(const std::string& members) {
    return Load(R"({"releaseSource":"https://dl.example.com/")" +
                (members.empty() ? "" : "," + members) + "}");
  }

  // Gives the message of a refused load, or "(loaded)" if nothing was thrown, so that an
  // unexpected success shows up as a readable mismatch in the comparison.
  std::string LoadError(const std::string& document) {
    try {
      Load(document);
    } catch (const SettingsError& e) {
      return e.what();
    }
    return "(loaded)";
  }

  // The order of these members matters: pem_ is initialized from signer_, and keyId_ from pem_.
  // Declaring them in another order would read a member before it is constructed.
  dl::testing::TestSigner signer_;
  std::wstring pem_;
  std::wstring keyId_;
  BuiltInKeys builtIn_;
};

TEST_F(LauncherSettingsTest, OnlyAReleaseSourceGivesTheDefaults) {
  // The raw string leaves both backslashes in the file, where JSON reads them as one; the expected
  // value below is therefore D:\Releases as well.
  const LauncherSettings s = Load(R"({"releaseSource":"D:\\Releases"})");
  EXPECT_EQ(s.releaseSource, L"D:\\Releases");
  EXPECT_EQ(s.product, L"game");
  EXPECT_EQ(s.channel, L"dev");
  EXPECT_EQ(s.launcherProduct, L"launcher");
  EXPECT_EQ(s.launcherChannel, L"dev");
  EXPECT_EQ(s.gameFolder, temp_ / L"Game");
  EXPECT_EQ(s.userDataFolder, temp_ / L"UserData");
  // Without a statusUrl member the status stays enabled although it has no address. Only a member
  // that is present can switch it off.
  EXPECT_TRUE(s.statusEnabled);
  EXPECT_TRUE(s.statusUrl.empty());
  EXPECT_EQ(s.statusLabel, L"Alpha server [dev only]");
  EXPECT_TRUE(s.launcherSelfUpdate);
  EXPECT_FALSE(s.easyAntiCheatNotice);
  EXPECT_FALSE(s.legacyHostFallback);
  ASSERT_EQ(s.releaseKeys.size(), 1u);
  EXPECT_EQ(s.releaseKeys[0].keyId, keyId_);
  EXPECT_TRUE(s.newsKeys.empty());
  // The three built-in links are valid https addresses.
  ASSERT_EQ(s.links.size(), 3u);
  EXPECT_EQ(s.links[0].kind, LinkKind::Website);
  EXPECT_EQ(s.links[2].kind, LinkKind::Coffee);
  EXPECT_FALSE(s.linkSettingError);
  EXPECT_FALSE(s.accountSettingError);
}

TEST_F(LauncherSettingsTest, ByteOrderMarkCommentsAndTrailingCommas) {
  // The byte order mark comes before the first comment, so it has to be skipped before any
  // parsing. One trailing comma closes the array and another the object; the one in the array must
  // not add an empty argument.
  const LauncherSettings s = Load(
      "\xEF\xBB\xBF// publisher's notes\n{\n  /* where */ "
      "\"releaseSource\": \"x\",\n  \"extraArguments\": [\"-a\",],\n}\n");
  EXPECT_EQ(s.releaseSource, L"x");
  EXPECT_EQ(s.extraArguments, std::vector<std::wstring>{L"-a"});
}

TEST_F(LauncherSettingsTest, FileFaults) {
  // The position counts from 0: the brace is byte 0, and the text ends where byte 1 would be.
  EXPECT_EQ(LoadError("{"),
            "launcher.json is not valid JSON: invalid JSON: expected property name at byte 1");
  EXPECT_EQ(LoadError(R"({"releaseSource":5})"), "launcher.json: releaseSource is empty.");
  EXPECT_EQ(LoadError(R"({"releaseSource":""})"), "launcher.json: releaseSource is empty.");
  // An array is valid JSON but has no members, so it gets the message for a missing release
  // source, not the one for invalid JSON.
  EXPECT_EQ(LoadError("[1,2]"), "launcher.json: releaseSource is empty.");
  // Three blanks are a release source: it is not trimmed.
  EXPECT_EQ(Load(R"({"releaseSource":"   "})").releaseSource, L"   ");
}

TEST_F(LauncherSettingsTest, MissingFile) {
  try {
    // No document has been written at this point, since the test calls the loader directly instead
    // of through Load.
    LoadLauncherSettings(temp_.Path(), builtIn_);
    FAIL() << "loaded";
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "launcher.json is missing next to the launcher.");
  }
  // A folder of that name does not count.
  ASSERT_TRUE(::CreateDirectoryW((temp_ / L"launcher.json").c_str(), nullptr));
  EXPECT_THROW(LoadLauncherSettings(temp_.Path(), builtIn_), SettingsError);
}

TEST_F(LauncherSettingsTest, ProductNames) {
  // Lower-case letters, digits and hyphens pass; a capital, an underscore, an empty name or 33
  // letters do not. The launcher's own product and channel follow the same rule but have a
  // separate message, so the error names the right pair.
  struct Case {
    std::string members;
    std::string error;  // empty: loads
  } cases[] = {
      {R"("product":"Game")", "launcher.json: product or channel is invalid."},
      {R"("product":")" + std::string(33, 'p') + "\"",
       "launcher.json: product or channel is invalid."},
      {R"("product":"live-2")", ""},
      {R"("channel":"beta_1")", "launcher.json: product or channel is invalid."},
      {R"("product":7)", ""},  // another type counts as absent: the default applies
      {R"("launcherProduct":"Launcher")",
       "launcher.json: launcherProduct or launcherChannel is invalid."},
      {R"("launcherChannel":"")", "launcher.json: launcherProduct or launcherChannel is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    std::string error;
    try {
      LoadMembers(c.members);
    } catch (const SettingsError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
  }
  // The launcher's channel follows the game's channel unless the file sets it: "beta" alone gives
  // beta for both, while an explicit "stable" stays as given.
  EXPECT_EQ(LoadMembers(R"("channel":"beta")").launcherChannel, L"beta");
  EXPECT_EQ(LoadMembers(R"("channel":"beta","launcherChannel":"stable")").launcherChannel,
            L"stable");
}

TEST_F(LauncherSettingsTest, StatusAndAccountAddresses) {
  LauncherSettings s = LoadMembers(R"("statusUrl":"")");
  EXPECT_FALSE(s.statusEnabled);
  s = LoadMembers(R"("statusUrl":42)");  // present, of any type: decides statusEnabled
  EXPECT_FALSE(s.statusEnabled);
  // Surrounding blanks are trimmed and plain http is accepted here, unlike for the account address
  // below.
  s = LoadMembers(R"("statusUrl":" http://127.0.0.1:8080/status ")");
  EXPECT_TRUE(s.statusEnabled);
  EXPECT_EQ(s.statusUrl, L"http://127.0.0.1:8080/status");
  // The default port 443 and the final slash are dropped from the base address. With no statusUrl
  // in the file, the status address is the base plus /v1/status, so a slash left over would be
  // doubled.
  s = LoadMembers(R"("apiBaseUrl":"https://api.example.com:443/")");
  EXPECT_EQ(s.apiBaseUrl, L"https://api.example.com");
  EXPECT_EQ(s.statusUrl, L"https://api.example.com/v1/status");
  EXPECT_TRUE(s.statusEnabled);
  // A bad statusUrl refuses the whole load, whereas bad account addresses only leave an error
  // code.
  EXPECT_EQ(LoadError(R"({"releaseSource":"x","statusUrl":"ftp://example.com/s"})"),
            "launcher.json: statusUrl must be an absolute http(s) URL or empty.");

  // Both addresses are bad: the base has a path and the account page is not https. Both end up
  // empty, and the one error field reports the base address.
  s = LoadMembers(R"("apiBaseUrl":"https://api.example.com/api","accountUrl":"http://x.example")");
  EXPECT_TRUE(s.apiBaseUrl.empty());
  EXPECT_EQ(s.accountSettingError, "SETTINGS_API_BASE_URL_INVALID");
  EXPECT_TRUE(s.accountUrl.empty());
  s = LoadMembers(R"("accountUrl":"https://user@account.example.com/")");
  EXPECT_EQ(s.accountSettingError, "SETTINGS_ACCOUNT_URL_INVALID");
  s = LoadMembers(R"("accountUrl":" https://account.example.com/me ")");
  EXPECT_EQ(s.accountUrl, L"https://account.example.com/me");
  EXPECT_FALSE(s.accountSettingError);
}

TEST_F(LauncherSettingsTest, Links) {
  // An empty address removes that link without an error, so the Coffee link moves from index 2 to
  // index 1.
  LauncherSettings s = LoadMembers(R"("discordUrl":"")");
  ASSERT_EQ(s.links.size(), 2u);
  EXPECT_EQ(s.links[1].kind, LinkKind::Coffee);
  EXPECT_FALSE(s.linkSettingError);
  // The http link is dropped and reported, but the other two remain usable and the load succeeds.
  s = LoadMembers(
      R"("discordUrl":"http://discord.example.com/x","websiteUrl":" https://w.example.com/ ")");
  ASSERT_EQ(s.links.size(), 2u);
  EXPECT_EQ(s.links[0].address, L"https://w.example.com/");
  EXPECT_EQ(s.links[1].kind, LinkKind::Coffee);
  EXPECT_EQ(s.linkSettingError, "SETTINGS_LINK_INVALID");
}

TEST_F(LauncherSettingsTest, Folders) {
  ::SetEnvironmentVariableW(L"DL_SETTINGS_TEST_ROOT", temp_.Path().c_str());
  // The variable set above must exist before this load, which expands it. The second path shows
  // slashes turned into backslashes and ".." resolved: C:/Data/../Player becomes C:\Player.
  LauncherSettings s = LoadMembers(
      R"("gameFolder":"%DL_SETTINGS_TEST_ROOT%\\Games\\Duskmere","userDataFolder":"C:/Data/../Player")");
  EXPECT_EQ(s.gameFolder, temp_ / L"Games\\Duskmere");
  EXPECT_EQ(s.userDataFolder, L"C:\\Player");
  // An explicit empty user data folder stays empty instead of taking the UserData default. A
  // relative game folder is resolved against the launcher's folder, so "..\Shared" lands beside
  // it.
  s = LoadMembers(R"("userDataFolder":"","gameFolder":"..\\Shared")");
  EXPECT_TRUE(s.userDataFolder.empty());
  EXPECT_EQ(s.gameFolder, fs::Parent(temp_.Path()) + L"\\Shared");
}

TEST_F(LauncherSettingsTest, NewsLocations) {
  struct Case {
    std::string newsUrl;
    std::string error;  // empty: loads
  } cases[] = {
      {"https://cdn.example.com/news/live.json", ""},
      {"https://cdn.example.com/news/",
       "launcher.json: newsUrl must be the URL of the news file, "
       "without user info, query or fragment."},
      {"https://cdn.example.com/news.json?v=2",
       "launcher.json: newsUrl must be the URL of the "
       "news file, without user info, query or fragment."},
      {"https://cdn.example.com",
       "launcher.json: newsUrl must be the URL of the news file, "
       "without user info, query or fragment."},
      {"ftp://cdn.example.com/news.json",
       "launcher.json: newsUrl must be an http(s) URL or a file path."},
      {"C:\\News\\news.json", ""},
      {"news\\feed.json", ""},
      {"C:\\News\\", "launcher.json: newsUrl must name a file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newsUrl);
    std::string error;
    try {
      // Every location is wrapped in blanks, so an accepted one also proves the trimming. The
      // relative path has to come back as written, not joined to the launcher's folder.
      const LauncherSettings s =
          LoadMembers(R"("newsUrl":)" + Quote(text::Utf8ToUtf16OrThrow(" " + c.newsUrl + " ")));
      EXPECT_EQ(s.newsUrl, text::Utf8ToUtf16OrThrow(c.newsUrl));
    } catch (const SettingsError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(LauncherSettingsTest, DownloadLimitDefault) {
  // The last value is above the largest 64-bit signed integer, about 9.2e18, and must give 0
  // rather than a wrapped or clamped number.
  const struct {
    const char* members;
    std::int64_t limit;
  } cases[] = {
      {"", 0},
      {R"("downloadLimitBytesPerSecond":4194304)", 4194304},
      {R"("downloadLimitBytesPerSecond":0)", 0},
      // Not a whole number of bytes of 0 or more: as if absent.
      {R"("downloadLimitBytesPerSecond":-5)", 0},
      {R"("downloadLimitBytesPerSecond":2.5)", 0},
      {R"("downloadLimitBytesPerSecond":"4194304")", 0},
      {R"("downloadLimitBytesPerSecond":99999999999999999999)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(LoadMembers(c.members).downloadLimitBytesPerSecond, c.limit);
  }
}

TEST_F(LauncherSettingsTest, SwitchesTakeOnlyTheirLiteral) {
  // Each wrong-typed value asks for the opposite of that switch's default, so accepting any of
  // them would change a result.
  LauncherSettings s = LoadMembers(
      R"("launcherSelfUpdate":"false","easyAntiCheatNotice":1,"legacyHostFallback":"true")");
  EXPECT_TRUE(s.launcherSelfUpdate);
  EXPECT_FALSE(s.easyAntiCheatNotice);
  EXPECT_FALSE(s.legacyHostFallback);
  s = LoadMembers(
      R"("launcherSelfUpdate":false,"easyAntiCheatNotice":true,"legacyHostFallback":true)");
  EXPECT_FALSE(s.launcherSelfUpdate);
  EXPECT_TRUE(s.easyAntiCheatNotice);
  EXPECT_TRUE(s.legacyHostFallback);
}

TEST_F(LauncherSettingsTest, StatusLabel) {
  // Control characters, the U+202E direction mark and blanks are removed first. Nothing is left
  // here, so the default label applies.
  EXPECT_EQ(LoadMembers(R"("statusLabel":"\u0001\u0002\u202e\t ")").statusLabel,
            L"Alpha server [dev only]");
  // A label of 80 letters is cut to 64, not refused.
  EXPECT_EQ(LoadMembers(R"("statusLabel":")" + std::string(80, 'L') + "\"").statusLabel,
            std::wstring(64, L'L'));
  EXPECT_EQ(LoadMembers(R"("statusLabel":" Realm \u202eEU ")").statusLabel, L"Realm EU");
}

TEST_F(LauncherSettingsTest, ExtraArguments) {
  // The empty text, the number and the null are skipped without an error, and the rest keep their
  // order. "-b c" stays one argument despite its blank.
  EXPECT_EQ(LoadMembers(R"("extraArguments":["-a","",3,null,"-b c"])").extraArguments,
            (std::vector<std::wstring>{L"-a", L"-b c"}));
  EXPECT_TRUE(LoadMembers(R"("extraArguments":"-a")").extraArguments.empty());
}

TEST_F(LauncherSettingsTest, KeysFromTheFile) {
  dl::testing::TestSigner other;
  const std::string otherPem = Quote(other.PublicKeyPem());
  // A build without a built-in release key takes the keys of the file.
  builtIn_ = {};
  // The empty text and the number in the list are skipped, leaving one release key. The news key
  // comes from its own list and does not count as a release key.
  LauncherSettings s = LoadMembers(R"("trustedKeys":[)" + otherPem +
                                   R"(,"",5],"trustedNewsKeys":[)" + Quote(pem_) + "]");
  ASSERT_EQ(s.releaseKeys.size(), 1u);
  EXPECT_EQ(s.releaseKeys[0].keyId, crypto::ParseTrustedKey(other.PublicKeyPem()).keyId);
  ASSERT_EQ(s.newsKeys.size(), 1u);
  // A list holding only an empty text yields no key at all, and with none built in the load is
  // refused.
  EXPECT_EQ(LoadError(R"({"releaseSource":"x","trustedKeys":[""]})"),
            "launcher.json: no trusted release key; updates cannot be verified.");
  // A key the reader refuses fails the load with the reader's own error.
  try {
    LoadMembers(R"("trustedKeys":["not a key"])");
    FAIL() << "loaded";
  } catch (const UpdateError& e) {
    EXPECT_STREQ(e.Code(), "RELEASE_KEY_UNTRUSTED");
  }

  // With a built-in key the file's keys are ignored, even broken ones ...
  builtIn_.releaseKeys = {pem_};
  s = LoadMembers(R"("trustedKeys":["not a key"])");
  ASSERT_EQ(s.releaseKeys.size(), 1u);
  EXPECT_EQ(s.releaseKeys[0].keyId, keyId_);
  // ... unless the build allows keys from the file.
  builtIn_.allowConfigKeys = true;
  s = LoadMembers(R"("trustedKeys":[)" + otherPem + "]");
  // Allowing keys from the file adds them to the built-in one instead of replacing it, hence two.
  EXPECT_EQ(s.releaseKeys.size(), 2u);
}

}  // namespace
}  // namespace dl::settings
