#include "nolra_utils/os_error.h"

#include <string.h>

namespace nolra_utils {
namespace {

// glibc declares the GNU strerror_r (returning the text) under _GNU_SOURCE,
// which g++ defines; other C libraries have the POSIX one (returning 0 after
// filling the buffer). These overloads accept either.
[[maybe_unused]] const char* description_from(const char* text, const char*) { return text; }
[[maybe_unused]] const char* description_from(int status, const char* buffer) {
  return status == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string os_error_text(int errnum) {
  char buffer[256] = {};
  const char* description = description_from(strerror_r(errnum, buffer, sizeof buffer), buffer);
  return std::string(description) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace nolra_utils
