#include "talvoapps/src/styles/text_case.h"

// Stand-in until the text case tokens land.

namespace talvoapps {

std::optional<std::string> TextCase::of(std::optional<std::string_view>) { return std::nullopt; }

TagDataPtr TextCase::applyTo(const TagDataPtr& record, std::string_view) { return record; }

} // namespace talvoapps
