#include "talvoapps/src/styles/text_case.h"

namespace talvoapps {

std::optional<std::string> TextCase::of(std::optional<std::string_view>) { return std::nullopt; }

std::string TextCase::apply(std::optional<std::string_view>, std::string_view text) { return std::string(text); }

TagDataPtr TextCase::applyTo(const TagDataPtr& record, std::string_view) { return record; }

} // namespace talvoapps
