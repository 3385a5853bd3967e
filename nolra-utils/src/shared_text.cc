#include "nolra_utils/shared_text.h"

#include <cstring>
#include <new>

namespace nolra_utils {

SharedText::SharedText(std::string_view text) {
  if (text.empty()) return;
  void* memory = ::operator new(sizeof(Buffer) + text.size());
  buffer_ = new (memory) Buffer{{1}, text.size()};
  std::memcpy(reinterpret_cast<char*>(buffer_ + 1), text.data(), text.size());
}

void SharedText::release() noexcept {
  // The last owner must see every write of the others before it frees.
  if (buffer_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    buffer_->~Buffer();
    ::operator delete(buffer_);
  }
  buffer_ = nullptr;
}

}  // namespace nolra_utils
