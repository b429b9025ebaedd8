/*
 * Creates, loads, uses and saves the ECDSA P-256 key that signs releases, with Windows CNG doing
 * the cryptography. A SigningKey holds a CNG key handle together with its public key; Generate and
 * FromPkcs8 fill both, and ReadPrivateKeyFile reaches FromPkcs8 through the PEM text. Keys cross
 * between CNG and the PKCS#8 code as raw blobs of a header and 32-byte numbers. Unusable key files
 * are reported as KeyFileError, failed CNG calls mostly as plain runtime errors.
 */
#include "tools/publish/signing_key.h"

#include <windows.h>

#include <bcrypt.h>
#include <sddl.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/errors.h"
#include "core/wipe.h"
#include "crypto/cng.h"
#include "crypto/sha256.h"
#include "fs/file_system.h"
#include "text/encoding.h"
#include "tools/publish/pkcs8.h"

namespace dl::publish {

namespace {

// Also the size of each point coordinate and of each half of a signature.
constexpr std::size_t kScalarSize = 32;
// Largest key file read: a PEM key is a few hundred bytes.
constexpr std::uint64_t kMaxKeyFileBytes = 65536;

// The status is printed as a signed decimal number: 0xC000000D appears as -1073741811.
void Check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status)) {
    throw std::runtime_error(std::string(what) + " failed (NTSTATUS " + std::to_string(status) +
                             ")");
  }
}

BCRYPT_ALG_HANDLE Provider() {
  BCRYPT_ALG_HANDLE provider = crypto::cng::EcdsaP256Provider();
  if (!provider) throw std::runtime_error("the ECDSA P-256 provider cannot be opened");
  return provider;
}

// Returns the public key of a point through the launcher's own key reader, so a
// key that the launcher would refuse is refused here too.
crypto::TrustedKey TrustedKeyOf(std::string_view x, std::string_view y) {
  const std::string pem = PemEncode("PUBLIC KEY", PublicKeyDer(x, y), false);
  return crypto::ParseTrustedKey(text::Utf8ToUtf16OrThrow(pem));
}

std::string ReadKeyFileText(const std::wstring& path) {
  // Read errors become KeyFileError, so callers handle a missing file and a malformed one alike.
  try {
    return fs::ReadFile(path, kMaxKeyFileBytes);
  } catch (const fs::IoError& error) {
    throw KeyFileError("cannot read the key file '" + text::Utf16ToUtf8(path) +
                       "': " + error.what());
  }
}

// Wipes a buffer of key material when it goes out of scope.
struct WipeOnExit {
  // Only a reference: declare the guard after the vector, so that it runs first, and do not grow
  // the vector meanwhile, or a reallocation would leave an unwiped copy behind.
  std::vector<unsigned char>& bytes;
  // A plain memset just before the memory is freed may be optimised away; SecureZeroMemory is not.
  ~WipeOnExit() { ::SecureZeroMemory(bytes.data(), bytes.size()); }
};

}  // namespace

SigningKey SigningKey::Generate() {
  SigningKey key;
  Check(::BCryptGenerateKeyPair(Provider(), key.key_.Put(), 256, 0), "BCryptGenerateKeyPair");
  // CNG does not let a generated key be used or exported until it is finalized.
  Check(::BCryptFinalizeKeyPair(key.key_.Get(), 0), "BCryptFinalizeKeyPair");
  // The public blob is an 8-byte header, then X and Y of 32 bytes each, 72 bytes in all.
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kScalarSize);
  ULONG size = 0;
  Check(::BCryptExportKey(key.key_.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, blob.data(),
                          static_cast<ULONG>(blob.size()), &size, 0),
        "BCryptExportKey");
  const auto* point = reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB);
  key.public_ = TrustedKeyOf({point, kScalarSize}, {point + kScalarSize, kScalarSize});
  return key;
}

SigningKey SigningKey::FromPkcs8(std::string_view der) {
  P256KeyPair pair = DecodePkcs8(der);
  // The private blob is the header, X, Y and then d: 8 + 3 * 32 = 104 bytes, with X at offset 8, Y
  // at 40 and d at 72.
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kScalarSize);
  WipeOnExit wipeBlob{blob};
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, kScalarSize};
  std::memcpy(blob.data(), &header, sizeof(header));
  std::memcpy(blob.data() + sizeof(header), pair.x.data(), kScalarSize);
  std::memcpy(blob.data() + sizeof(header) + kScalarSize, pair.y.data(), kScalarSize);
  std::memcpy(blob.data() + sizeof(header) + 2 * kScalarSize, pair.d.data(), kScalarSize);
  // The blob now holds the scalar and has its own guard, so this copy goes before the steps below
  // that can throw.
  Wipe(pair.d);

  SigningKey key;
  try {
    key.public_ = TrustedKeyOf(pair.x, pair.y);
  } catch (const UpdateError&) {
    throw KeyFileError("the public key inside the private key file is not a P-256 point");
  }
  if (!BCRYPT_SUCCESS(::BCryptImportKeyPair(Provider(), nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                            key.key_.Put(), blob.data(),
                                            static_cast<ULONG>(blob.size()), 0))) {
    throw KeyFileError("CNG refuses the private key");
  }
  // Some CNG implementations import a private scalar and a public point that do
  // not belong together; a signature that the public key verifies proves they do.
  static constexpr std::string_view kProbe = "quillfen-publish key pair check";
  // Sign uses the imported private half and VerifySignature the public one, so both members must
  // be set by now.
  if (!crypto::VerifySignature(key.public_, kProbe, key.Sign(kProbe))) {
    throw KeyFileError("the private key does not match the public key stored with it");
  }
  return key;
}

