// The progress lines of release, verify and prune, and the expiry and prune options.
#include "tools/publish/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/publish/arguments.h"

namespace dl::publish {
namespace {

TEST(ProgressTextTest, ShowsCountsThenRateAndTimeLeftByTheSlowerShare) {
  EXPECT_EQ(ProgressText("publishing", 10, 200000, 5 * 1048576, 2LL << 30, 0.5),
            "publishing: 10 of 200000 files, 5120.0 KiB of 2048.0 MiB");
  // 100 MiB of 200 MiB in 10 s but only a quarter of the files: 30 s left.
  EXPECT_EQ(ProgressText("verifying", 25, 100, 100 * 1048576, 200 * 1048576, 10.0),
            "verifying: 25 of 100 files, 100.0 MiB of 200.0 MiB, 10.0 MiB/s, 0:30 left");
  EXPECT_EQ(ProgressText("pruning", 1, 4, 3, 12, 7300.0).substr(0, 8), "pruning:");
  EXPECT_NE(ProgressText("x", 1, 4, 1, 4, 3600.0).find("3:00:00 left"), std::string::npos);
  EXPECT_EQ(SizeText(20LL << 30), "20.0 GiB");
}

// Reads what a ProgressLine wrote into a temporary stream.
std::string Written(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST(ProgressLineTest, RewritesOneLineOnATerminalAndWritesLinesInALog) {
  struct Case {
    bool terminal;
    const char* expected;
  };
  const Case cases[] = {
      // The terminal line starts over with a carriage return and ends once.
      {true, "\rwork: 0 of 3 files, 0 bytes of 30 bytes\rwork: 1 of 3 files, 10 bytes of 30 bytes"},
      // A log line every interval (0 here) and the last figures at the end.
      {false,
       "work: 1 of 3 files, 10 bytes of 30 bytes\nwork: 2 of 3 files, 20 bytes of 30 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal ? "terminal" : "log");
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ProgressLine line(stream, c.terminal, std::chrono::milliseconds(0));
    line.Begin("work", 3, 30);
    line.Advance(1, 10);
    if (!c.terminal) line.Advance(1, 10);
    line.End();
    const std::string text = Written(stream);
    std::fclose(stream);
    EXPECT_EQ(text.substr(0, std::string(c.expected).size()), c.expected);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find(" in 0:00"), std::string::npos);
  }
}

TEST(ParseCommandLineTest, TakesOneOfTheTwoExpiriesAndThePruneOptions) {
  const std::vector<std::wstring> base = {
      L"release", L"--key",     L"k", L"--product",  L"game", L"--channel",
      L"live",    L"--version", L"1", L"--sequence", L"2",    L"--launch",
      L"a.exe",   L"--from",    L"g", L"--to",       L"s"};
  auto with = [&](std::vector<std::wstring> extra) {
    std::vector<std::wstring> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  EXPECT_NO_THROW(ParseCommandLine(with({L"--expires-in", L"30"})));
  EXPECT_NO_THROW(ParseCommandLine(with({L"--expires-at", L"2030-01-01T00:00:00Z"})));
  EXPECT_THROW(ParseCommandLine(with({})), UsageError);
  EXPECT_THROW(
      ParseCommandLine(with({L"--expires-in", L"3", L"--expires-at", L"2030-01-01T00:00:00Z"})),
      UsageError);
  const CommandLine prune = ParseCommandLine(std::vector<std::wstring>{
      L"prune", L"--source", L"s", L"--keep", L"3", L"--dry-run", L"--removed-list", L"r.txt"});
  EXPECT_TRUE(prune.Flag(L"dry-run"));
  EXPECT_EQ(RequireNumber(prune, L"keep", 1, 1000000), 3);
  EXPECT_THROW(ParseCommandLine(std::vector<std::wstring>{L"prune", L"--source", L"s"}),
               UsageError);
}

}  // namespace
}  // namespace dl::publish
