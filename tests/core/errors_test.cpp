#include "core/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

namespace dl {
namespace {

TEST(UpdateErrorTest, TextIsCodeColonBlankMessage) {
  const UpdateError error("INSTALL_LOCKED", "another launcher is updating this install");
  EXPECT_STREQ(error.what(), "INSTALL_LOCKED: another launcher is updating this install");
  EXPECT_STREQ(error.Code(), "INSTALL_LOCKED");
}

TEST(UpdateErrorTest, IsNotARuntimeError) {
  // Callers catch std::runtime_error for I/O and syntax failures; an UpdateError
  // must not be swallowed by those handlers.
  static_assert(!std::is_base_of_v<std::runtime_error, UpdateError>);
  static_assert(std::is_base_of_v<std::exception, UpdateError>);
  static_assert(!std::is_base_of_v<std::runtime_error, Cancelled>);
}

TEST(CancelledTest, SaysCancelled) { EXPECT_STREQ(Cancelled().what(), "cancelled"); }

}  // namespace
}  // namespace dl
