/*
 * Joins code and message once, so what() needs no allocation later.
 */
#include "core/errors.h"

namespace dl {

UpdateError::UpdateError(const char* code, const std::string& message)
    : code_(code), text_(std::string(code) + ": " + message) {}

}  // namespace dl
