/*
 * Derives launcher names, release and signature decisions and output text from the arguments
 * alone, keeping no state between calls. IsLauncherRelease compares through LauncherFileName, so
 * the launcher's folder plays no part in the match. The headless result lines are joined by hand
 * as JSON: variable text goes through JsonStringBody first, while sequence numbers are written
 * unquoted.
 */
#include "selfupdate/rules.h"

#include <cstdio>

#include "text/case.h"

namespace dl::selfupdate {

std::wstring LauncherFileName(std::wstring_view launcherPath) {
  const size_t slash = launcherPath.find_last_of(L"\\/");
  // A separator at index 0 counts as having no parent part: "\a.exe" comes back whole, while
  // "C:\a.exe" gives "a.exe".
  if (slash == std::wstring_view::npos || slash == 0) return std::wstring(launcherPath);
  return std::wstring(launcherPath.substr(slash + 1));
}

std::wstring LauncherPathOf(std::wstring_view programPath) {
  const size_t slash = programPath.find_last_of(L"\\/");
  const size_t nameStart = slash == std::wstring_view::npos ? 0 : slash + 1;
  // Only the file name is searched, so a folder with ".old-" in its name does not count. Positions
  // found in the upper-case copy are used on the original path, which relies on both having the
  // same length.
  const std::wstring upper = text::ToUpperInvariant(programPath.substr(nameStart));
  const size_t old = upper.rfind(L".OLD-");
  // The marker needs text on both sides. For "C:\App\Run.exe.old-123" the name starts at 7 and the
  // marker lies at 7 within it, so the first 14 characters remain: "C:\App\Run.exe".
  if (old != std::wstring::npos && old > 0 && old + 5 < upper.size()) {
    return std::wstring(programPath.substr(0, nameStart + old));
  }
  // A file named just ".new" has no launcher name in front and stays as it is.
  if (upper.size() > 4 && upper.ends_with(L".NEW")) {
    return std::wstring(programPath.substr(0, programPath.size() - 4));
  }
  return std::wstring(programPath);
}

bool IsLauncherRelease(const release::Manifest& manifest, std::wstring_view launcherPath) {
  // This test also makes sure that front() below has an element to return.
  if (manifest.files.size() != 1) return false;
  return text::EqualsIgnoreCase(manifest.files.front().path, manifest.launch.executable) &&
         text::EqualsIgnoreCase(manifest.launch.executable, LauncherFileName(launcherPath));
}

std::string SigningRuleRefusal(const SignatureInfo& running, const SignatureInfo& staged) {
  if (running.state == SignatureState::Unsigned) return {};
  // Tested before the organization, so an invalid staged signature is refused even if its
  // organization matches.
  if (staged.state != SignatureState::Valid) {
    return "the running launcher is code-signed and the new one is not validly signed";
  }
  // Organization names compare exactly; an unreadable one matches nothing.
  if (running.organization.empty() || staged.organization != running.organization) {
    return "the running launcher is code-signed and the new one is signed by another "
           "organization";
  }
  return {};
}

bool IsOldLauncherFileName(std::wstring_view fileName, std::wstring_view launcherName) {
  const std::wstring prefix = std::wstring(launcherName) + L".old-";
  // The strict size test asks for at least one character after the marker: "Run.exe.old-" has 12
  // characters and is refused, "Run.exe.old-1" has 13 and passes.
  return fileName.size() > prefix.size() &&
         text::EqualsIgnoreCase(fileName.substr(0, prefix.size()), prefix);
}

std::string JsonStringBody(std::string_view utf8) {
  std::string body;
  body.reserve(utf8.size());
  for (char c : utf8) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative, fall
    // below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        body += "\\\"";
        break;
      case '\\':
        body += "\\\\";
        break;
      case '\n':
        body += "\\n";
        break;
      case '\r':
        body += "\\r";
        break;
      case '\t':
        body += "\\t";
        break;
      case '\b':
        body += "\\b";
        break;
      case '\f':
        body += "\\f";
        break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04X", byte);
          body += escaped;
        } else {
          body.push_back(c);
        }
    }
  }
  return body;
}

std::string HeadlessOffLine() {
  return "{\"selfUpdate\":\"off\",\"reason\":\"launcherSelfUpdate is false\"}\n";
}

std::string HeadlessNotOfferedLine() { return "{\"selfUpdate\":\"not offered\"}\n"; }

std::string HeadlessUpToDateLine(std::int64_t sequence) {
  return "{\"selfUpdate\":\"up to date\",\"sequence\":" + std::to_string(sequence) + "}\n";
}

std::string HeadlessUpdatedLine(std::string_view versionUtf8, std::int64_t sequence) {
  return "{\"selfUpdate\":\"updated\",\"version\":\"" + JsonStringBody(versionUtf8) +
         "\",\"sequence\":" + std::to_string(sequence) + ",\"restarted\":true}\n";
}

std::string HeadlessFailedCodeLine(std::string_view code) {
  return "{\"selfUpdate\":\"failed\",\"code\":\"" + JsonStringBody(code) + "\"}\n";
}

std::string HeadlessFailedErrorLine(std::string_view errorUtf8) {
  return "{\"selfUpdate\":\"failed\",\"error\":\"" + JsonStringBody(errorUtf8) + "\"}\n";
}

std::string FormatSwapLogLine(const LogTime& t, std::string_view textUtf8) {
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string line = stamp;
  line += textUtf8;
  line += "\r\n";
  return line;
}

}  // namespace dl::selfupdate
