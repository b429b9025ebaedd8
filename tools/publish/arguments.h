// The command line of quillfen-publish.exe: one command, then options written as
// "--name value" or "--name=value". Values are taken as they stand, so a game
// argument may itself begin with '-' or "--".
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dl::publish {

// A command line that cannot be run; the message is one line for the user.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One parsed command with its option values.
class CommandLine {
 public:
  // Returns the command name ("keygen", "release", ...).
  const std::wstring& Command() const { return command_; }
  // Returns whether an option with a value was given.
  bool Has(std::wstring_view name) const;
  // Returns the value of a required option (parsing made sure it is there).
  const std::wstring& Value(std::wstring_view name) const;
  // Returns every value of a repeatable option, in order (empty when absent).
  const std::vector<std::wstring>& Values(std::wstring_view name) const;
  // Returns whether a flag (an option without a value) was given.
  bool Flag(std::wstring_view name) const { return flags_.count(std::wstring(name)) != 0; }

 private:
  friend CommandLine ParseCommandLine(std::span<const std::wstring> arguments);
  std::wstring command_;
  std::map<std::wstring, std::vector<std::wstring>, std::less<>> values_;
  std::set<std::wstring, std::less<>> flags_;
};

// Parses the arguments after the program name. Throws UsageError for an unknown
// command or option, an option given twice that may be given once, a missing
// value and a missing required option. "help", "--help" and no arguments give the
// command "help".
CommandLine ParseCommandLine(std::span<const std::wstring> arguments);

// Returns the usage text (several lines, LF ends).
std::string UsageText();

// Returns the option's value as a product or channel id; UsageError otherwise.
std::wstring RequireId(const CommandLine& line, std::wstring_view name);
// Returns the option's value as a decimal integer in [minimum, maximum] (digits
// only); UsageError otherwise.
std::int64_t RequireNumber(const CommandLine& line, std::wstring_view name, std::int64_t minimum,
                           std::int64_t maximum);

}  // namespace dl::publish
