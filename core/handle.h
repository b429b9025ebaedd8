// Owning wrappers for Win32 handles: one template, one alias per kind of handle,
// each naming the value that means "no handle" and how the handle is closed.
#pragma once

#include <windows.h>

#include <bcrypt.h>
#include <combaseapi.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <winsvc.h>

#include <unknwn.h>

#include <utility>

namespace dl {

// Owns one handle of a kind described by Traits (Invalid() and Close(handle)).
// Closes it when destroyed or reset; moving transfers ownership.
template <typename Traits>
class UniqueHandle {
 public:
  using Type = decltype(Traits::Invalid());

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(Type handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  // Returns the handle without giving up ownership.
  Type Get() const noexcept { return handle_; }
  // Returns whether a handle is held.
  explicit operator bool() const noexcept { return handle_ != Traits::Invalid(); }
  // Gives up ownership and returns the handle.
  Type Release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
  // Closes the held handle, if any, and takes the new one.
  void Reset(Type handle = Traits::Invalid()) noexcept {
    Type old = std::exchange(handle_, handle);
    if (old != Traits::Invalid()) Traits::Close(old);
  }
  // Returns the address of the (empty) storage, for APIs that fill in a handle.
  Type* Put() noexcept {
    Reset();
    return &handle_;
  }

 private:
  Type handle_ = Traits::Invalid();
};

// Kernel objects (processes, threads, events, mutexes, mappings): null means none.
struct KernelHandleTraits {
  static HANDLE Invalid() noexcept { return nullptr; }
  static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

// File handles from CreateFileW: INVALID_HANDLE_VALUE means none (null is
// normalised to it by the file layer).
struct FileHandleTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::CloseHandle(h); }
};
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

// Views of file mappings from MapViewOfFile: null means none.
struct MappedViewTraits {
  static void* Invalid() noexcept { return nullptr; }
  static void Close(void* view) noexcept { ::UnmapViewOfFile(view); }
};
using UniqueMappedView = UniqueHandle<MappedViewTraits>;

// FindFirstFileW searches.
struct FindHandleTraits {
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) noexcept { ::FindClose(h); }
};
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

// Memory from LocalAlloc (CommandLineToArgvW, DPAPI, security descriptors).
struct LocalMemoryTraits {
  static HLOCAL Invalid() noexcept { return nullptr; }
  static void Close(HLOCAL h) noexcept { ::LocalFree(h); }
};
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

// Registry keys.
struct RegistryKeyTraits {
  static HKEY Invalid() noexcept { return nullptr; }
  static void Close(HKEY h) noexcept { ::RegCloseKey(h); }
};
using UniqueHkey = UniqueHandle<RegistryKeyTraits>;

// Strings the system allocates with CoTaskMemAlloc (SHGetKnownFolderPath).
struct CoTaskStringTraits {
  static wchar_t* Invalid() noexcept { return nullptr; }
  static void Close(wchar_t* p) noexcept { ::CoTaskMemFree(p); }
};
using UniqueCoTaskString = UniqueHandle<CoTaskStringTraits>;

// CNG algorithm providers from BCryptOpenAlgorithmProvider.
struct BcryptAlgorithmTraits {
  static BCRYPT_ALG_HANDLE Invalid() noexcept { return nullptr; }
  static void Close(BCRYPT_ALG_HANDLE h) noexcept { ::BCryptCloseAlgorithmProvider(h, 0); }
};
using UniqueBcryptAlgorithm = UniqueHandle<BcryptAlgorithmTraits>;

// CNG hash objects from BCryptCreateHash.
struct BcryptHashTraits {
  static BCRYPT_HASH_HANDLE Invalid() noexcept { return nullptr; }
  static void Close(BCRYPT_HASH_HANDLE h) noexcept { ::BCryptDestroyHash(h); }
};
using UniqueBcryptHash = UniqueHandle<BcryptHashTraits>;

// CNG keys from BCryptImportKeyPair or BCryptGenerateKeyPair.
struct BcryptKeyTraits {
  static BCRYPT_KEY_HANDLE Invalid() noexcept { return nullptr; }
  static void Close(BCRYPT_KEY_HANDLE h) noexcept { ::BCryptDestroyKey(h); }
};
using UniqueBcryptKey = UniqueHandle<BcryptKeyTraits>;

// WinHTTP sessions, connections and requests (HINTERNET): null means none.
struct InternetHandleTraits {
  static HINTERNET Invalid() noexcept { return nullptr; }
  static void Close(HINTERNET h) noexcept { ::WinHttpCloseHandle(h); }
};
using UniqueInternetHandle = UniqueHandle<InternetHandleTraits>;

