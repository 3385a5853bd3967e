// Immutable text shared by reference count.
//
// Copies of a SharedText share one buffer, so a text that many values carry
// (the URI of every location of a file, the module of every record of a
// file) is stored once. It reads, compares and prints like a string:
//
//   SharedText uri = "file:///p/m.py";
//   Location a{uri, range_a}, b{uri, range_b};  // one buffer for both
//   a.uri == "file:///p/m.py";                  // true
//
// The default value is the empty text and owns no buffer.
//
// Thread-safety: like std::shared_ptr<const std::string>: the text never
// changes, and copies may be made and dropped on any number of threads at
// once (the count is atomic). Assigning to one SharedText object is not
// safe while another thread reads that same object.
#pragma once

#include <atomic>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace nolra_utils {

class SharedText {
 public:
  SharedText() noexcept = default;
  // Copies the text into a new buffer (none for the empty text).
  SharedText(std::string_view text);
  SharedText(const char* text) : SharedText(std::string_view(text)) {}
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}

  SharedText(const SharedText& other) noexcept : buffer_(other.buffer_) { retain(); }
  SharedText(SharedText&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText copy(other);
    swap(copy);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    SharedText taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~SharedText() {
    if (buffer_ != nullptr) release();
  }

  std::string_view view() const noexcept {
    return buffer_ == nullptr ? std::string_view()
                              : std::string_view(buffer_->text(), buffer_->size);
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  size_t size() const noexcept { return buffer_ == nullptr ? 0 : buffer_->size; }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.buffer_ == b.buffer_ || a.view() == b.view();
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
  // Spelled out so that a literal or a std::string does not find two
  // conversions of equal rank.
  friend bool operator==(const SharedText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const SharedText& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) {
    return out << text.view();
  }

 private:
  // A header followed by `size` bytes of text.
  struct Buffer {
    std::atomic<size_t> references;
    size_t size;
    const char* text() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  };

  void swap(SharedText& other) noexcept { std::swap(buffer_, other.buffer_); }
  void retain() const noexcept {
    if (buffer_ != nullptr) buffer_->references.fetch_add(1, std::memory_order_relaxed);
  }
  // Drops this reference to a buffer; the last one frees it.
  void release() noexcept;

  Buffer* buffer_ = nullptr;
};

}  // namespace nolra_utils
