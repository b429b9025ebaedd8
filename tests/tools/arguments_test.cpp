/*
 * Checks how the publishing tool's command line is parsed and how single values are then
 * validated. Most tests start from one complete release line and add, drop or replace words in it,
 * so a failure points at that change. Parsing comes first and settles commands, options and
 * missing values; RequireNumber and RequireId then judge the text of one option. Bad input is
 * reported as UsageError in both stages.
 */
#include "tools/publish/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dl::publish {
namespace {

// Later tests replace values by position: index 4 is the product and index 12 the expiry. Keep
// that order, or update those indexes when adding options.
std::vector<std::wstring> ReleaseLine() {
  return {L"release",   L"--key",        L"k.pem",     L"--product", L"game",
          L"--channel", L"live",         L"--version", L"1.0",       L"--sequence",
          L"3",         L"--expires-in", L"30",        L"--launch",  L"a.exe",
          L"--from",    L"game/",        L"--to",      L"source"};
}

// ---- Accepted lines ----

TEST(ParseCommandLineTest, ReadsEveryOptionOfRelease) {
  std::vector<std::wstring> args = ReleaseLine();
  // The word after --arg is taken as its value even when it looks like an option, so the last pair
  // yields the value --key and not a second --key option. In the joined form only the first equals
  // sign separates.
  args.insert(args.end(), {L"--arg", L"-windowed", L"--arg=--fullscreen", L"--arg", L"--key"});
  const CommandLine line = ParseCommandLine(args);
  EXPECT_EQ(line.Command(), L"release");
  EXPECT_EQ(line.Value(L"from"), L"game/");
  EXPECT_EQ(line.Values(L"arg"),
            (std::vector<std::wstring>{L"-windowed", L"--fullscreen", L"--key"}));
  EXPECT_EQ(RequireNumber(line, L"sequence", 1, INT64_MAX), 3);
  EXPECT_EQ(RequireId(line, L"product"), L"game");
}

TEST(ParseCommandLineTest, HelpAndFlags) {
  EXPECT_EQ(ParseCommandLine(std::vector<std::wstring>{}).Command(), L"help");
  EXPECT_EQ(ParseCommandLine(std::vector<std::wstring>{L"--help"}).Command(), L"help");
  const CommandLine line = ParseCommandLine(
      std::vector<std::wstring>{L"install", L"--source", L"s", L"--product", L"p", L"--channel",
                                L"c", L"--key", L"k", L"--into", L"i", L"--full"});
  EXPECT_TRUE(line.Flag(L"full"));
  EXPECT_FALSE(UsageText().empty());
}

// ---- Refused lines ----

TEST(ParseCommandLineTest, RefusesBadLinesWithOneLineMessages) {
  auto without = [](std::wstring_view option) {
    std::vector<std::wstring> args = ReleaseLine();
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == option) {
        // Removes two words, the option and its value; leaving the value behind would trigger the
        // bare-word error instead.
        args.erase(args.begin() + i, args.begin() + i + 2);
        break;
      }
    }
    return args;
  };
  auto with = [](std::vector<std::wstring> extra) {
    std::vector<std::wstring> args = ReleaseLine();
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const struct {
    const char* name;
    std::vector<std::wstring> args;
    const char* message;
  } cases[] = {
      {"unknown command", {L"publish"}, "unknown command 'publish' (try 'help')"},
      {"missing option", without(L"--launch"), "missing --launch for release"},
      {"unknown option", with({L"--flag"}), "unknown option --flag for release"},
      {"option twice", with({L"--to", L"x"}), "--to is given twice"},
      {"missing value", with({L"--arg"}), "--arg needs a value"},
      {"bare word", with({L"extra"}), "unexpected argument 'extra'; options begin with --"},
      {"flag with value", {L"install", L"--full=yes"}, "--full takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseCommandLine(c.args);
      // Records a failure without leaving the loop, so a line that is wrongly accepted is reported
      // and the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const UsageError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(RequireNumberTest, AcceptsOnlyPlainDecimalsInRange) {
  const struct {
    const wchar_t* value;
    bool ok;
  } cases[] = {
      {L"1", true},
      {L"36500", true},
      {L"0", false},
      {L"36501", false},
      {L"-1", false},
      {L"+1", false},
      {L"1.5", false},
      {L"", false},
      {L" 1", false},
      {L"99999999999999999999", false},
      {L"18446744073709551617", false},  // wraps to 1 in 64 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.value)));
    std::vector<std::wstring> args = ReleaseLine();
    args[12] = c.value;  // --expires-in
    // Stands outside the expectations because parsing must succeed for bad numbers too, even an
    // empty one. Only RequireNumber looks at the digits and the range.
    const CommandLine line = ParseCommandLine(args);
    if (c.ok) {
      EXPECT_NO_THROW(RequireNumber(line, L"expires-in", 1, 36500));
    } else {
      EXPECT_THROW(RequireNumber(line, L"expires-in", 1, 36500), UsageError);
    }
  }
}

TEST(RequireIdTest, RefusesNamesTheLauncherRefuses) {
  // An upper-case letter, an empty name, an underscore and a name of 33 characters.
  for (const wchar_t* value : {L"Game", L"", L"a_b", L"123456789012345678901234567890123"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(value)));
    std::vector<std::wstring> args = ReleaseLine();
    args[4] = value;
    EXPECT_THROW(RequireId(ParseCommandLine(args), L"product"), UsageError);
  }
}

}  // namespace
}  // namespace dl::publish
