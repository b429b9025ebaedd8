// One WinHTTP request driven through blocking calls that another thread can abort at
// once. Both HTTP clients (the account API client here and the release download
// client in sources/) build their own request logic on it; each has its own session.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/handle.h"

namespace dl::net {

// The user agent of every request the launcher makes.
inline constexpr wchar_t kUserAgent[] = L"DuskmereLauncher/1.0";

// Opens a WinHTTP session for BlockingRequest: the user agent, the automatic proxy
// (else the default proxy), TLS 1.2 and 1.3 (else TLS 1.2 alone). Returns an empty
// handle when no session can be opened.
UniqueInternetHandle OpenBlockingSession();

// Returns whether a failed call ran out of one of WinHTTP's own timeouts:
// ERROR_WINHTTP_TIMEOUT, or under Wine 8 the socket's WSAETIMEDOUT passed through
// unchanged (measured: a receive timeout failed with 10060).
constexpr bool IsTimeoutError(DWORD error) {
  return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT;
}

// The parts of an http or https URL that a request needs.
struct CrackedUrl {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring objectName;  // path followed by query and fragment
  bool secure = false;      // https
};

// Splits an http or https URL with WinHttpCrackUrl (host at most 255 characters,
// path and query at most 2047 each); false when it cannot.
bool CrackHttpUrl(const std::wstring& url, CrackedUrl& out);

// A request on a session from OpenBlockingSession. Every call blocks until WinHTTP
// has finished it or Abort was called.
//
// WinHTTP runs the request asynchronously underneath because closing the handle of a
// synchronous request does not wake a call that waits for a silent server under Wine
// 8 (measured: the blocked receive returned only when the server closed, 5 s later).
// Here Abort closes the handle and wakes the waiting call at once; WinHTTP finishes
// the abandoned work on its own and the buffers it may still write to live until it
// reports the handle closed.
class BlockingRequest {
 public:
  // Connects to host and port and opens the request; on failure Opened() is false
  // and LastError() holds the Windows error.
  BlockingRequest(HINTERNET session, const std::wstring& host, INTERNET_PORT port,
                  const std::wstring& method, const std::wstring& objectName, bool secure);
  // Closes the request (aborting any call in progress) and the connection.
  ~BlockingRequest();
  BlockingRequest(const BlockingRequest&) = delete;
  BlockingRequest& operator=(const BlockingRequest&) = delete;

  // Returns whether the connection and the request were opened.
  bool Opened() const noexcept { return opened_; }

  // Each of the following returns false on failure, with the error in LastError();
  // after Abort they fail with ERROR_WINHTTP_OPERATION_CANCELLED.

  // Sets a numeric option of the request.
  bool SetOption(DWORD option, DWORD value);
  // Sets the four per-phase timeouts, in milliseconds.
  bool SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
  // Sends the request with the header block (may be empty) and the body (may be
  // empty). Both are kept until WinHTTP is done with them, then overwritten with
  // zeros, since they may hold secrets.
  bool Send(std::wstring headers, std::string body);
  // Waits for the response head.
  bool ReceiveResponse();
  // Returns the numeric status code of the response head in status.
  bool QueryStatus(DWORD& status);
  // Reads a response header into a buffer of bufferBytes bytes; false when the header
  // is absent or does not fit.
  bool QueryHeader(DWORD infoLevel, DWORD bufferBytes, std::wstring& value);
  // Reads the Content-Length header into a buffer of bufferBytes bytes; false when it
  // is absent, does not fit or is not a decimal number. A value beyond 64 bits gives
  // the largest 64-bit value.
  bool QueryContentLength(DWORD bufferBytes, std::uint64_t& length);
  // Waits until body bytes are available or the body has ended (available == 0).
  bool QueryDataAvailable(DWORD& available);
  // Reads up to maxBytes body bytes onto the end of the received bytes; a read of 0
  // bytes means the body has ended.
  //
  // Wine 8 runs a read inline, in the calling thread, when its 8 KiB receive buffer
  // holds any data, and an inline read waits for every byte asked for, out of reach
  // of Abort (measured: 1 byte ready, 100 asked for, the call returned 9.5 s later).
  // So ask either for no more than QueryDataAvailable just reported, or for more
  // only right after such a read emptied that buffer: then WinHTTP runs the read on
  // its own thread and this call waits where Abort can end it.
  bool Read(DWORD maxBytes, DWORD& read);
  // Returns how many body bytes have been read so far.
  std::uint64_t ReceivedSize() const noexcept;
  // Makes room for a body of that many bytes, so it does not move while it grows.
  void ReserveReceived(std::size_t bytes);
  // Lets the body land in the memory of buffer (emptied first). Only before the
  // first Read.
  void UseReceiveBuffer(std::string buffer);
  // Hands over the body bytes read so far. Only after the last Read succeeded: an
  // abandoned read may still write into them.
  std::string TakeReceived();

  // Returns whether the request head and body had been written to the connection.
  bool RequestSent() const noexcept;
  // Returns how many bytes have come in from the server so far (head and body),
  // counted as WinHTTP receives them, also in the middle of a long Read.
  std::uint64_t BytesReceived() const noexcept;
  // Returns the Windows error of the last failed call.
  DWORD LastError() const noexcept { return lastError_; }

  // Closes the request handle and makes the call in progress, if any, fail at once.
  // Callable from any thread, any number of times.
  void Abort() noexcept;

  struct State;  // shared with WinHTTP's status callback

 private:
  // Issues one asynchronous WinHTTP call and waits for its completion or an abort.
  template <typename Call>
  bool Run(Call call, DWORD* value);
  bool Fail(DWORD error);

  std::shared_ptr<State> state_;
  UniqueInternetHandle connection_;
  bool opened_ = false;
  DWORD lastError_ = 0;
};

}  // namespace dl::net
