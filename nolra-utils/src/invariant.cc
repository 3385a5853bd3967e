#include "nolra_utils/invariant.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

namespace nolra_utils {
namespace {

// Fills `name` with the calling thread's name: "main" for the process's
// first thread, else its system name, or "<unnamed>".
void thread_name(char (&name)[64]) {
  if (getpid() == gettid()) {
    std::snprintf(name, sizeof name, "main");
    return;
  }
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    std::snprintf(name, sizeof name, "<unnamed>");
  }
}

}  // namespace

void report_failure(const char* message, const char* file, int line) noexcept {
  char name[64] = {0};
  thread_name(name);
  if (file != nullptr) {
    std::fprintf(stderr, "thread '%s' broke an internal invariant at %s:%d:\n%s\n", name, file,
                 line, message);
  } else {
    std::fprintf(stderr, "thread '%s' failed in native code:\n%s\n", name, message);
  }
  std::fputs("note: run Python under gdb with `catch throw` to see a backtrace of the failure\n",
             stderr);
  std::fflush(stderr);
}

}  // namespace nolra_utils
