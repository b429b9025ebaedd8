// The stand-in game DuskmereLegends.exe as the launcher meets it: the grant over
// standard input and over a private pipe, the game mutex and the game window.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "core/handle.h"
#include "fs/file_system.h"
#include "json/reader.h"
#include "json/value.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "text/encoding.h"

namespace dl::sample_game {
namespace {

// 43 base64url characters, the length that the game's refusal text asks for. The tests cut one
// character off to get a bad grant, so a new value must keep this length.
constexpr char kGrant[] = "Zm9vYmFyLWdyYW50LXRva2VuLTAxMjM0NTY3ODktX19";  // 43 characters
constexpr char kApi[] = "https://api.duskmere.example";

// Builds the one-line message that hands over a grant: a JSON object and a closing line feed. The
// line feed belongs to the message, because the game refuses a line without it. The grant is
// pasted in unescaped, so it must not hold quotes or backslashes.
std::string GrantLine(const std::string& grant = kGrant) {
  return std::string(R"({"format":"duskmere-launch-grant-v1","grant":")") + grant + R"(","api":")" +
         kApi + "\"}\n";
}

// The game accepts a pipe name of this form, a fixed prefix and 32 hexadecimal digits, and refuses
// "other-pipe". Random digits keep test runs at the same time from meeting on one pipe.
std::wstring RandomPipeName() {
  std::random_device random;
  std::wstring name = L"Quillfen-launch-";
  const wchar_t* digits = L"0123456789abcdef";
  // random_device covers the whole range of unsigned int, so the remainder by 16 favours no digit.
  for (int i = 0; i < 32; ++i) name += digits[random() % 16];
  return name;
}

// One started game process.
struct Game {
  UniqueKernelHandle process;
  // Compared with the pipe's client and with the owner of the window, to tell this game from
  // another one running at the same time.
  DWORD id = 0;

  // Returns the exit code, waiting at most timeoutMs (then ends the process).
  DWORD Wait(DWORD timeoutMs = 30'000) {
    if (::WaitForSingleObject(process.Get(), timeoutMs) == WAIT_TIMEOUT) {
      // The failure is recorded without leaving the method, so the game is still ended and cannot
      // outlive its test. The second wait lets the termination finish; without it the exit code
      // could still read STILL_ACTIVE.
      ADD_FAILURE() << "the game did not end";
      ::TerminateProcess(process.Get(), 99);
      ::WaitForSingleObject(process.Get(), INFINITE);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    return code;
  }
};

// Runs the game with the temporary folder as its working directory and judges it by its exit code
// and its JSON report. A test usually calls Start, then Wait, then ReadReport; only after Wait is
// the report sure to be final.
class SampleGameTest : public testing::TempFolderTest {
 protected:
  std::wstring Report() const { return temp_ / L"report.json"; }

  // Starts the game in the temporary folder; with stdinInput, its standard input is
  // a pipe that receives the text and is then closed, as the launcher does.
  Game Start(const std::wstring& arguments, const std::string* stdinInput = nullptr) {
    // The report name is relative and lands in temp_, the working directory given to
    // CreateProcessW, which is where Report() looks.
    std::wstring line = testing::QuoteArgument(testing::BuildPath(DL_SAMPLE_GAME_EXE)) +
                        L" -Report=report.json " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    UniqueKernelHandle readEnd, writeEnd;
    if (stdinInput) {
      // These attributes make both pipe ends inheritable, so inheritance is taken off the write
      // end again below. A game that inherited the write end would keep its own standard input
      // open and never meet its end.
      SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
      EXPECT_TRUE(::CreatePipe(readEnd.Put(), writeEnd.Put(), &inherit, 4096));
      ::SetHandleInformation(writeEnd.Get(), HANDLE_FLAG_INHERIT, 0);
      // The flag makes all three handles count, so output and error must be filled in too,
      // although only the input is replaced.
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = readEnd.Get();
      startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
      startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info{};
    Game game;
    // CreateProcessW may write into the command line, hence the mutable data(). Handles are
    // inherited only when there is a standard input pipe to pass on.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, stdinInput != nullptr,
                          CREATE_UNICODE_ENVIRONMENT, nullptr, temp_.Path().c_str(), &startup,
                          &info)) {
      ADD_FAILURE() << "cannot start the game: " << ::GetLastError();
      return game;
    }
    game.process.Reset(info.hProcess);
    game.id = info.dwProcessId;
    ::CloseHandle(info.hThread);
    if (stdinInput) {
      // With the test's copy of the read end closed, the write fails if the game has already
      // ended, instead of filling a pipe nobody reads. The write end closes when Start returns,
      // which gives the game its end of input.
      readEnd.Reset();
      DWORD written = 0;
      EXPECT_TRUE(::WriteFile(writeEnd.Get(), stdinInput->data(),
                              static_cast<DWORD>(stdinInput->size()), &written, nullptr));
      EXPECT_EQ(written, stdinInput->size());
    }
    return game;
  }

