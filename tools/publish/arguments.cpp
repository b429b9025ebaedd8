/*
 * Turns the publishing tool's arguments into a checked command with its options. A static table of
 * commands and option rules drives the parser, which keeps flags and valued options in separate
 * stores and throws UsageError at the first thing it cannot accept. Callers then read values by
 * option name; RequireId and RequireNumber check a value's text only at that point, since parsing
 * looks at which options are present and not at what they hold.
 */
#include "tools/publish/arguments.h"

#include <algorithm>
#include <optional>

#include "release/release_id.h"
#include "text/encoding.h"

namespace dl::publish {

namespace {

// Rules for one option, in the column order the table below uses. A flag takes no value and may be
// given once; repeatable matters only for options with a value.
struct OptionRule {
  std::wstring_view name;
  bool required;
  bool repeatable;
  bool flag;
};

struct CommandRule {
  std::wstring_view name;
  std::vector<OptionRule> options;
};

// Built on the first call and kept for the whole run, so iterators into it stay valid. Both
// release expiry options are marked optional because a row cannot say that exactly one is needed;
// ParseCommandLine checks that pair itself.
const std::vector<CommandRule>& Commands() {
  static const std::vector<CommandRule> commands = {
      {L"keygen", {{L"out", true, false, false}}},
      {L"release",
       {{L"key", true, false, false},
        {L"product", true, false, false},
        {L"channel", true, false, false},
        {L"version", true, false, false},
        {L"sequence", true, false, false},
        {L"expires-in", false, false, false},
        {L"expires-at", false, false, false},
        {L"launch", true, false, false},
        {L"arg", false, true, false},
        {L"average-chunk", false, false, false},
        {L"threads", false, false, false},
        {L"added-list", false, false, false},
        {L"from", true, false, false},
        {L"to", true, false, false}}},
      {L"news",
       {{L"key", true, false, false},
        {L"product", true, false, false},
        {L"channel", true, false, false},
        {L"from", true, false, false},
        {L"to", true, false, false}}},
      {L"verify",
       {{L"source", true, false, false},
        {L"product", true, false, false},
        {L"channel", true, false, false},
        {L"key", true, false, false},
        {L"sequence", false, false, false}}},
      {L"prune",
       {{L"source", true, false, false},
        {L"keep", true, false, false},
        {L"removed-list", false, false, false},
        {L"dry-run", false, false, true}}},
      {L"install",
       {{L"source", true, false, false},
        {L"product", true, false, false},
        {L"channel", true, false, false},
        {L"key", true, false, false},
        {L"into", true, false, false},
        {L"full", false, false, true}}},
  };
  return commands;
}

std::string Utf8(std::wstring_view text) { return text::Utf16ToUtf8(text); }

// Callers rely on this never returning: Value, for one, goes on to use the entry it has just
// checked.
[[noreturn]] void Usage(const std::string& message) { throw UsageError(message); }

}  // namespace

// Looks only at options with values, so a flag such as dry-run gives false here even when it was
// given.
bool CommandLine::Has(std::wstring_view name) const {
  const auto found = values_.find(name);
  return found != values_.end() && !found->second.empty();
}

// Throws UsageError when the option is absent, so an optional one needs a Has check first. The
// reference points into this object and must not outlive it.
const std::wstring& CommandLine::Value(std::wstring_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end() || found->second.empty()) {
    Usage("missing --" + Utf8(name));
  }
  return found->second.front();
}

const std::vector<std::wstring>& CommandLine::Values(std::wstring_view name) const {
  // Shared empty result, so that an absent option can return a reference too.
  static const std::vector<std::wstring> none;
  const auto found = values_.find(name);
  return found == values_.end() ? none : found->second;
}

