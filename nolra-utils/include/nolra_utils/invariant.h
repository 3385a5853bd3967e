// The one exception type of the native code: a broken internal invariant.
//
// Failures that callers can expect (unreadable files, syntax errors, bad
// duration texts) are values, never exceptions. An InvariantFailure means a
// bug or an impossible state; it unwinds to the Python call boundary, which
// reports it on standard error and raises pyo3_runtime.PanicException.
// Locks held while it unwinds become poisoned (see poison.h).
#pragma once

#include <exception>
#include <string>

namespace nolra_utils {

class InvariantFailure : public std::exception {
 public:
  InvariantFailure(std::string message, const char* file, int line)
      : message_(std::move(message)), file_(file), line_(line) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // Source position of the broken invariant, for the standard-error report.
  const char* file() const noexcept { return file_; }
  int line() const noexcept { return line_; }

 private:
  std::string message_;
  const char* file_;
  int line_;
};

// Writes the short report of a failure to standard error: the calling
// thread's name, the source position when known (`file` may be null), the
// text, and a hint on getting a backtrace. Never throws.
void report_failure(const char* message, const char* file, int line) noexcept;

}  // namespace nolra_utils

// Throws InvariantFailure with the caller's source position.
#define NOLRA_INVARIANT_FAILURE(message) \
  throw ::nolra_utils::InvariantFailure((message), __FILE__, __LINE__)
