#include "talvoapps/src/styles/style_tokens.h"

#include "base/regex.h"

namespace talvoapps {

const base::Regex& styleTokenGap() {
    static const base::Regex gap = base::Regex::compile("\\s+").value();
    return gap;
}

std::vector<std::string> splitStyleTokens(std::string_view style) {
    std::vector<std::string> tokens;
    for (auto& piece : styleTokenGap().split(style))
        if (!piece.empty()) tokens.push_back(std::move(piece));
    return tokens;
}

} // namespace talvoapps
