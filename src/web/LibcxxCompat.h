// What the web build's standard library (libc++ 13 of Debian's emscripten) lacks of the C++20
// that the core uses. Included ahead of every source of the web build only (cmake/Web.cmake);
// with a newer libc++ it adds nothing.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <version>

#if defined(_LIBCPP_VERSION) && !defined(__cpp_lib_bit_cast)
#include <type_traits>

namespace std {

template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>) constexpr To
    bit_cast(const From& from) noexcept
{
    return __builtin_bit_cast(To, from);
}

}  // namespace std
#endif
#endif
