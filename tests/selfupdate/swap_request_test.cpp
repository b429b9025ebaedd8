// The swap command line: building it, reading it back, every refusal, and the
// quoting of relaunch arguments.
#include "selfupdate/swap_request.h"

#include <gtest/gtest.h>

namespace dl::selfupdate {
namespace {

// These tests cover the text that carries a swap request from one launcher process to the next.
// BuildSwapCommandLine writes it, and ParseSwapRequest takes the split arguments and returns an
// empty string on success or the reason for refusing. QuoteArgument, RelaunchArgumentText and the
// hex functions prepare the relaunch arguments that travel inside it. The paths and hashes are
// only text here: no file is opened, so 64 equal digits serve as a hash.
const std::wstring kSha(64, L'a');

// Copies every pointer into a string of its own. The tables below rely on this, since some pass
// c_str() of a temporary that is gone once the table is built.
std::vector<std::wstring> Args(std::initializer_list<const wchar_t*> list) {
  return {list.begin(), list.end()};
}

TEST(SwapRequestTest, BuildsEveryFieldInOrder) {
  // The relaunch text is sent as four hex digits for each UTF-16 unit, so "a b" becomes 0061 0020
  // 0062. Spaces and quotes in it therefore need no quoting on the outer command line.
  SwapRequest request{L"C:\\Games\\QuillfenLauncher.exe",
                      L"C:\\Games\\.launcher-update\\QuillfenLauncher.exe", kSha, 4242, L"a b"};
  // The whole line is compared, so a change of option order or quoting fails here. The wait pid is
  // written even when it is 0, unlike the optional parts.
  EXPECT_EQ(BuildSwapCommandLine(request),
            L"--apply-update --swap-target \"C:\\Games\\QuillfenLauncher.exe\" --swap-staged "
            L"\"C:\\Games\\.launcher-update\\QuillfenLauncher.exe\" --swap-sha256 " +
                kSha + L" --swap-wait-pid 4242 --swap-args 006100200062");
  // Without a staged file or relaunch arguments those parts are left out.
  EXPECT_EQ(BuildSwapCommandLine({L"C:\\L.exe", L"", L"", 0, L""}),
            L"--apply-update --swap-target \"C:\\L.exe\" --swap-wait-pid 0");
}

TEST(SwapRequestTest, ReadsWhatItBuilds) {
  const SwapRequest request{L"D:\\Quillfen Games\\Quillfen Launcher.exe",
                            L"D:/Quillfen Games/.LAUNCHER-UPDATE/QuillfenLauncher.exe",
                            std::wstring(64, L'F'), 4294967295u, L"\"--folder\" \"C:\\a b\\\\\""};
  // Split as CommandLineToArgvW would: the quoted paths hold no quotes.
  const std::vector<std::wstring> arguments = {L"--apply-update",
                                               L"--swap-target",
                                               request.target,
                                               L"--swap-staged",
                                               request.stagedPath,
                                               L"--swap-sha256",
                                               request.sha256,
                                               L"--swap-wait-pid",
                                               L"4294967295",
                                               L"--swap-args",
                                               HexEncodeUnits(request.relaunchArguments)};
  SwapRequest read;
  ASSERT_EQ(ParseSwapRequest(arguments, read), L"");
  EXPECT_EQ(read.target, request.target);
  EXPECT_EQ(read.stagedPath, request.stagedPath);
  EXPECT_EQ(read.sha256, std::wstring(64, L'f'));  // lower-cased
  EXPECT_EQ(read.waitPid, 4294967295u);
  EXPECT_EQ(read.relaunchArguments, request.relaunchArguments);
}

TEST(SwapRequestTest, Refusals) {
  const wchar_t* staged = L"C:\\.launcher-update\\QuillfenLauncher.exe";
  struct Case {
    std::vector<std::wstring> arguments;
    const wchar_t* error;
  } cases[] = {
      // The mode itself.
      {{}, L"--apply-update is missing"},
      {Args({L"--swap-target", L"C:\\L.exe"}), L"--apply-update is missing"},
      {Args({L"--APPLY-UPDATE", L"--swap-target", L"C:\\L.exe"}), L"--apply-update is missing"},
      // The wait pid: digits only, 1 to 10 of them.
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-wait-pid", L"12a4"}),
       L"the wait pid is not a number"},
      {Args(
           {L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-wait-pid", L"12345678901"}),
       L"the wait pid is not a number"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-wait-pid", L""}),
       L"the wait pid is not a number"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-wait-pid", L"-1"}),
       L"the wait pid is not a number"},
      // The relaunch arguments: groups of four hex digits.
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-args", L"006100"}),
       L"the relaunch arguments are not valid hex"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-args", L"00g1"}),
       L"the relaunch arguments are not valid hex"},
      // The target.
      {Args({L"--apply-update"}), L"the target launcher path must be absolute"},
      {Args({L"--apply-update", L"--swap-target", L"QuillfenLauncher.exe"}),
       L"the target launcher path must be absolute"},
      {Args({L"--apply-update", L"--swap-target", L"C:L.exe"}),
       L"the target launcher path must be absolute"},
      {Args({L"--apply-update", L"--swap-target", L"\\single\\L.exe"}),
       L"the target launcher path must be absolute"},
      {Args({L"--apply-update", L"--swap-target", L"1:\\L.exe"}),
       L"the target launcher path must be absolute"},
      // Only a plain file on a local drive: no network or device path, no stream, no
      // device name, nothing that walks up.
      {Args({L"--apply-update", L"--swap-target", L"\\\\server\\share\\L.exe"}),
       L"the target launcher path is not a plain local file path"},
      {Args({L"--apply-update", L"--swap-target", L"//server/share/L.exe"}),
       L"the target launcher path must be absolute"},
      {Args({L"--apply-update", L"--swap-target", L"\\\\?\\C:\\g\\L.exe"}),
       L"the target launcher path is not a plain local file path"},
      {Args({L"--apply-update", L"--swap-target", L"\\\\.\\C:\\g\\L.exe"}),
       L"the target launcher path is not a plain local file path"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\g\\L.exe:stream"}),
       L"the target launcher path is not a plain local file path"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\g\\..\\L.exe"}),
       L"the target launcher path is not a plain local file path"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\g\\NUL"}),
       L"the target launcher path is not a plain local file path"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\g\\"}),
       L"the target launcher path is not a plain local file path"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\"}),
       L"the target launcher path is not a plain local file path"},
      // The staged file: beside the target, in its ".launcher-update" folder.
      {Args({L"--apply-update", L"--swap-target", L"C:\\g\\L.exe", L"--swap-staged",
             L"C:\\other\\.launcher-update\\L.exe", L"--swap-sha256", kSha.c_str()}),
       L"the staged launcher is not in the .launcher-update folder beside the target"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\g\\L.exe", L"--swap-staged",
             L"C:\\g\\sub\\.launcher-update\\L.exe", L"--swap-sha256", kSha.c_str()}),
       L"the staged launcher is not in the .launcher-update folder beside the target"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\g\\L.exe", L"--swap-staged",
             L"\\\\server\\g\\.launcher-update\\L.exe", L"--swap-sha256", kSha.c_str()}),
       L"the staged launcher is not in the .launcher-update folder beside the target"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\g\\L.exe", L"--swap-staged",
             L"\\\\?\\C:\\g\\.launcher-update\\L.exe", L"--swap-sha256", kSha.c_str()}),
       L"the staged launcher is not in the .launcher-update folder beside the target"},
      // The staged file: absolute, in a ".launcher-update" folder, with its hash.
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-staged",
             L"C:\\g\\launcher-update\\L.exe", L"--swap-sha256", kSha.c_str()}),
       L"the staged launcher is not inside a .launcher-update folder"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-staged",
             L".launcher-update\\L.exe", L"--swap-sha256", kSha.c_str()}),
       L"the staged launcher is not inside a .launcher-update folder"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-staged",
             L"C:\\.launcher-update\\x\\L.exe", L"--swap-sha256", kSha.c_str()}),
       L"the staged launcher is not inside a .launcher-update folder"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-staged",
             L"C:\\g\\.launcher-update\\..\\L.exe", L"--swap-sha256", kSha.c_str()}),
       L"the staged launcher is not inside a .launcher-update folder"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-staged", staged}),
       L"the staged launcher needs its 64-digit sha256"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-staged", staged,
             L"--swap-sha256", std::wstring(63, L'a').c_str()}),
       L"the staged launcher needs its 64-digit sha256"},
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-staged", staged,
             L"--swap-sha256", (std::wstring(63, L'a') + L"g").c_str()}),
       L"the staged launcher needs its 64-digit sha256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    SwapRequest request;
    EXPECT_EQ(ParseSwapRequest(c.arguments, request), c.error);
  }
}

