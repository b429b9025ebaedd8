// The file token storage ("account.bin" with DPAPI) on real files, and the machine
// key.
#include <windows.h>

#include <dpapi.h>
#include <gtest/gtest.h>

#include "account/file_token_storage.h"
#include "account/machine_key.h"
#include "core/handle.h"
#include "fs/file_system.h"
#include "product_keys.h"
#include "support/temp_folder.h"

namespace dl::account {
namespace {

using dl::testing::WriteTestFile;

std::string ReadBytes(const std::wstring& path) { return fs::ReadFile(path); }

// Returns "DRT1" and the bytes sealed by DPAPI with the given entropy.
std::string SealedFile(std::string_view clear, std::string_view entropy) {
  // DATA_BLOB has only a non-const pointer, hence the casts. CryptProtectData reads these two
  // buffers and does not write to them.
  DATA_BLOB in{static_cast<DWORD>(clear.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt. Without the
  // local-machine flag the result is bound to the current Windows user.
  EXPECT_TRUE(
      ::CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  // DPAPI allocates the output and leaves freeing it with LocalFree to the caller. The owner does
  // so on return, after the bytes have been copied into the string.
  const UniqueLocalMemory owner(out.pbData);
  return "DRT1" + std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

// The two folders in the path do not exist at first, so Save has to create them.
class FileTokenStorageTest : public dl::testing::TempFolderTest {
 protected:
  std::wstring path_ = temp_ / L"UserData\\Launcher\\account.bin";
  FileTokenStorage storage_{path_};
};

// ---------------------------------------------------------------------------
// Saving and loading
// ---------------------------------------------------------------------------

TEST_F(FileTokenStorageTest, RoundTripCreatesTheFolders) {
  // Asking before anything was saved must simply report no token, although even the folders are
  // missing.
  EXPECT_FALSE(storage_.HasStoredToken());
  EXPECT_FALSE(storage_.Load().has_value());
  storage_.Save("rt.first-token_value");
  EXPECT_TRUE(storage_.HasStoredToken());
  EXPECT_EQ(storage_.Load(), std::optional<std::string>("rt.first-token_value"));
  storage_.Save("rt.second");
  EXPECT_EQ(storage_.Load(), std::optional<std::string>("rt.second"));
  // Loading does not use the file up.
  EXPECT_EQ(storage_.Load(), std::optional<std::string>("rt.second"));
}

TEST_F(FileTokenStorageTest, FileIsMagicAndCiphertextOnly) {
  const std::string token = "rt.SECRET-token-that-must-not-appear-in-the-clear";
  storage_.Save(token);
  const std::string content = ReadBytes(path_);
  // Four bytes of magic and at least one of sealed data; Load refuses anything shorter.
  ASSERT_GE(content.size(), 5u);
  EXPECT_EQ(content.substr(0, 4), "DRT1");
  EXPECT_EQ(content.find("SECRET"), std::string::npos);
  // The largest size that Load accepts. A bigger file could be saved but would be thrown away at
  // the next load.
  EXPECT_LE(content.size(), 16384u);
  // Nothing is left beside the file: the temporary file was moved over it.
  EXPECT_EQ(fs::ListFiles(fs::Parent(path_)), std::vector<std::wstring>{path_});
}

TEST_F(FileTokenStorageTest, NonAsciiTokenRoundTrips) {
  // Contains a two-byte and a four-byte UTF-8 sequence, which must come back byte for byte. The
  // literal is split because the "f" would otherwise be read as part of the hex escape before it.
  const std::string token =
      "r\xC3\xA9"
      "f\xF0\x9F\x98\x80";
  storage_.Save(token);
  EXPECT_EQ(storage_.Load(), std::optional<std::string>(token));
}

TEST_F(FileTokenStorageTest, ClearDeletesAndNeverFails) {
  storage_.Clear();  // nothing there
  storage_.Save("rt.x");
  storage_.Clear();
  EXPECT_FALSE(storage_.HasStoredToken());
  EXPECT_FALSE(fs::GetInfo(path_).exists);
}

TEST_F(FileTokenStorageTest, SaveFailureIsAnIoError) {
  // The folder cannot be created: a file stands where it should be.
  WriteTestFile(temp_ / L"UserData", "not a folder");
  // The storage lets the error out to its caller. Session turns it into the notice that the
  // sign-in could not be saved.
  EXPECT_THROW(storage_.Save("rt.x"), fs::IoError);
}

// ---------------------------------------------------------------------------
// What load discards
// ---------------------------------------------------------------------------

TEST_F(FileTokenStorageTest, BadFilesAreDeleted) {
  // The length is given explicitly, so the entropy is taken as 50 bytes and not as text that ends
  // at a zero.
  const std::string entropy(product::kTokenEntropy, 50);
  // The cases follow the checks: size (4 + 16381 = 16385 is one byte too many), magic, DPAPI, and
  // last the token itself. The token cases are sealed with the right entropy, so unsealing
  // succeeds and only the content can be refused: invalid UTF-8, control characters or nothing at
  // all. Some literals are split to keep the "b" out of the hex escape.
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"4 bytes", "DRT1"},
      {"empty", ""},
      {"16385 bytes", "DRT1" + std::string(16381, 'x')},
      {"wrong magic", "DRT2" + SealedFile("rt.valid", entropy).substr(4)},
      {"lower-case magic", "drt1" + SealedFile("rt.valid", entropy).substr(4)},
      {"damaged blob",
       [&] {
         std::string file = SealedFile("rt.valid", entropy);
         // XOR with a non-zero value changes the byte whatever it was.
         file[file.size() - 25] ^= 0x55;  // in the ciphertext
         return file;
       }()},
      {"truncated blob", SealedFile("rt.valid", entropy).substr(0, 40)},
      {"random bytes after the magic", "DRT1" + std::string(200, '\x5A')},
      {"another build's entropy", SealedFile("rt.valid", std::string(50, 'E'))},
      {"no entropy", SealedFile("rt.valid", "")},
      {"invalid UTF-8 token", SealedFile("rt.\xC0\xA9", entropy)},
      {"control character in the token", SealedFile("rt.a\nb", entropy)},
      {"C1 control in the token", SealedFile("rt.a\xC2\x85"
                                             "b",
                                             entropy)},
      {"DEL in the token", SealedFile("rt.a\x7F"
                                      "b",
                                      entropy)},
      {"empty token", SealedFile("", entropy)},
  };
  // Load must both return nothing and remove the file, so that the same bad content is not met
  // again at every start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTestFile(path_, c.content);
    EXPECT_FALSE(storage_.Load().has_value());
    EXPECT_FALSE(fs::GetInfo(path_).exists);
  }
}

TEST_F(FileTokenStorageTest, SizesAtTheLimitsAreRead) {
  const std::string entropy(product::kTokenEntropy, 50);
  // A 5-byte file is read (and then refused for its content, not for its size).
  WriteTestFile(path_, "DRT1x");
  EXPECT_FALSE(storage_.Load().has_value());
  EXPECT_FALSE(fs::GetInfo(path_).exists);
  // A long valid token still fits.
  const std::string token = "rt." + std::string(4000, 'k');
  WriteTestFile(path_, SealedFile(token, entropy));
  EXPECT_EQ(storage_.Load(), std::optional<std::string>(token));
}

// Built without Save, this file fixes the format from outside: the magic, then the bare token
// sealed with the 50 bytes of entropy. A change made to Save and Load together would pass the
// round trip but fail here.
TEST_F(FileTokenStorageTest, ValidFileWrittenByHandIsAccepted) {
  WriteTestFile(path_, SealedFile("rt.hand-made", std::string(product::kTokenEntropy, 50)));
  EXPECT_EQ(storage_.Load(), std::optional<std::string>("rt.hand-made"));
}

TEST_F(FileTokenStorageTest, UnreadableFileIsKept) {
  storage_.Save("rt.kept");
  {
    // Another program holds the file without sharing: it cannot be read now.
    const UniqueFileHandle holder(::CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_FALSE(storage_.Load().has_value());
    EXPECT_TRUE(fs::GetInfo(path_).exists);
  }
  // The handle was closed at the end of the block, and the token is readable again.
  EXPECT_EQ(storage_.Load(), std::optional<std::string>("rt.kept"));
}

// Load finds no token here and must leave the folder alone, unlike a bad file.
TEST_F(FileTokenStorageTest, AFolderInThePlaceOfTheFileIsNotAToken) {
  fs::CreateDirectories(path_);
  EXPECT_FALSE(storage_.Load().has_value());
  EXPECT_TRUE(fs::IsDirectory(path_));
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

TEST(TokenFilePathTest, UserDataFolder) {
  // An empty second argument means the UserData folder under the first. Otherwise the given folder
  // takes the place of UserData, and a backslash at its end is not doubled.
  EXPECT_EQ(TokenFilePath(L"C:\\Games\\Duskmere", L""),
            L"C:\\Games\\Duskmere\\UserData\\Launcher\\account.bin");
  EXPECT_EQ(TokenFilePath(L"C:\\Games\\Duskmere", L"D:\\Profiles\\Me"),
            L"D:\\Profiles\\Me\\Launcher\\account.bin");
  EXPECT_EQ(TokenFilePath(L"C:\\Games\\Duskmere", L"D:\\Profiles\\Me\\"),
            L"D:\\Profiles\\Me\\Launcher\\account.bin");
}

// ---------------------------------------------------------------------------
// Machine key
// ---------------------------------------------------------------------------

TEST(MachineKeyTest, DerivedFromGuidAndSid) {
  // A fixed result, so any change in how the key is derived shows up here, even one that still
  // gives 43 characters.
  const std::string expected = "boxN5UGSOGJzPjmbKoHalDmaJut6N7rB8d2WKbvcv04";
  // Blanks around both parts are ignored. The case of the GUID does not matter, but that of the
  // SID does. If either part is empty or blank, the key is empty.
  struct Case {
    const char* name;
    const wchar_t* guid;
    const wchar_t* sid;
    std::string key;
  } cases[] = {
      {"as stored", L"6f1c1a3e-3b8e-4d2a-9c5b-1f2e3d4c5b6a", L"S-1-5-21-0-0-0-1000", expected},
      {"upper-case GUID", L"6F1C1A3E-3B8E-4D2A-9C5B-1F2E3D4C5B6A", L"S-1-5-21-0-0-0-1000",
       expected},
      {"blanks around", L" 6f1c1a3e-3b8e-4d2a-9c5b-1f2e3d4c5b6a\t", L" S-1-5-21-0-0-0-1000 ",
       expected},
      {"the SID keeps its case", L"6f1c1a3e-3b8e-4d2a-9c5b-1f2e3d4c5b6a", L"s-1-5-21-0-0-0-1000",
       "other"},
      {"no GUID", L"", L"S-1-5-21-0-0-0-1000", ""},
      {"blank GUID", L"  ", L"S-1-5-21-0-0-0-1000", ""},
      {"no SID", L"6f1c1a3e-3b8e-4d2a-9c5b-1f2e3d4c5b6a", L"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = MachineKeyFrom(c.guid, c.sid);
    // "other" is a marker and not a key: the result must have the full length yet differ from the
    // expected one.
    if (c.key == "other") {
      EXPECT_EQ(key.size(), 43u);
      EXPECT_NE(key, expected);
    } else {
      EXPECT_EQ(key, c.key);
    }
  }
}

// Uses the real values of the computer running the test, so only the form can be checked: 43
// characters of letters, digits, "-" and "_".
TEST(MachineKeyTest, ThisComputer) {
  const std::string key = ReadMachineKey();
  ASSERT_EQ(key.size(), 43u);
  for (char c : key) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have.
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
  }
  EXPECT_EQ(ReadMachineKey(), key);  // stable
}

}  // namespace
}  // namespace dl::account