  json::Document ReadReport() const { return json::Parse(fs::ReadFile(Report()), {.maxDepth = 4}); }

  // An absent member reads as "<absent>", so a test that expects an empty text, as for a refused
  // grant, fails when the member is missing altogether.
  static std::string Text(const json::Document& report, const wchar_t* name) {
    const json::Value* value = json::Find(report.root(), name);
    return value ? text::Utf16ToUtf8(value->text().ToUtf16()) : "<absent>";
  }

  // Waits until the report shows the grant handled (or the time is up).
  json::Document WaitForGrant() const {
    // 300 rounds with a pause of 50 ms make about 15 seconds.
    for (int i = 0; i < 300; ++i) {
      if (fs::GetInfo(Report()).exists) {
        // The game may be writing the report at this moment. A failed read or parse therefore
        // counts as "not ready yet" and leads to another round.
        try {
          json::Document report = ReadReport();
          const std::string status = Text(report, L"grantStatus");
          // Any status but "waiting" ends the wait, also that of a game started without a grant.
          if (status != "waiting") return report;
        } catch (const std::exception&) {
        }
      }
      ::Sleep(50);
    }
    ADD_FAILURE() << "no report with a handled grant";
    return {};
  }
};

// ---- Grant over standard input ----

TEST_F(SampleGameTest, TakesTheGrantFromStandardInput) {
  const std::string line = GrantLine();
  Game game = Start(L"-windowed -LauncherGrant=stdin -ExitAfter=1", &line);
  EXPECT_EQ(game.Wait(), 0u);
  const json::Document report = ReadReport();
  EXPECT_EQ(Text(report, L"grantMode"), "stdin");
  EXPECT_EQ(Text(report, L"grantStatus"), "valid") << Text(report, L"grantError");
  EXPECT_EQ(Text(report, L"grant"), kGrant);
  EXPECT_EQ(Text(report, L"api"), kApi);
  EXPECT_EQ(Text(report, L"exit"), "timer");
  // The count covers the whole line with its line feed, not just the grant.
  EXPECT_EQ(json::AsInteger(*json::Find(report.root(), L"receivedBytes")),
            static_cast<std::int64_t>(line.size()));
  const json::Value* arguments = json::Find(report.root(), L"arguments");
  ASSERT_NE(arguments, nullptr);
  // The program name is not counted: -Report, -windowed, -LauncherGrant and -ExitAfter make four.
  // Start puts -Report first, so -windowed has index 1.
  ASSERT_EQ(arguments->items().size(), 4u);
  EXPECT_EQ(arguments->items()[1].text().ToUtf16(), L"-windowed");
}

TEST_F(SampleGameTest, RefusesABadGrantAndSaysWhy) {
  // Each input breaks one rule: substr(1) leaves 42 of 43 characters, the second input loses its
  // last byte, and the third is empty. The empty text still gets a pipe, because Start tests the
  // pointer and not the length.
  const struct {
    const char* name;
    std::string input;
    const char* error;
  } cases[] = {
      {"42 characters", GrantLine(std::string(kGrant).substr(1)),
       "the grant is not 43 base64url characters"},
      {"no line feed", GrantLine().substr(0, GrantLine().size() - 1), "the line has no line feed"},
      {"nothing", "", "nothing was received"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a game that writes no report would be judged by the report of the previous
    // case.
    fs::RemoveFile(Report());
    Game game = Start(L"-LauncherGrant=stdin -ExitAfter=0.5", &c.input);
    // Exit code 3 goes with a refused grant, here and for a bad pipe name; a bad argument value
    // ends with 2.
    EXPECT_EQ(game.Wait(), 3u);
    const json::Document report = ReadReport();
    EXPECT_EQ(Text(report, L"grantStatus"), "invalid");
    EXPECT_EQ(Text(report, L"grantError"), c.error);
    EXPECT_EQ(Text(report, L"grant"), "");
  }
}

// ---- Grant over the private pipe ----

TEST_F(SampleGameTest, TakesTheGrantFromThePipe) {
  const std::wstring name = RandomPipeName();
  // Overlapped, so that a game that ends without connecting cannot hang the test.
  const UniqueFileHandle pipe(::CreateNamedPipeW(
      (L"\\\\.\\pipe\\" + name).c_str(),
      PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, nullptr));
  // The pipe has to exist before the game starts, since the game connects to it by name.
  ASSERT_TRUE(pipe);
  Game game = Start(L"-LauncherGrant=pipe:" + name + L" -ExitAfter=1");
  const UniqueKernelHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = connected.Get();
  // An overlapped connect returns FALSE even when things go well. ERROR_IO_PENDING means the game
  // has yet to connect; ERROR_PIPE_CONNECTED means it got in between the pipe's creation and this
  // call, and no wait is needed.
  if (!::ConnectNamedPipe(pipe.Get(), &overlapped)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING) {
      // The process is waited for as well, so a game that ends early fails the test at once, as
      // index 1, and not after 30 seconds.
      const HANDLE waits[] = {connected.Get(), game.process.Get()};
      ASSERT_EQ(::WaitForMultipleObjects(2, waits, FALSE, 30'000), WAIT_OBJECT_0)
          << "the game did not connect (exit code " << game.Wait(0) << ")";
    } else {
      ASSERT_EQ(error, static_cast<DWORD>(ERROR_PIPE_CONNECTED));
    }
  }
  // Shows that the connected client is the game started here and not some other process that
  // opened the pipe.
  ULONG client = 0;
  EXPECT_TRUE(::GetNamedPipeClientProcessId(pipe.Get(), &client));
  EXPECT_EQ(client, game.id);
  const std::string line = GrantLine();
  DWORD written = 0;
  // The order of the next calls matters: FlushFileBuffers returns once the game has read
  // everything, while DisconnectNamedPipe throws away unread bytes.
  EXPECT_TRUE(
      ::WriteFile(pipe.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr));
  ::FlushFileBuffers(pipe.Get());
  ::DisconnectNamedPipe(pipe.Get());

  EXPECT_EQ(game.Wait(), 0u);
  const json::Document report = ReadReport();
  EXPECT_EQ(Text(report, L"grantMode"), "pipe");
  EXPECT_EQ(Text(report, L"pipeName"), text::Utf16ToUtf8(name));
  EXPECT_EQ(Text(report, L"grantStatus"), "valid") << Text(report, L"grantError");
  EXPECT_EQ(Text(report, L"grant"), kGrant);
}

TEST_F(SampleGameTest, RefusesAPipeNameOfAnotherForm) {
  Game game = Start(L"-LauncherGrant=pipe:other-pipe -ExitAfter=0.5");
  EXPECT_EQ(game.Wait(), 3u);
  EXPECT_EQ(Text(ReadReport(), L"grantError"), "not a grant pipe name");
}

// ---- What the launcher's game detection sees ----

struct WindowSearch {
  DWORD processId;
  HWND found = nullptr;
};

// Stops at the first window of the wanted process that is visible, not minimised, has no owner
// window and measures at least 200 x 150. Returning FALSE ends the enumeration, so a later window
// cannot replace the one found.
BOOL CALLBACK FindGameWindow(HWND window, LPARAM parameter) noexcept {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  RECT bounds{};
  ::GetWindowRect(window, &bounds);
  if (owner == search->processId && ::IsWindowVisible(window) && !::IsIconic(window) &&
      !::GetWindow(window, GW_OWNER) && bounds.right - bounds.left >= 200 &&
      bounds.bottom - bounds.top >= 150) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

TEST_F(SampleGameTest, HoldsTheGameMutexAndShowsAWindowUntilClosed) {
  Game game = Start(L"-ExitAfter=60");
  // No grant is passed, so this wait only shows that the game is up and has written its report.
  const json::Document report = WaitForGrant();
  EXPECT_EQ(Text(report, L"grantMode"), "none");
  // "already-existed" when another test's game runs at the same time.
  EXPECT_NE(Text(report, L"mutex"), "failed");

  // A named mutex can be opened only while some process keeps it alive, so success shows that a
  // running game holds it.
  const UniqueKernelHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\DuskmereLegends.Game"));
  EXPECT_TRUE(mutex);
  WindowSearch search{game.id};
  // The window may appear later than the report, so the search is repeated for about 5 seconds.
  for (int i = 0; i < 100 && !search.found; ++i) {
    ::EnumWindows(FindGameWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) ::Sleep(50);
  }
  ASSERT_NE(search.found, nullptr);

  ::PostMessageW(search.found, WM_CLOSE, 0, 0);
  // The 60-second timer is far off, so an exit within 10 seconds with the reason "closed" must
  // come from WM_CLOSE.
  EXPECT_EQ(game.Wait(10'000), 0u);
  EXPECT_EQ(Text(ReadReport(), L"exit"), "closed");
  const json::Document finalReport = ReadReport();
  EXPECT_GE(json::AsInteger(*json::Find(finalReport.root(), L"windowWidth")), 200);
}

TEST_F(SampleGameTest, RefusesABadExitTime) {
  Game game = Start(L"-ExitAfter=soon");
  // The report is written even though the arguments are refused, and it names the faulty one.
  EXPECT_EQ(game.Wait(), 2u);
  EXPECT_EQ(Text(ReadReport(), L"argumentError"), "-ExitAfter needs seconds");
}

}  // namespace
}  // namespace dl::sample_game
