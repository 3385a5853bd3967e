// A value or a failure, for operations whose failures are expected.
//
// Inside the C++ units a failure is a value, never an exception: a provider
// yields Result<T, IoError>, a cache its result or a message text, a
// duration parse its count or the duration failure message.
// Reading the wrong alternative is a bug and throws InvariantFailure.
//
// Thread-safety: like any value type.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "nolra_utils/invariant.h"

namespace nolra_utils {

template <typename T, typename E>
class Result {
  static_assert(!std::is_same_v<T, E>, "a result must tell its value from its failure");

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }

  const T& value() const& { return std::get<0>(checked(true)); }
  T value() && { return std::get<0>(std::move(checked(true))); }
  const E& error() const& { return std::get<1>(checked(false)); }
  E error() && { return std::get<1>(std::move(checked(false))); }

 private:
  const std::variant<T, E>& checked(bool want_value) const {
    if (ok() != want_value) NOLRA_INVARIANT_FAILURE("Result read as the wrong alternative");
    return state_;
  }
  std::variant<T, E>& checked(bool want_value) {
    if (ok() != want_value) NOLRA_INVARIANT_FAILURE("Result read as the wrong alternative");
    return state_;
  }

  std::variant<T, E> state_;
};

}  // namespace nolra_utils
