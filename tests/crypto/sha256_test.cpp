/*
 * Checks SHA-256 over memory against known answers, then Sha256FileHex against the in-memory
 * result. The file tests write a pattern into the temporary folder, hash it, and record each
 * progress callback. Those callbacks show the piece sizes and how far the hashing got before a
 * cancellation or an exception stopped it.
 */
#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <string>
#include <vector>

#include "core/cancel.h"
#include "core/errors.h"
#include "fs/file_system.h"
#include "support/temp_folder.h"

namespace dl::crypto {
namespace {

using dl::testing::TempFolderTest;
using dl::testing::WriteTestFile;

// ---- In memory ----

TEST(Sha256Test, KnownAnswers) {
  const struct {
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Only the first 8 characters go into the trace, as one input is a million bytes long.
    SCOPED_TRACE(c.bytes.substr(0, 8));
    EXPECT_EQ(Sha256Hex(c.bytes), c.hex);
  }
  const Sha256Digest digest = Sha256("abc");
  // The digest bytes stand in the same order as the hexadecimal text: "ba..." begins it and
  // "...ad" ends it.
  EXPECT_EQ(digest[0], 0xBA);
  EXPECT_EQ(digest[31], 0xAD);
}

// ---- Files ----

// 1 MiB + 1000 bytes of a fixed pattern: two reads of Sha256FileHex.
std::string PatternBytes() {
  std::string bytes(1048576 + 1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  return bytes;
}
// The expected hash of PatternBytes. The first file test compares it with both the file hash and
// the in-memory hash, so a changed pattern needs a new constant.
constexpr const char* kPatternSha256 =
    "bbbb6322c5b92c6dcc325a102afb0921f126014b10628e23746b9015535b2953";

class Sha256FileTest : public TempFolderTest {};

TEST_F(Sha256FileTest, HashesInMebibytePiecesAndReportsThem) {
  const std::wstring path = temp_ / L"pattern.bin";
  WriteTestFile(path, PatternBytes());
  std::vector<std::uint64_t> pieces;
  const sources::CancelToken cancel;
  const std::string hex = Sha256FileHex(
      path, [&](std::uint64_t bytes) { pieces.push_back(bytes); }, cancel);
  EXPECT_EQ(hex, kPatternSha256);
  // One call for each piece, with the size of that piece and not a running total.
  EXPECT_EQ(pieces, (std::vector<std::uint64_t>{1048576, 1000}));
  EXPECT_EQ(Sha256Hex(PatternBytes()), kPatternSha256);
}

TEST_F(Sha256FileTest, EmptyFileAndNoCallback) {
  const std::wstring path = temp_ / L"empty.bin";
  WriteTestFile(path, "");
  // A null callback must be accepted, and a file without bytes gives the hash of the empty
  // message.
  EXPECT_EQ(Sha256FileHex(path, nullptr, sources::CancelToken()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(Sha256FileTest, CancelledBeforeTheFirstRead) {
  const std::wstring path = temp_ / L"pattern.bin";
  WriteTestFile(path, PatternBytes());
  sources::CancelToken cancel;
  cancel.Cancel();
  int calls = 0;
  EXPECT_THROW(Sha256FileHex(
                   path, [&](std::uint64_t) { ++calls; }, cancel),
               Cancelled);
  // The token is looked at before the first piece is reported, so progress never moves.
  EXPECT_EQ(calls, 0);
}

TEST_F(Sha256FileTest, CancelledBetweenReads) {
  const std::wstring path = temp_ / L"pattern.bin";
  WriteTestFile(path, PatternBytes());
  sources::CancelToken cancel;
  int calls = 0;
  EXPECT_THROW(Sha256FileHex(
                   path,
                   [&](std::uint64_t) {
                     ++calls;
                     // Cancelling inside the callback takes effect before the next piece: the
                     // remaining 1000 bytes are not reported and calls stays at 1.
                     cancel.Cancel();
                   },
                   cancel),
               Cancelled);
  EXPECT_EQ(calls, 1);
}

// Files of 8 MiB and more are read ahead on a second thread: the same pieces, the
// same hash, the same cancellation, and a caller that gives up leaves no thread.
std::string LargePattern(std::size_t size) {
  std::string bytes(size, '\0');
  // i * 131 alone repeats every 256 bytes, which would make all mebibytes equal. The i / 4099 term
  // shifts them against each other: byte 0 is 0, byte 1048576 is 255. Pieces hashed in the wrong
  // order therefore change the result.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 4099);
  return bytes;
}

TEST_F(Sha256FileTest, LargeFilesHashTheSameInTheSamePieces) {
  // The sizes lie around the 8 MiB limit. One byte less gives 7 full pieces and one of 1048575
  // bytes; exactly 8 MiB gives 8 pieces, and lastPiece 0 means that no empty piece is reported
  // after them.
  const struct {
    std::size_t size;
    std::size_t fullPieces;
    std::uint64_t lastPiece;
  } cases[] = {
      {8 * 1048576 - 1, 7, 1048575},
      {8 * 1048576, 8, 0},
      {8 * 1048576 + 1000, 8, 1000},
      {21 * 1048576 + 1, 21, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = LargePattern(c.size);
    const std::wstring path = temp_ / L"large.bin";
    WriteTestFile(path, bytes);
    std::vector<std::uint64_t> pieces;
    const std::string hex = Sha256FileHex(
        path, [&](std::uint64_t piece) { pieces.push_back(piece); }, sources::CancelToken());
    EXPECT_EQ(hex, Sha256Hex(bytes));
    std::vector<std::uint64_t> expected(c.fullPieces, 1048576);
    if (c.lastPiece != 0) expected.push_back(c.lastPiece);
    EXPECT_EQ(pieces, expected);
  }
}

TEST_F(Sha256FileTest, LargeFileCancelledOrAbandonedBetweenReads) {
  const std::wstring path = temp_ / L"large.bin";
  // 12 MiB is above the limit, so the file is read ahead. Pieces that were already read must not
  // be reported after the cancellation.
  WriteTestFile(path, LargePattern(12 * 1048576));
  sources::CancelToken cancel;
  int calls = 0;
  EXPECT_THROW(Sha256FileHex(
                   path,
                   [&](std::uint64_t) {
                     ++calls;
                     cancel.Cancel();
                   },
                   cancel),
               Cancelled);
  EXPECT_EQ(calls, 1);

  calls = 0;
  EXPECT_THROW(Sha256FileHex(
                   path,
                   [&](std::uint64_t) {
                     // An exception from the callback itself must reach the caller with its type
                     // kept, and no fourth call may follow.
                     if (++calls == 3) throw std::runtime_error("stop");
                   },
                   sources::CancelToken()),
               std::runtime_error);
  EXPECT_EQ(calls, 3);
}

TEST_F(Sha256FileTest, MissingFileThrowsIoError) {
  try {
    Sha256FileHex(temp_ / L"missing.bin", nullptr, sources::CancelToken());
    ADD_FAILURE() << "no exception";
  } catch (const fs::IoError& error) {
    // 2 is ERROR_FILE_NOT_FOUND. The rfind with position 0 below tests only for the prefix,
    // because the path in the message changes with the temporary folder.
    EXPECT_EQ(error.Code(), 2u);
    EXPECT_EQ(std::string(error.what()).rfind("open '", 0), 0u);
  }
}

}  // namespace
}  // namespace dl::crypto