CommandLine ParseCommandLine(std::span<const std::wstring> arguments) {
  CommandLine line;
  if (arguments.empty() || arguments[0] == L"help" || arguments[0] == L"--help" ||
      arguments[0] == L"-h" || arguments[0] == L"/?") {
    line.command_ = L"help";
    return line;
  }
  const auto& commands = Commands();
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const CommandRule& c) { return c.name == arguments[0]; });
  if (command == commands.end()) {
    Usage("unknown command '" + Utf8(arguments[0]) + "' (try 'help')");
  }
  line.command_ = arguments[0];

  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // A bare -- carries no name, hence the minimum of three characters.
    if (argument.size() < 3 || argument.compare(0, 2, L"--") != 0) {
      Usage("unexpected argument '" + Utf8(argument) + "'; options begin with --");
    }
    std::wstring name = argument.substr(2);
    std::optional<std::wstring> inlineValue;
    // Only the first = splits, so --arg=a=b gives arg the value a=b. The value is copied out
    // before the name is cut short.
    if (const std::size_t equals = name.find(L'='); equals != std::wstring::npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    const auto rule = std::find_if(command->options.begin(), command->options.end(),
                                   [&](const OptionRule& o) { return o.name == name; });
    if (rule == command->options.end()) {
      Usage("unknown option --" + Utf8(name) + " for " + Utf8(command->name));
    }
    if (rule->flag) {
      if (inlineValue) Usage("--" + Utf8(name) + " takes no value");
      if (!line.flags_.insert(name).second) Usage("--" + Utf8(name) + " is given twice");
      continue;
    }
    std::wstring value;
    if (inlineValue) {
      value = std::move(*inlineValue);
    } else {
      if (i + 1 >= arguments.size()) Usage("--" + Utf8(name) + " needs a value");
      // The next argument is taken even if it begins with --, so --arg --windowed stores
      // --windowed; the extra increment keeps the loop from reading it as an option.
      value = arguments[++i];
    }
    // Creates the entry if it is new. A value follows or an exception ends the parse, so a key in
    // a returned CommandLine has at least one value.
    auto& values = line.values_[name];
    if (!rule->repeatable && !values.empty()) Usage("--" + Utf8(name) + " is given twice");
    values.push_back(std::move(value));
  }

  // Runs after the loop because options may come in any order. Looking in values_ is enough, as no
  // flag in the table is required. An empty value, as in --out=, counts as given.
  for (const OptionRule& rule : command->options) {
    if (rule.required && !line.values_.count(rule.name)) {
      Usage("missing --" + Utf8(rule.name) + " for " + Utf8(command->name));
    }
  }
  if (line.command_ == L"release") {
    const bool in = line.values_.count(L"expires-in") != 0;
    const bool at = line.values_.count(L"expires-at") != 0;
    if (!in && !at) Usage("missing --expires-in for release");
    if (in && at) Usage("give --expires-in or --expires-at, not both");
  }
  return line;
}

// Written by hand and not derived from Commands(), so a change to the options there has to be
// repeated here.
std::string UsageText() {
  return "quillfen-publish: publishes signed releases for the Quillfen launcher\n"
         "\n"
         "  keygen  --out NAME\n"
         "      makes an ECDSA P-256 key pair: NAME.private.pem (PKCS#8, keep it secret)\n"
         "      and NAME.public.pem (the key text launcher.json trusts); prints the keyId\n"
         "  release --key PRIVATE.pem --product P --channel C --version V --sequence N\n"
         "          (--expires-in DAYS | --expires-at YYYY-MM-DDTHH:MM:SSZ) --launch EXE\n"
         "          [--arg A]... --from FOLDER --to SOURCE [--average-chunk KIB]\n"
         "          [--threads N] [--added-list FILE]\n"
         "      publishes FOLDER as a release into the release source folder SOURCE;\n"
         "      chunks average 256 KiB (16 to 2048, a power of two; smaller chunks follow\n"
         "      small edits more closely but make the manifest larger); FILE receives\n"
         "      every location the run added, in upload order (the pointer last)\n"
         "  news    --key PRIVATE.pem --product P --channel C --from NEWS.json --to SOURCE\n"
         "      signs a news feed into SOURCE\n"
         "  verify  --source SOURCE --product P --channel C --key PUBLIC.pem [--sequence N]\n"
         "      checks the signed pointer, the manifest and every chunk (with --sequence,\n"
         "      the kept release N instead of the current one)\n"
         "  prune   --source SOURCE --keep N [--removed-list FILE] [--dry-run]\n"
         "      removes the chunks, manifests and kept pointers that none of the last N\n"
         "      releases of any product and channel names; never what a pointer names\n"
         "  install --source SOURCE --product P --channel C --key PUBLIC.pem --into FOLDER\n"
         "          [--full]\n"
         "      installs or updates FOLDER with the launcher's update engine (Windows\n"
         "      build only)\n"
         "\n"
         "Exit codes: 0 done, 1 failed (the message says why), 2 bad command line.\n";
}

std::wstring RequireId(const CommandLine& line, std::wstring_view name) {
  const std::wstring& value = line.Value(name);
  if (!release::IsReleaseId(value)) {
    Usage("--" + Utf8(name) + " '" + Utf8(value) + "' is not 1-32 of a-z 0-9 -");
  }
  return value;
}

std::int64_t RequireNumber(const CommandLine& line, std::wstring_view name, std::int64_t minimum,
                           std::int64_t maximum) {
  const std::wstring& value = line.Value(name);
  const std::string message = "--" + Utf8(name) + " must be a whole number from " +
                              std::to_string(minimum) + " to " + std::to_string(maximum);
  // This limit keeps the sum below from overflowing; leading zeros count towards it.
  if (value.empty() || value.size() > 19) Usage(message);
  // 19 digits always fit an unsigned 64-bit number.
  std::uint64_t number = 0;
  // A sign is refused like any other non-digit, so the result is never negative. For 256 the
  // number runs 2, 25, 256.
  for (const wchar_t c : value) {
    if (c < L'0' || c > L'9') Usage(message);
    number = number * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  // The upper bound is compared unsigned and first: 9999999999999999999 passes the length check
  // but exceeds the signed range, and is refused before the cast to signed. maximum must not be
  // negative, since the cast would make it a huge limit.
  if (number > static_cast<std::uint64_t>(maximum) || static_cast<std::int64_t>(number) < minimum) {
    Usage(message);
  }
  return static_cast<std::int64_t>(number);
}

}  // namespace dl::publish