TEST(SwapRequestTest, Acceptances) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::uint32_t waitPid;
    const wchar_t* relaunch;
  } cases[] = {
      // Zero means no waiting; an empty argument list is fine.
      {Args({L"--apply-update", L"--swap-target", L"C:/L.exe", L"--swap-wait-pid", L"0",
             L"--swap-args", L""}),
       0, L""},
      // Upper-case hex digits, and an option as the last argument is ignored.
      {Args({L"--apply-update", L"--swap-target", L"C:\\L.exe", L"--swap-args", L"00410042",
             L"--swap-wait-pid"}),
       0, L"AB"},
      // Unknown arguments are skipped; the mode may come anywhere.
      {Args({L"--folder", L"x", L"--swap-target", L"C:\\L.exe", L"--apply-update",
             L"--swap-wait-pid", L"0000000012"}),
       12, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    SwapRequest request;
    ASSERT_EQ(ParseSwapRequest(c.arguments, request), L"");
    EXPECT_EQ(request.waitPid, c.waitPid);
    EXPECT_EQ(request.relaunchArguments, c.relaunch);
    EXPECT_TRUE(request.stagedPath.empty());
  }
  SwapRequest request;
  ASSERT_EQ(
      ParseSwapRequest(Args({L"--apply-update", L"--swap-target", L"C:\\g\\L.exe", L"--swap-staged",
                             L"c:/G/.Launcher-Update/L.exe", L"--swap-sha256", kSha.c_str()}),
                       request),
      L"");
}

