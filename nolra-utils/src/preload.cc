#include "nolra_utils/preload.h"

#include <mutex>

#include "nolra_utils/fork_gate.h"
#include "nolra_utils/namespace.h"

namespace nolra_utils {
namespace {

struct Unwound {};

// One exception through pthread_once: glibc keeps the unwinder it loads for
// it for the process's life.
void load_unwinder() {
  std::once_flag once;
  try {
    std::call_once(once, [] { throw Unwound{}; });
  } catch (const Unwound&) {
  }
}

}  // namespace

void preload() {
  register_fork_handlers();
  load_unwinder();
  (void)to_snake_case("Loaded__AheadXMLÄ");  // each pass matches once
}

}  // namespace nolra_utils
