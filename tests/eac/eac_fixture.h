// A game folder with the stand-in Easy Anti-Cheat setup and its Settings.json, an
// installed release that names the setup's bytes (its manifest named by a signed
// pointer stored in the game's install store), and a service manager without the
// service EasyAntiCheat_EOS at the start and at the end of every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "eac/perform.h"
#include "support/release_builder.h"
#include "support/temp_folder.h"

namespace dl::eac::testing {

inline constexpr wchar_t kProductId[] = L"0123456789abcdef0123456789ABCDEF";

// Removes the service EasyAntiCheat_EOS if it exists; returns the Windows error of a
// failed step (0 when it is gone).
unsigned long RemoveEacService();

// Returns the path under Wine of a signed copy made by make_signed_setups.sh.
std::wstring SignedSetup(const wchar_t* name);

class EacTest : public dl::testing::TempFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::wstring Game() const { return temp_ / L"Game"; }
  std::wstring EacFolder() const { return Game() + L"\\" + launchFolder_ + L"EasyAntiCheat"; }
  std::wstring SetupPath() const { return EacFolder() + L"\\EasyAntiCheat_EOS_Setup.exe"; }
  std::wstring SettingsPath() const { return EacFolder() + L"\\Settings.json"; }

  // Places the game files for a launch executable in the folder ("" or "Bin/"),
  // the setup copied from source (the stand-in by default), and lists the setup in
  // the manifest with the bytes of manifestSource (the same file by default).
  void PlaceGame(const std::wstring& launchFolder = L"", const std::wstring& source = L"",
                 const std::wstring& manifestSource = L"");
  // Lists the current setup bytes in the manifest.
  void ListSetupInManifest(const std::wstring& path);
  // Stores a pointer signed by signer (the trusted key by default) in game's install
  // store that names the installed manifest, with the release's identity.
  void StoreSignedPointer(const std::wstring& game,
                          const dl::testing::ReleaseBuilder* signer = nullptr);
  // Tells the stand-in setup how to behave ("exit=N", "hang", "skip-service").
  void Behave(const std::string& behaviour);
  // Returns what the stand-in setup recorded of its runs.
  std::string Calls() const;

  Outcome Run(Action action, const Hooks& hooks = {}, std::uint32_t timeoutMs = kSetupTimeoutMs) {
    return RunIn(Game(), action, hooks, timeoutMs);
  }
  Outcome RunIn(const std::wstring& game, Action action, const Hooks& hooks = {},
                std::uint32_t timeoutMs = kSetupTimeoutMs) {
    return PerformWithin(action, game, release_, publisher_.Trust(), nullptr, hooks, timeoutMs);
  }

  // Hooks for tests that must end before the setup runs: no service, and a run
  // that fails the test.
  static Hooks NothingMayRun();

  std::wstring launchFolder_;
  engine::InstalledRelease release_;
  // Signs the release pointers; its key is the trusted one.
  dl::testing::ReleaseBuilder publisher_{temp_ / L"releases"};
};

}  // namespace dl::eac::testing