// The swap copy runs from the ".launcher-swap" folder beside the launcher it replaces;
// it takes no other target.
TEST(SwapRequestTest, TargetMustBeTheLauncherOfTheSwapFolder) {
  const wchar_t* swap = L"C:\\Games\\.launcher-swap\\updater-77.exe";
  struct Case {
    const wchar_t* target;
    const wchar_t* program;
    bool accepted;
  } cases[] = {
      {L"C:\\Games\\QuillfenLauncher.exe", swap, true},
      {L"c:/games/QUILLFENLAUNCHER.EXE", swap, true},
      {L"C:\\Games\\Renamed Launcher.exe", swap, true},
      {L"C:\\Other\\QuillfenLauncher.exe", swap, false},
      {L"C:\\Games\\sub\\QuillfenLauncher.exe", swap, false},
      {L"C:\\QuillfenLauncher.exe", swap, false},
      {L"C:\\Games\\run.bat", swap, false},
      {L"C:\\Games\\.exe", swap, false},
      {L"C:\\Games\\QuillfenLauncher.exe", L"C:\\Games\\updater-77.exe", false},
      {L"C:\\Games\\QuillfenLauncher.exe", L"C:\\Games\\swap\\updater-77.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.target) + L" from " + c.program));
    const SwapRequest request{c.target, L"", L"", 0, L""};
    EXPECT_EQ(
        CheckSwapPaths(request, c.program),
        c.accepted ? L"" : L"the target is not the launcher of the folder this swap runs for");
  }
}

// Backslashes are doubled only in front of a quote, as CommandLineToArgvW expects. The text x\\"y
// therefore gets five backslashes before its quote: two doubled to four, and one to escape the
// quote. In "C:\a b\" the last backslash is doubled because it would otherwise escape the closing
// quote. Empty text becomes a pair of quotes, or the argument would vanish.
TEST(SwapRequestTest, QuoteArgument) {
  struct Case {
    const wchar_t* text;
    const wchar_t* quoted;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\a b\\", L"\"C:\\a b\\\\\""},
      {L"C:\\a\\b", L"C:\\a\\b"},  // no quotes needed: backslashes stay
      {L"x\\\\\"y", L"\"x\\\\\\\\\\\"y\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(QuoteArgument(c.text), c.quoted);
  }
}

// --after-update and --launcher-update-failed are dropped together with the argument that follows,
// so a relaunch does not repeat the outcome of an earlier swap. The following argument is taken
// whatever it is: in "--after-update --after-update x" the second option counts as the value of
// the first, and only x remains. What is kept is quoted where needed.
TEST(SwapRequestTest, RelaunchArgumentText) {
  struct Case {
    std::vector<std::wstring> arguments;
    const wchar_t* text;
  } cases[] = {
      {{}, L""},
      {Args({L"--folder", L"C:\\My Games", L"--after-update", L"4242"}),
       L"--folder \"C:\\My Games\""},
      {Args({L"--launcher-update-failed", L"LAUNCHER_SWAP_FAILED", L"--update-launcher-only"}),
       L"--update-launcher-only"},
      // The last argument has no value to drop and stays.
      {Args({L"--offscreen", L"--launcher-update-failed"}),
       L"--offscreen --launcher-update-failed"},
      {Args({L"--after-update"}), L"--after-update"},
      {Args({L"--after-update", L"--after-update", L"x"}), L"x"},
      {Args({L""}), L"\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(RelaunchArgumentText(c.arguments), c.text);
  }
}

TEST(SwapRequestTest, HexUnits) {
  // Six UTF-16 units give 24 digits. The character outside the basic plane is a surrogate pair,
  // and its halves are encoded separately as d83d and de00.
  const std::wstring text = L"\x00E9\xD83D\xDE00 \"\\";
  EXPECT_EQ(HexEncodeUnits(text), L"00e9d83dde0000200022005c");
  // The old content shows that decoding replaces the output string and does not append to it.
  std::wstring back = L"unchanged";
  ASSERT_TRUE(HexDecodeUnits(HexEncodeUnits(text), back));
  EXPECT_EQ(back, text);
  // The length of four is right here, so the "-" must cause the refusal; the next text has only
  // hex digits but five of them, which is not a multiple of four.
  EXPECT_FALSE(HexDecodeUnits(L"0-01", back));
  EXPECT_FALSE(HexDecodeUnits(L"12345", back));
}

}  // namespace
}  // namespace dl::selfupdate