// Service manager and service handles (OpenSCManagerW, OpenServiceW, CreateServiceW).
struct ServiceHandleTraits {
  static SC_HANDLE Invalid() noexcept { return nullptr; }
  static void Close(SC_HANDLE h) noexcept { ::CloseServiceHandle(h); }
};
using UniqueServiceHandle = UniqueHandle<ServiceHandleTraits>;

// Certificate stores (CryptQueryObject, CertOpenStore).
struct CertStoreTraits {
  static HCERTSTORE Invalid() noexcept { return nullptr; }
  static void Close(HCERTSTORE h) noexcept { ::CertCloseStore(h, 0); }
};
using UniqueCertStore = UniqueHandle<CertStoreTraits>;

// Cryptographic messages (CryptQueryObject's PKCS #7 message).
struct CryptMessageTraits {
  static HCRYPTMSG Invalid() noexcept { return nullptr; }
  static void Close(HCRYPTMSG h) noexcept { ::CryptMsgClose(h); }
};
using UniqueCryptMessage = UniqueHandle<CryptMessageTraits>;

// Certificate contexts (CertFindCertificateInStore).
struct CertContextTraits {
  static PCCERT_CONTEXT Invalid() noexcept { return nullptr; }
  static void Close(PCCERT_CONTEXT h) noexcept { ::CertFreeCertificateContext(h); }
};
using UniqueCertContext = UniqueHandle<CertContextTraits>;

// Windows (CreateWindowExW): destroyed on the thread that created them.
struct WindowHandleTraits {
  static HWND Invalid() noexcept { return nullptr; }
  static void Close(HWND h) noexcept { ::DestroyWindow(h); }
};
using UniqueWindow = UniqueHandle<WindowHandleTraits>;

// GDI bitmaps (CreateDIBSection).
struct GdiBitmapTraits {
  static HBITMAP Invalid() noexcept { return nullptr; }
  static void Close(HBITMAP h) noexcept { ::DeleteObject(h); }
};
using UniqueGdiBitmap = UniqueHandle<GdiBitmapTraits>;

// Memory device contexts (CreateCompatibleDC).
struct MemoryDcTraits {
  static HDC Invalid() noexcept { return nullptr; }
  static void Close(HDC h) noexcept { ::DeleteDC(h); }
};
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;

// GDI fonts (CreateFontW).
struct GdiFontTraits {
  static HFONT Invalid() noexcept { return nullptr; }
  static void Close(HFONT h) noexcept { ::DeleteObject(h); }
};
using UniqueFont = UniqueHandle<GdiFontTraits>;

// GDI brushes (CreateSolidBrush).
struct GdiBrushTraits {
  static HBRUSH Invalid() noexcept { return nullptr; }
  static void Close(HBRUSH h) noexcept { ::DeleteObject(h); }
};
using UniqueBrush = UniqueHandle<GdiBrushTraits>;

// Icons loaded without LR_SHARED (LoadImageW).
struct IconHandleTraits {
  static HICON Invalid() noexcept { return nullptr; }
  static void Close(HICON h) noexcept { ::DestroyIcon(h); }
};
using UniqueIcon = UniqueHandle<IconHandleTraits>;

// Owns one reference to a COM object: releases it when destroyed or reset; copying
// adds a reference, moving transfers it.
template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  // Adopts the reference the caller holds (does not add one).
  static ComPtr Attach(T* pointer) noexcept {
    ComPtr result;
    result.pointer_ = pointer;
    return result;
  }
  // Adds a reference to pointer and holds it.
  static ComPtr Share(T* pointer) noexcept {
    if (pointer) pointer->AddRef();
    return Attach(pointer);
  }
  ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Returns the pointer without touching its reference count.
  T* Get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  // Returns whether an object is held.
  explicit operator bool() const noexcept { return pointer_ != nullptr; }
  // Releases the held object, if any.
  void Reset() noexcept {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  // Releases the held object and returns the empty storage for an out-parameter.
  T** Put() noexcept {
    Reset();
    return &pointer_;
  }
  // Releases the held object and returns the storage as void** (QueryInterface).
  void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
  // Gives up the reference and returns the pointer.
  T* Detach() noexcept { return std::exchange(pointer_, nullptr); }
  // Returns the object's interface U, or an empty pointer when it has none.
  template <typename U>
  ComPtr<U> As() const noexcept {
    ComPtr<U> result;
    if (pointer_) pointer_->QueryInterface(__uuidof(U), result.PutVoid());
    return result;
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace dl
