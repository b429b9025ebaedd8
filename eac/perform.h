// Installing or repairing the Easy Anti-Cheat service by running its setup program
// elevated, after a strict check that the file about to run is the one the signed
// release names (or carries Easy Anti-Cheat's publisher signature).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/cancel.h"
#include "eac/outcome.h"
#include "engine/install_store.h"
#include "fs/file.h"
#include "trust/release_trust.h"

namespace dl::eac {

// Name of the Windows service that the game needs.
inline constexpr wchar_t kServiceName[] = L"EasyAntiCheat_EOS";
// How long the setup may run before Perform gives up waiting.
inline constexpr std::uint32_t kSetupTimeoutMs = 180000;

// The setup file as the safety check found it. The open handle lets others only
// read the file, so it cannot be replaced or altered until the setup has started.
// Everything after the open goes by the handle: its bytes are hashed, its signature
// is verified, and the path that runs is the one the handle resolves to, so a link
// on the way that is re-pointed meanwhile cannot swap in another file.
struct CheckedSetup {
  std::wstring fullPath;            // the setup's full path, as located in the game folder
  std::wstring finalPath;           // where the open file really lies: the path that runs
  std::wstring releasePath;         // its release path ('/' separators)
  bool manifestSigned = false;      // the installed manifest is named by a signed pointer
  bool matchesManifest = false;     // bytes and size equal the manifest's entry
  int signatureStatus = 1;          // as VerifyHooks::verifySignature returned it
  std::wstring signerOrganization;  // asked only for a valid signature
  fs::File file;                    // held open until the elevated setup has started
};

// The signature checks of the open setup file; an empty function selects the
// default below.
struct VerifyHooks {
  // Returns 0 for a valid Authenticode signature, 1 for none, 2 for an invalid one;
  // path is the file's final path (for the verdict's own lookups only).
  std::function<int(HANDLE file, const std::wstring& path)> verifySignature;
  // Returns the organization (O) of the embedded signer certificate, or empty.
  std::function<std::wstring(HANDLE file)> signerOrganization;
};

// The replaceable steps of Perform; an empty function selects the default below.
struct Hooks {
  // Returns 0 when the service is installed, 1 when it is missing, 2 when unknown.
  std::function<int()> serviceState;
  // Runs the checked setup with its arguments; closes checkedFile.file once started.
  std::function<RunResult(CheckedSetup& checkedFile, const std::wstring& arguments,
                          const std::wstring& workingDirectory, std::uint32_t timeoutMs,
                          HWND window)>
      runSetup;
  VerifyHooks verify;
};

// Installs or repairs the service through the setup in the installed release, the
// permission prompt owned by window. The installed manifest vouches for the setup
// only when the release pointer stored with it verifies with trust (the state file
// that names the manifest is not signed). Every failure is an Outcome; only a set
// cancel token ends it otherwise, with Cancelled (the setup is left to finish on its
// own).
Outcome Perform(Action action, const std::wstring& gameFolder,
                const engine::InstalledRelease& installedRelease, const trust::ReleaseTrust& trust,
                HWND window, const Hooks& hooks, const sources::CancelToken& cancel = {});

// Returns Perform with another setup time-out than kSetupTimeoutMs (for tests).
Outcome PerformWithin(Action action, const std::wstring& gameFolder,
                      const engine::InstalledRelease& installedRelease,
                      const trust::ReleaseTrust& trust, HWND window, const Hooks& hooks,
                      std::uint32_t timeoutMs, const sources::CancelToken& cancel = {});

// Returns 0 when the service EasyAntiCheat_EOS is installed (or exists but may not
// be queried), 1 when it does not exist, 2 when the service manager cannot tell.
int ServiceState();

// Returns the product id of the Settings.json file. Throws UpdateError
// EAC_SETUP_MISSING for a missing file and EAC_SETTINGS_INVALID otherwise.
std::wstring ReadProductId(const std::wstring& settingsPath);

// Runs the safety check on the setup at fullPath, whose release path is
// releasePath, inside gameFolder; the manifest counts only when manifestSigned.
// Throws UpdateError EAC_SETUP_MISSING, EAC_SETUP_PATH_INVALID or
// EAC_SETUP_UNTRUSTED.
CheckedSetup CheckSetup(const std::wstring& fullPath, const std::wstring& releasePath,
                        const std::wstring& gameFolder, const release::Manifest& manifest,
                        bool manifestSigned, const VerifyHooks& verify);

// Returns WinVerifyTrust's verdict on the open file: 0 valid, 1 unsigned, 2 invalid.
int VerifySignature(HANDLE handle, const std::wstring& path);

// Returns the organization (OID 2.5.4.10) of the open file's embedded signer
// certificate; empty when there is none or anything fails.
std::wstring SignerOrganization(HANDLE handle);

// Runs the checked setup (its final path) with the verb "runas" (the permission
// prompt), hidden, and waits up to timeoutMs for it; closes the setup's handle once
// it has started. Throws Cancelled when the cancel token is set while it waits; the
// setup runs on.
RunResult RunElevated(CheckedSetup& checkedFile, const std::wstring& arguments,
                      const std::wstring& workingDirectory, std::uint32_t timeoutMs, HWND window,
                      const sources::CancelToken& cancel = {});

}  // namespace dl::eac
