// A map from path text to an outcome computed at most once per key.
//
// The first caller of a key computes its outcome (a shared result or a
// failure message); callers that arrive meanwhile wait for it, and every
// later caller gets the stored outcome. Outcomes are never removed or
// recomputed, failures included. Keys are compared byte for byte: "a.py" and
// "./a.py" are two keys.
//
// Two levels of locks: a readers-writer lock over the map, taken only to look
// a key up (reading) or to insert a new empty entry (writing), and a mutex
// per entry, held while its outcome is computed. They are never held
// together, so computations of different keys run in parallel and no
// computation runs under the map lock. A computation may take other locks of
// its own, provided they never lead back to this map.
//
// Both levels poison (see poison.h): an exception thrown by a computation
// propagates to its caller and poisons the entry for good; the map lock is
// poisoned only by a failure while it is held for an insertion. A poisoned
// lock yields the messages given at construction. Exhausted memory
// (std::bad_alloc) is the exception: it is transient and leaves nothing
// half-done that the map keeps, so it propagates but leaves the entry empty
// (or the key not inserted) and both locks unpoisoned, for a later caller to
// compute.
//
// Fork (fork_gate.h): a caller in flight waits for an entry, and computes
// it, in a ForkPassage, so that a fork passes a thread blocked there, and a
// child finds the entry free and empty. A computation invocable with the
// passage ends it once its blocking part (reading a file, say) is done;
// any other computation runs wholly in flight. The outcome is stored in
// flight. Out of its passage, a computation never waits for another entry:
// a fork would pass it while it holds this one.
//
// An entry (a Slot) lives as long as the map. A caller that holds a slot,
// say one per list position taken when the list was made, reaches its
// outcome without the map lock; a finished outcome is read without the
// entry's mutex either.
//
// Thread-safety: every method may be called from any number of threads at
// once. The map owns its entries; outcomes are shared with the callers.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "nolra_utils/fork_gate.h"
#include "nolra_utils/keyed_hash.h"
#include "nolra_utils/poison.h"
#include "nolra_utils/result.h"

namespace nolra_utils {

class OnceMapTestPeer;

template <typename T>
class OnceMap {
 public:
  // A shared, immutable result, or a failure message.
  using Outcome = Result<std::shared_ptr<const T>, std::string>;

  struct PoisonMessages {
    // When the map lock is poisoned: "AST file entry map lock poisoned".
    std::string map;
    // Followed by the key, when the key's entry is poisoned:
    // "AST parse cache lock poisoned for ".
    std::string entry_prefix;
  };

  // The entry of one key.
  class Slot {
   public:
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    friend class OnceMap;
    // A forked child's reset for a passage spent on this slot.
    static void reset_in_child(void* slot) { static_cast<Slot*>(slot)->outcome_.reset_in_child(); }

    PoisonMutex<std::optional<Outcome>> outcome_;
    // The outcome once stored, which then never changes.
    std::atomic<const Outcome*> finished_{nullptr};
  };

  explicit OnceMap(PoisonMessages messages) : messages_(std::move(messages)) {}

  OnceMap(const OnceMap&) = delete;
  OnceMap& operator=(const OnceMap&) = delete;

  // The outcome stored for `key`, computing it with `compute(passage)` or
  // `compute()` (which returns an Outcome) first when no caller has done so
  // yet.
  template <typename Compute>
  Outcome get_or_compute(std::string_view key, Compute&& compute) {
    Slot* const slot = find_or_insert(key);
    if (slot == nullptr) return messages_.map;
    return get_or_compute(*slot, key, std::forward<Compute>(compute));
  }

  // The same for the slot of `key` that slots() gave.
  template <typename Compute>
  Outcome get_or_compute(Slot& slot, std::string_view key, Compute&& compute) {
    const Outcome* finished = slot.finished_.load(std::memory_order_acquire);
    if (finished == nullptr) finished = finish(slot, std::forward<Compute>(compute));
    if (finished == nullptr) return messages_.entry_prefix + std::string(key);
    return *finished;
  }

  // The slots of all `keys`, in order, each inserted empty when missing,
  // under one hold of the map lock; false, with `out` unchanged, when the
  // map lock is poisoned. Exhausted memory leaves `out` unchanged too, and
  // at most some keys inserted empty, which is as if they were not.
  bool slots(const std::vector<std::string>& keys, std::vector<Slot*>& out) {
    std::vector<Slot*> found;
    found.reserve(keys.size());
    const bool held = insert_entries([&](TextMap<Slot>& entries) {
      entries.reserve(entries.size() + keys.size());
      for (const std::string& key : keys) found.push_back(&entries.try_emplace(key).first->second);
    });
    if (!held) return false;
    out = std::move(found);
    return true;
  }

 private:
  friend class OnceMapTestPeer;

  // The slot's outcome, computed here unless another caller has; null when
  // the slot is poisoned. Exhausted memory leaves the slot empty, unpoisoned,
  // and propagates.
  template <typename Compute>
  static const Outcome* finish(Slot& slot, Compute&& compute) {
    ForkPassage passage(&Slot::reset_in_child, &slot);
    auto outcome = slot.outcome_.lock();
    if (!outcome) return nullptr;
    if (outcome->has_value()) return &**outcome;
    try {
      Outcome computed = run(std::forward<Compute>(compute), passage);
      passage.end();  // a child finds the outcome whole or absent
      outcome->emplace(std::move(computed));
    } catch (const std::bad_alloc&) {
      outcome.unlock_unpoisoned();  // nothing was stored
      throw;
    }
    slot.finished_.store(&**outcome, std::memory_order_release);
    return &**outcome;
  }

  template <typename Compute>
  static Outcome run(Compute&& compute, ForkPassage& passage) {
    if constexpr (std::is_invocable_v<Compute, ForkPassage&>) {
      return std::forward<Compute>(compute)(passage);
    } else {
      passage.end();
      return std::forward<Compute>(compute)();
    }
  }

  // Holds the map lock only inside this function.
  Slot* find_or_insert(std::string_view key) {
    {
      auto entries = entries_.read();
      if (!entries) return nullptr;
      // A read hold keeps the map's shape; the slot guards itself.
      if (const auto found = entries->find(key); found != entries->end())
        return const_cast<Slot*>(&found->second);
    }
    std::string owned(key);  // copied before the lock is taken
    Slot* slot = nullptr;
    const bool held = insert_entries([&](TextMap<Slot>& entries) {
      // Another thread may have inserted the key between the two locks.
      slot = &entries.try_emplace(std::move(owned)).first->second;
    });
    return held ? slot : nullptr;
  }

  // Runs `insert(entries)` under the map's write lock; false when the lock
  // is poisoned. Exhausted memory propagates without poisoning it: a failed
  // insertion into an unordered_map (a node, or a rehash's buckets) leaves
  // the map as it was.
  template <typename Insert>
  bool insert_entries(Insert&& insert) {
    auto entries = entries_.write();
    if (!entries) return false;
    try {
      std::forward<Insert>(insert)(*entries);
    } catch (const std::bad_alloc&) {
      entries.unlock_unpoisoned();
      throw;
    }
    return true;
  }

  const PoisonMessages messages_;
  // A map's nodes never move, so a Slot stays where it was built.
  PoisonRwLock<TextMap<Slot>> entries_;
};

}  // namespace nolra_utils
