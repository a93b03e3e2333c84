#pragma once

// Reading direction of text and of the start edge of layouts.

namespace toolkit {

enum class TextDirection { rtl, ltr };

} // namespace toolkit
