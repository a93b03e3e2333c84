#pragma once

// The fixed Material colours that the tag builders fall back to when markup sets none: one
// definition for every builder, which take them by using-declarations.

#include "toolkit/foundation/color.h"

namespace talvoapps::BuilderPalette {

inline constexpr toolkit::Color kWhite{0xFFFFFFFF};
inline constexpr toolkit::Color kBlack{0xFF000000};
inline constexpr toolkit::Color kBlack87{0xDD000000};
inline constexpr toolkit::Color kBlue{0xFF2196F3};
inline constexpr toolkit::Color kGrey50{0xFFFAFAFA};
inline constexpr toolkit::Color kGrey100{0xFFF5F5F5};
inline constexpr toolkit::Color kGrey300{0xFFE0E0E0};
inline constexpr toolkit::Color kGrey400{0xFFBDBDBD};
inline constexpr toolkit::Color kGrey600{0xFF757575};
inline constexpr toolkit::Color kGrey700{0xFF616161};
inline constexpr toolkit::Color kGrey800{0xFF424242};
inline constexpr toolkit::Color kGrey900{0xFF212121};

} // namespace talvoapps::BuilderPalette
