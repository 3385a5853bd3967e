// The text of an operating-system error number.
#pragma once

#include <string>

namespace nolra_utils {

// The system's description of `errnum`, then " (os error N)":
// os_error_text(ENOENT) == "No such file or directory (os error 2)".
// Thread-safe (uses strerror_r).
std::string os_error_text(int errnum);

}  // namespace nolra_utils