SigningKey SigningKey::ReadPrivateKeyFile(const std::wstring& path) {
  // Stays outside the try block because its message already names the path, which the handler
  // below would add a second time.
  std::string text = ReadKeyFileText(path);
  // Declared before the try block so that the handler can still wipe it.
  std::string der;
  try {
    der = PemDecode(text, "PRIVATE KEY");
    Wipe(text);
    SigningKey key = FromPkcs8(der);
    Wipe(der);
    return key;
  } catch (const KeyFileError& error) {
    Wipe(text);
    Wipe(der);
    throw KeyFileError("'" + text::Utf16ToUtf8(path) + "': " + error.what());
  }
}

// The message is hashed here, so callers pass the full text. The result is the raw 64 bytes r
// followed by s, not a DER structure.
std::string SigningKey::Sign(std::string_view message) const {
  crypto::Sha256Digest digest = crypto::Sha256(message);
  std::string signature(2 * kScalarSize, '\0');
  ULONG size = 0;
  Check(::BCryptSignHash(key_.Get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                         reinterpret_cast<PUCHAR>(signature.data()),
                         static_cast<ULONG>(signature.size()), &size, 0),
        "BCryptSignHash");
  if (size != signature.size()) throw std::runtime_error("BCryptSignHash gave a short signature");
  return signature;
}

std::string SigningKey::PublicKeyPem() const { return PemEncode("PUBLIC KEY", public_.der, false); }

std::string SigningKey::PrivateKeyPem() const {
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kScalarSize);
  WipeOnExit wipeBlob{blob};
  ULONG size = 0;
  Check(::BCryptExportKey(key_.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                          static_cast<ULONG>(blob.size()), &size, 0),
        "BCryptExportKey");
  // The offsets below hold only for a blob of exactly this size.
  if (size != blob.size()) throw std::runtime_error("unexpected private key blob size");
  const auto* parts = reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB);
  P256KeyPair pair;
  // With the room reserved, assign fills d without reallocating, and Wipe later clears that same
  // memory.
  pair.d.reserve(kScalarSize);
  pair.x.assign(parts, kScalarSize);
  pair.y.assign(parts + kScalarSize, kScalarSize);
  pair.d.assign(parts + 2 * kScalarSize, kScalarSize);
  std::string der = EncodePkcs8(pair);
  Wipe(pair.d);
  std::string pem = PemEncode("PRIVATE KEY", der, true);
  // The DER form contains the private scalar as well. So does the returned PEM text, which is the
  // caller's to wipe.
  Wipe(der);
  return pem;
}

crypto::TrustedKey ReadPublicKeyFile(const std::wstring& path) {
  const std::string text = ReadKeyFileText(path);
  // Converted with a result to test instead of OrThrow, so that a binary file gets a message with
  // its path.
  const text::DecodeResult decoded = text::Utf8ToUtf16(text);
  if (!decoded.ok) {
    throw KeyFileError("'" + text::Utf16ToUtf8(path) + "' is not a UTF-8 text file");
  }
  try {
    return crypto::ParseTrustedKey(decoded.text);
  } catch (const UpdateError& error) {
    throw KeyFileError("'" + text::Utf16ToUtf8(path) + "' is not a P-256 public key file (" +
                       error.what() + ")");
  }
}

void WriteNewKeyFile(const std::wstring& path, std::string_view text, bool privateKey) {
  // A private key file gets a protected DACL that grants the current user alone.
  UniqueLocalMemory descriptor;
  // With no descriptor set, as for a public key, the file gets the default security. FALSE keeps
  // child processes from inheriting the handle.
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
  if (privateKey) {
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) {
      throw fs::IoError("OpenProcessToken failed", ::GetLastError());
    }
    // Room for the TOKEN_USER structure and the SID behind it; a SID takes at most 68 bytes.
    std::vector<unsigned char> user(256);
    DWORD size = 0;
    if (!::GetTokenInformation(token.Get(), TokenUser, user.data(), static_cast<DWORD>(user.size()),
                               &size)) {
      throw fs::IoError("GetTokenInformation failed", ::GetLastError());
    }
    wchar_t* sidText = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sidText)) {
      throw fs::IoError("ConvertSidToStringSid failed", ::GetLastError());
    }
    // The SID string was allocated by Windows and must be freed by the caller; this owner does so
    // on each way out.
    const UniqueLocalMemory sidOwner(sidText);
    // P blocks the entries that the file would otherwise inherit from its folder, and the single A
    // entry grants FA, full file access, to the SID.
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sidText) + L")";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw,
                                                                nullptr)) {
      throw fs::IoError("ConvertStringSecurityDescriptor failed", ::GetLastError());
    }
    // attributes keeps just the raw pointer, so the owner lives at function scope to outlast
    // CreateFileW.
    descriptor.Reset(raw);
    attributes.lpSecurityDescriptor = raw;
  }
  fs::CreateDirectories(fs::Parent(fs::FullPath(path)));
  // CREATE_NEW tests for an existing file and creates the new one in a single step. The descriptor
  // applies from creation on, so a private key is never on disk with wider access, and share mode
  // 0 keeps others from opening the file until it is closed.
  fs::File file(::CreateFileW(fs::LongPath(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    // Saved first, because building the message could change the last error.
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      throw fs::IoError(
          "'" + text::Utf16ToUtf8(path) + "' already exists; keys are never overwritten", error);
    }
    throw fs::PathError("create", path, error);
  }
  fs::WriteAll(file, text);
  // Asks for the data to reach the disk before the function reports success.
  fs::Flush(file);
}

}  // namespace dl::publish
