// The signing key on CNG, and key files with a DACL for the current user.
#include "tools/publish/signing_key.h"

#include <windows.h>

#include <bcrypt.h>
#include <sddl.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/handle.h"
#include "crypto/cng.h"
#include "fs/file_system.h"
#include "text/encoding.h"
#include "tools/publish/pkcs8.h"
#include "tools/publish/signing_backend.h"

namespace dl::publish {

namespace {

// A P-256 coordinate or scalar is 256 bits, so 32 bytes; a public blob carries two of them after
// its header, a private blob three.
constexpr std::size_t kScalarSize = 32;

// Turns a failed CNG status into an exception. The status is a signed 32-bit number and is printed
// as one, so 0xC000000D shows as -1073741811.
void Check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status)) {
    throw std::runtime_error(std::string(what) + " failed (NTSTATUS " + std::to_string(status) +
                             ")");
  }
}

// Throws instead of returning a null handle, so callers can pass the result straight to a BCrypt
// call.
BCRYPT_ALG_HANDLE Provider() {
  BCRYPT_ALG_HANDLE provider = crypto::cng::EcdsaP256Provider();
  if (!provider) throw std::runtime_error("the ECDSA P-256 provider cannot be opened");
  return provider;
}

// Wipes a buffer of key material when it goes out of scope.
struct WipeOnExit {
  // Held by reference, so the buffer must be declared before its guard: the guard is then
  // destroyed first and wipes memory that is still allocated. The vector must not grow meanwhile,
  // since moving its storage would leave an unwiped copy.
  std::vector<unsigned char>& bytes;
  // A compiler may drop a plain memset of memory that is about to be freed; it may not drop
  // SecureZeroMemory.
  ~WipeOnExit() { ::SecureZeroMemory(bytes.data(), bytes.size()); }
};

}  // namespace

namespace backend {

struct KeyHandle {
  UniqueBcryptKey key;
};

// Defined here because delete needs the complete KeyHandle, which the header only declares.
void KeyHandleFree::operator()(KeyHandle* key) const noexcept { delete key; }

Key GenerateKey(std::string& x, std::string& y) {
  Key key(new KeyHandle);
  Check(::BCryptGenerateKeyPair(Provider(), key->key.Put(), 256, 0), "BCryptGenerateKeyPair");
  // CNG lets a generated key be exported or used only after it is finalized, so this comes before
  // the export.
  Check(::BCryptFinalizeKeyPair(key->key.Get(), 0), "BCryptFinalizeKeyPair");
  // The header is two 32-bit fields, so the blob takes 8 + 2 * 32 = 72 bytes: header, x, y.
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kScalarSize);
  ULONG size = 0;
  Check(::BCryptExportKey(key->key.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, blob.data(),
                          static_cast<ULONG>(blob.size()), &size, 0),
        "BCryptExportKey");
  const auto* point = reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB);
  x.assign(point, kScalarSize);
  y.assign(point + kScalarSize, kScalarSize);
  return key;
}

// Lays the pair out as a CNG private blob of 8 + 3 * 32 = 104 bytes: header, x, y, then d at
// offset 72. Each part of the pair must hold at least 32 bytes, because the copies take that many
// without looking at its length.
Key ImportKey(const P256KeyPair& pair) {
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kScalarSize);
  WipeOnExit wipeBlob{blob};
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, kScalarSize};
  std::memcpy(blob.data(), &header, sizeof(header));
  std::memcpy(blob.data() + sizeof(header), pair.x.data(), kScalarSize);
  std::memcpy(blob.data() + sizeof(header) + kScalarSize, pair.y.data(), kScalarSize);
  std::memcpy(blob.data() + sizeof(header) + 2 * kScalarSize, pair.d.data(), kScalarSize);
  Key key(new KeyHandle);
  // A refused key is an answer for the caller, so it gives null instead of going through Check;
  // SigningKey::FromPkcs8 turns the null into a KeyFileError.
  if (!BCRYPT_SUCCESS(::BCryptImportKeyPair(Provider(), nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                            key->key.Put(), blob.data(),
                                            static_cast<ULONG>(blob.size()), 0))) {
    return {};
  }
  return key;
}

std::string SignDigest(const KeyHandle& key, const crypto::Sha256Digest& digest) {
  // BCryptSignHash takes a non-const pointer to the hash, hence the copy.
  crypto::Sha256Digest copy = digest;
  std::string signature(2 * kScalarSize, '\0');
  ULONG size = 0;
  // ECDSA uses no padding information, so that argument is null. CNG writes r and s as fixed-width
  // halves, so no conversion from DER is needed.
  Check(::BCryptSignHash(key.key.Get(), nullptr, copy.data(), static_cast<ULONG>(copy.size()),
                         reinterpret_cast<PUCHAR>(signature.data()),
                         static_cast<ULONG>(signature.size()), &size, 0),
        "BCryptSignHash");
  if (size != signature.size()) throw std::runtime_error("BCryptSignHash gave a short signature");
  return signature;
}

P256KeyPair ExportKey(const KeyHandle& key) {
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kScalarSize);
  WipeOnExit wipeBlob{blob};
  ULONG size = 0;
  Check(::BCryptExportKey(key.key.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                          static_cast<ULONG>(blob.size()), &size, 0),
        "BCryptExportKey");
  if (size != blob.size()) throw std::runtime_error("unexpected private key blob size");
  const auto* parts = reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB);
  P256KeyPair pair;
  // With the room set aside first, filling d needs no reallocation.
  pair.d.reserve(kScalarSize);
  pair.x.assign(parts, kScalarSize);
  pair.y.assign(parts + kScalarSize, kScalarSize);
  pair.d.assign(parts + 2 * kScalarSize, kScalarSize);
  return pair;
}

}  // namespace backend

void WriteNewKeyFile(const std::wstring& path, std::string_view text, bool privateKey) {
  // A private key file gets a protected DACL that grants the current user alone.
  UniqueLocalMemory descriptor;
  // For a public key the descriptor stays null, and CreateFileW then gives the file default
  // security.
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
  if (privateKey) {
    UniqueKernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Put())) {
      throw fs::IoError("OpenProcessToken failed", ::GetLastError());
    }
    // The call writes TOKEN_USER and the SID it points to into this one buffer, so the buffer must
    // live until the SID has become text. A SID takes at most 68 bytes, so 256 is ample.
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
    const UniqueLocalMemory sidOwner(sidText);
    // D:P marks the DACL as protected, so the folder's entries are not inherited; the single entry
    // allows (A) full file access (FA) to the user's SID.
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sidText) + L")";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw,
                                                                nullptr)) {
      throw fs::IoError("ConvertStringSecurityDescriptor failed", ::GetLastError());
    }
    // The owner is declared outside this block because attributes points at the descriptor until
    // CreateFileW has run.
    descriptor.Reset(raw);
    attributes.lpSecurityDescriptor = raw;
  }
  fs::CreateDirectories(fs::Parent(fs::FullPath(path)));
  // CREATE_NEW tests for an existing file and creates the new one in a single step, and share mode
  // 0 keeps others from opening it during the write. The DACL applies from creation, before any
  // key text is in the file.
  fs::File file(::CreateFileW(fs::LongPath(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    // Saved first, because building the messages below may change the thread's last error.
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      throw fs::IoError(
          "'" + text::Utf16ToUtf8(path) + "' already exists; keys are never overwritten", error);
    }
    throw fs::PathError("create", path, error);
  }
  fs::WriteAll(file, text);
  fs::Flush(file);
}

}  // namespace dl::publish
