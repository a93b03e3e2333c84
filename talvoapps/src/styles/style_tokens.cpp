#include "talvoapps/src/styles/style_tokens.h"

#include "base/regex.h"

#include <algorithm>

namespace talvoapps {

const base::Regex& styleTokenGap() {
    static const base::Regex gap = base::Regex::compile("\\s+").value();
    return gap;
}

std::vector<std::string> splitStyleTokens(std::string_view style) {
    std::vector<std::string> tokens;
    // ASCII text (nearly every style) splits on ASCII white space without the pattern; other
    // text also splits on Unicode spaces.
    if (base::isAscii(style)) {
        tokens.reserve(std::size_t(std::count(style.begin(), style.end(), ' ')) + 1);
        anyStyleToken(style, [&](std::string_view token) {
            tokens.emplace_back(token);
            return false;
        });
        return tokens;
    }
    for (auto& piece : styleTokenGap().split(style))
        if (!piece.empty()) tokens.push_back(std::move(piece));
    return tokens;
}

bool hasStyleToken(std::string_view style, std::string_view token) {
    // A token is a piece of the text, so most styles are ruled out without being split.
    if (token.empty() || style.find(token) == std::string_view::npos) return false;
    return anyStyleToken(style, [token](std::string_view piece) { return piece == token; });
}

} // namespace talvoapps
