// Compact containers for records that are built once and then only read.
//
// FlatMap: a map with unique text keys kept in one vector, in no particular
// order. Finding a key scans the entries, which suits the few keys of a call
// or a parameter list; maps built from many entries are made with
// last_wins() or of_unique_keys(), which never look each key up. Picked and PickedMap:
// read-only views of some elements of a vector, chosen by position, so that
// one element serves in several places without being copied.
//
//   FlatMap<int> sizes = FlatMap<int>::last_wins({{"a", 1}, {"b", 2}, {"a", 3}});
//   sizes.at("a");  // 3
//
// Thread-safety: like std::vector. Views are valid while what they view
// lives unchanged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nolra_utils/invariant.h"

namespace nolra_utils {

template <class V>
class FlatMap {
 public:
  using Entry = std::pair<std::string, V>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  // Up to this many entries last_wins() compares keys pairwise rather than
  // sorting their positions (and their marks fit in one 32-bit word).
  static constexpr size_t kMaxPairwiseEntries = 16;
  static_assert(kMaxPairwiseEntries <= 32);

  FlatMap() = default;

  // The map of `entries` where, of each key, the last entry counts.
  static FlatMap last_wins(std::vector<Entry> entries) {
    FlatMap map;
    map.entries_ = std::move(entries);
    map.drop_all_but_last_of_each_key();
    return map;
  }

  // The map of `entries`, whose keys the caller has already made unique.
  static FlatMap of_unique_keys(std::vector<Entry> entries) {
    FlatMap map;
    map.entries_ = std::move(entries);
    return map;
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  const_iterator find(std::string_view key) const {
    return std::find_if(begin(), end(), [key](const Entry& entry) { return entry.first == key; });
  }
  iterator find(std::string_view key) {
    return std::find_if(begin(), end(), [key](const Entry& entry) { return entry.first == key; });
  }
  bool contains(std::string_view key) const { return find(key) != end(); }

  // The value of a key that the map holds; a missing key is a bug.
  const V& at(std::string_view key) const {
    const const_iterator found = find(key);
    if (found == end()) NOLRA_INVARIANT_FAILURE("FlatMap::at of a missing key");
    return found->second;
  }

  // The value of `key`, added with a default value when missing.
  V& operator[](std::string_view key) {
    if (const iterator found = find(key); found != end()) return found->second;
    return entries_.emplace_back(std::string(key), V()).second;
  }

  bool operator==(const FlatMap& other) const {
    if (size() != other.size()) return false;
    for (const Entry& entry : entries_) {
      const const_iterator found = other.find(entry.first);
      if (found == other.end() || !(found->second == entry.second)) return false;
    }
    return true;
  }

 private:
  void drop_all_but_last_of_each_key() {
    const size_t count = entries_.size();
    if (count < 2) return;
    if (count <= kMaxPairwiseEntries) {
      uint32_t dropped = 0;  // bit i: entry i has a later one of its key
      for (size_t i = 0; i < count; ++i) {
        for (size_t later = i + 1; later < count; ++later) {
          if (entries_[i].first != entries_[later].first) continue;
          dropped |= uint32_t{1} << i;
          break;
        }
      }
      if (dropped != 0) erase_where([dropped](size_t i) { return (dropped >> i) & 1; });
      return;
    }
    // Positions sorted by key, then by position: the last of each run of
    // equal keys stays.
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
      const int compared = entries_[a].first.compare(entries_[b].first);
      return compared != 0 ? compared < 0 : a < b;
    });
    std::vector<bool> dropped(count, false);
    for (size_t i = 0; i + 1 < count; ++i) {
      dropped[order[i]] = entries_[order[i]].first == entries_[order[i + 1]].first;
    }
    erase_where([&dropped](size_t i) { return dropped[i]; });
  }

  // Removes the entries at the positions `drop` is true for, keeping the
  // order of the others.
  template <class Drop>
  void erase_where(const Drop& drop) {
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (drop(i)) continue;
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(kept), entries_.end());
  }

  std::vector<Entry> entries_;
};

// The elements of `all` at `positions`, in the order of the positions.
template <class T>
class Picked {
 public:
  class Iterator {
   public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const std::vector<T>* all, const uint32_t* position)
        : all_(all), position_(position) {}
    const T& operator*() const { return (*all_)[*position_]; }
    const T* operator->() const { return &**this; }
    Iterator& operator++() {
      ++position_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++position_;
      return before;
    }
    bool operator==(const Iterator& other) const { return position_ == other.position_; }

   private:
    const std::vector<T>* all_ = nullptr;
    const uint32_t* position_ = nullptr;
  };

  Picked(const std::vector<T>& all, const std::vector<uint32_t>& positions)
      : all_(all), positions_(positions) {}

  size_t size() const { return positions_.size(); }
  bool empty() const { return positions_.empty(); }
  const T& operator[](size_t i) const { return all_[positions_[i]]; }
  Iterator begin() const { return Iterator(&all_, positions_.data()); }
  Iterator end() const { return Iterator(&all_, positions_.data() + positions_.size()); }

 private:
  const std::vector<T>& all_;
  const std::vector<uint32_t>& positions_;
};

// A FlatMap of positions in `all`, read as a map of the elements there.
template <class T>
class PickedMap {
 public:
  using Entry = std::pair<const std::string&, const T&>;

  class Iterator {
   public:
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const std::vector<T>* all, FlatMap<uint32_t>::const_iterator entry)
        : all_(all), entry_(entry) {}
    Entry operator*() const { return {entry_->first, (*all_)[entry_->second]}; }
    Iterator& operator++() {
      ++entry_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++entry_;
      return before;
    }
    bool operator==(const Iterator& other) const { return entry_ == other.entry_; }

   private:
    const std::vector<T>* all_ = nullptr;
    FlatMap<uint32_t>::const_iterator entry_;
  };

  PickedMap(const FlatMap<uint32_t>& positions, const std::vector<T>& all)
      : positions_(positions), all_(all) {}

  size_t size() const { return positions_.size(); }
  bool empty() const { return positions_.empty(); }
  bool contains(std::string_view key) const { return positions_.contains(key); }
  const T& at(std::string_view key) const { return all_[positions_.at(key)]; }
  Iterator begin() const { return Iterator(&all_, positions_.begin()); }
  Iterator end() const { return Iterator(&all_, positions_.end()); }

 private:
  const FlatMap<uint32_t>& positions_;
  const std::vector<T>& all_;
};

}  // namespace nolra_utils
