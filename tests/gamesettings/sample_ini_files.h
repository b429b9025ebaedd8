// Settings files shaped like the ones the game writes, for the INI and game
// settings tests: UTF-8 text with CRLF line endings, as the engine saves them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gamesettings/ini_document.h"

namespace dl::testing {

// A user settings file as the game leaves it after a few sessions: the main
// section, scalability groups at "High", a section the launcher never touches and
// an empty line at the end of every section.
inline constexpr std::string_view kGameUserSettings =
    "[/Script/DuskmereAuth.DuskmereGameUserSettings]\r\n"
    "bUseVSync=False\r\n"
    "bUseDynamicResolution=False\r\n"
    "ResolutionSizeX=2560\r\n"
    "ResolutionSizeY=1440\r\n"
    "LastUserConfirmedResolutionSizeX=2560\r\n"
    "LastUserConfirmedResolutionSizeY=1440\r\n"
    "WindowPosX=-1\r\n"
    "WindowPosY=-1\r\n"
    "FullscreenMode=1\r\n"
    "LastConfirmedFullscreenMode=1\r\n"
    "PreferredFullscreenMode=1\r\n"
    "Version=5\r\n"
    "AudioQualityLevel=0\r\n"
    "LastConfirmedAudioQualityLevel=0\r\n"
    "FrameRateLimit=144.000000\r\n"
    "DesiredScreenWidth=1280\r\n"
    "bUseDesiredScreenHeight=False\r\n"
    "DesiredScreenHeight=720\r\n"
    "LastRecommendedScreenWidth=-1.000000\r\n"
    "LastRecommendedScreenHeight=-1.000000\r\n"
    "LastCPUBenchmarkResult=-1.000000\r\n"
    "LastGPUBenchmarkResult=-1.000000\r\n"
    "LastGPUBenchmarkMultiplier=1.000000\r\n"
    "bUseHDRDisplayOutput=False\r\n"
    "HDRDisplayOutputNits=1000\r\n"
    "bFirstLaunchDetectionDone=True\r\n"
    "Brightness=1.100000\r\n"
    "MasterVolume=0.800000\r\n"
    "\r\n"
    "[ScalabilityGroups]\r\n"
    "sg.ResolutionQuality=100\r\n"
    "sg.ViewDistanceQuality=2\r\n"
    "sg.AntiAliasingQuality=2\r\n"
    "sg.ShadowQuality=2\r\n"
    "sg.GlobalIlluminationQuality=2\r\n"
    "sg.ReflectionQuality=2\r\n"
    "sg.PostProcessQuality=2\r\n"
    "sg.TextureQuality=2\r\n"
    "sg.EffectsQuality=2\r\n"
    "sg.FoliageQuality=2\r\n"
    "sg.ShadingQuality=2\r\n"
    "sg.LandscapeQuality=2\r\n"
    "\r\n"
    "[ShaderPipelineCache.CacheFile]\r\n"
    "LastOpened=DuskmereLegends\r\n"
    "\r\n";

// A game configuration file with what the engine's own tools leave behind:
// comments, array operations (which hold "=" and the key's name), a repeated
// section and a duplicated key, blanks around names and values.
inline constexpr std::string_view kGameIni =
    "; Written by the game. Array entries use the engine's +, -, . and ! prefixes.\r\n"
    "[/Script/EngineSettings.GeneralProjectSettings]\r\n"
    "ProjectID=2B7F1C0A4E9D4F52A1C3D5E7F9A0B1C2\r\n"
    "ProjectName=Duskmere Legends\r\n"
    "\r\n"
    "[DuskmerePlatform]\r\n"
    "!AllowedHosts=ClearArray\r\n"
    "+AllowedHosts=api.duskmere.example\r\n"
    "-AllowedHosts=legacy.duskmere.example\r\n"
    ".AllowedHosts=api.duskmere.example\r\n"
    "; ApiBaseUrl=\"https://commented.example\"\r\n"
    "# ApiBaseUrl=\"https://hash-commented.example\"\r\n"
    "  ApiBaseUrl   =   \"https://old.duskmere.example\"  \r\n"
    "RegionHint=eu-west\r\n"
    "\r\n"
    "[/Script/Engine.GameSession]\r\n"
    "MaxPlayers=100\r\n"
    "\r\n"
    "[DuskmerePlatform]\r\n"
    "apibaseurl=\"https://duplicate.duskmere.example\"\r\n"
    "+ApiBaseUrl=\"https://array.example\"\r\n"
    "\r\n";

// Returns the UTF-16 encoding of UTF-8-free ASCII text (each byte one unit).
inline std::string AsciiToUtf16(std::string_view ascii, bool bigEndian) {
  std::string out;
  for (const char c : ascii) {
    out.push_back(bigEndian ? '\0' : c);
    out.push_back(bigEndian ? c : '\0');
  }
  return out;
}

// Returns the lines of after that differ from the line at the same place in
// before, as "index: line" (ASCII only); lines beyond the end show as "<none>".
inline std::vector<std::string> ChangedLines(std::string_view before, std::string_view after) {
  const gamesettings::IniDocument a = gamesettings::ParseIni(before);
  const gamesettings::IniDocument b = gamesettings::ParseIni(after);
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < std::max(a.lines.size(), b.lines.size()); ++i) {
    const std::wstring left = i < a.lines.size() ? a.lines[i] : L"<none>";
    const std::wstring right = i < b.lines.size() ? b.lines[i] : L"<none>";
    if (left == right) continue;
    std::string narrow;
    for (const wchar_t c : right) narrow.push_back(static_cast<char>(c));
    changed.push_back(std::to_string(i) + ": " + narrow);
  }
  return changed;
}

}  // namespace dl::testing
