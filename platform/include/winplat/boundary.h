// The error boundary of a component's entries. Inside a component C++ may throw; an entry that
// other modules call (a COM method, an exported function, an entry by ordinal) runs its body
// through winplat::Guarded, which turns any exception leaving the body, a failed allocation
// included, into the entry's failure code. Nothing thrown crosses a module boundary.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "winplat/errors.h"

namespace winplat {

// Runs body and returns its result. When an exception leaves body, returns onFailure instead:
// either the failure code itself, or a callable that gives it (called inside the handler, so it
// may look at the exception by rethrowing it, and may mark the caller's record as failed).
template <class Body, class Failure>
requires std::is_invocable_v<Body>
auto Guarded(Body&& body, Failure&& onFailure) noexcept -> std::invoke_result_t<Body> {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    if constexpr (std::is_invocable_v<Failure>)
      return std::forward<Failure>(onFailure)();
    else
      return std::forward<Failure>(onFailure);
  }
}

// An entry without a result: an exception ends the call, and the entry returns.
template <class Body>
requires std::is_invocable_v<Body>
void Guarded(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

// The HRESULT of the exception being handled: E_OUTOFMEMORY for a failed allocation, else
// E_UNEXPECTED. Only inside a handler (a Guarded failure callable).
inline HRESULT ComFailure() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace winplat
