#pragma once

// Ownership handed from a pointer of a base type to a pointer of a derived type.

#include <cassert>
#include <memory>
#include <type_traits>

namespace base {

/// Moves the object `owned` holds into a `std::unique_ptr<To>`. The object must be a `To` (or
/// `owned` null): the caller has checked its kind, and an assertion checks it again.
template <typename To, typename From>
std::unique_ptr<To> downcast(std::unique_ptr<From> owned) {
    static_assert(std::is_base_of_v<From, To>, "downcast moves to a derived type");
    assert((!owned || dynamic_cast<To*>(owned.get()) == owned.get()) && "downcast to a type the object is not");
    return std::unique_ptr<To>(static_cast<To*>(owned.release()));
}

} // namespace base
