// A small command-line front end to the account session, so tests can sign in in one
// process and continue in another. It never prints a password, code or token.
//
//   account_session_tool API_BASE TOKEN_FILE signin NAME PASSWORD stay|once
//   account_session_tool API_BASE TOKEN_FILE restore
//   account_session_tool API_BASE TOKEN_FILE grant
//   account_session_tool API_BASE TOKEN_FILE signout
//   account_session_tool - TOKEN_FILE save TOKEN        (store a token)
//   account_session_tool - TOKEN_FILE load              (is a token readable?)
#include <cstdio>
#include <memory>
#include <string>

#include "account/file_token_storage.h"
#include "account/session.h"
#include "core/errors.h"
#include "text/encoding.h"

namespace {

using namespace dl::account;

int Report(const std::optional<AccountError>& error, const std::string& success) {
  if (error) {
    std::printf("error %s: %s\n", dl::text::Utf16ToUtf8(error->code).c_str(),
                dl::text::Utf16ToUtf8(error->message).c_str());
    return 1;
  }
  std::printf("%s\n", success.c_str());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const std::wstring base = argv[1];
  auto storage = std::make_shared<FileTokenStorage>(argv[2]);
  const std::wstring command = argv[3];
  if (command == L"save" && argc == 5) {
    storage->Save(dl::text::Utf16ToUtf8(argv[4]));
    std::printf("saved\n");
    return 0;
  }
  if (command == L"load") {
    const auto token = storage->Load();
    std::printf(token ? "readable\n" : "none\n");
    return token ? 0 : 1;
  }
  auto client = std::make_shared<PlatformClient>(dl::net::OpenHttpSession(), std::vector{base});
  Session session(client, storage);
  dl::sources::CancelToken cancel;
  if (command == L"signin" && argc == 7) {
    const auto error = session.SignIn(argv[4], argv[5], std::wstring(argv[6]) == L"stay", cancel);
    return Report(error, "signed in as " + dl::text::Utf16ToUtf8(session.LoginName()));
  }
  if (command == L"restore") {
    const bool stored = session.HasStoredSignIn();
    const auto error = session.Restore(cancel);
    if (!error && !session.IsSignedIn()) {
      std::printf(stored ? "not restored\n" : "nothing stored\n");
      return 1;
    }
    return Report(error, "restored as " + dl::text::Utf16ToUtf8(session.LoginName()));
  }
  if (command == L"grant") {
    session.Restore(cancel);
    auto result = session.RequestLaunchGrant(cancel, true);
    if (const auto* error = std::get_if<AccountError>(&result)) return Report(*error, "");
    return Report(
        std::nullopt,
        "grant of " + std::to_string(std::get<LaunchGrant>(result).grant.size()) + " characters");
  }
  if (command == L"signout") {
    session.Restore(cancel);
    session.SignOut(cancel);
    std::printf("signed out\n");
    return 0;
  }
  return 2;
}
