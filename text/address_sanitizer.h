// ORVEX_ADDRESS_SANITIZER is defined in a build under AddressSanitizer, however the compiler
// tells it (GCC defines __SANITIZE_ADDRESS__, Clang answers __has_feature).
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ORVEX_ADDRESS_SANITIZER)
#define ORVEX_ADDRESS_SANITIZER 1
#endif
