// Resource identifiers shared by the resource script and the code.
#pragma once

#define ORVEX_ICON_RESOURCE 1

#ifdef __cplusplus
namespace orvex {
inline constexpr int kIconResource = ORVEX_ICON_RESOURCE;
}  // namespace orvex
#endif
