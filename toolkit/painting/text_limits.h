#pragma once

// The bounds text is laid out within: larger font sizes, spacings (of either sign) and line
// heights are laid out at these. Pango places text in 32-bit units of 1/1024 px, so one layout
// spans at most 2,097,151 px. At these bounds a glyph with its spacing advances a few thousand
// pixels and a line is at most 10,000 px tall: hundreds of the largest glyphs on a line, or of the
// tallest lines, stay within that span, and so do some 300 KB of 14 px text on one line. A glyph
// of the largest size is still a mask of about a megapixel. Beyond one layout, the toolkit sums
// lines and glyphs in 64 bits.

namespace toolkit::TextLimits {

/// Logical pixels.
inline constexpr double kMaxFontSize = 1000;
/// Letter and word spacing, logical pixels either way.
inline constexpr double kMaxSpacing = 1000;
/// Line height, a multiple of the font size.
inline constexpr double kMaxLineHeight = 10;

} // namespace toolkit::TextLimits
