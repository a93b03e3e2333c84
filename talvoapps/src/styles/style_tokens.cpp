#include "talvoapps/src/styles/style_tokens.h"

#include "base/regex.h"

namespace talvoapps {

const base::Regex& styleTokenGap() {
    static const base::Regex gap = base::Regex::compile("\\s+").value();
    return gap;
}

std::vector<std::string> splitStyleTokens(std::string_view style) {
    std::vector<std::string> tokens;
    // ASCII text (nearly every style) splits on ASCII white space without the pattern; other
    // text also splits on Unicode spaces. One pass without branches tells them apart (the bits of
    // every byte together) and counts the spaces.
    unsigned char bits = 0;
    std::size_t spaces = 0;
    for (char c : style) {
        bits |= static_cast<unsigned char>(c);
        spaces += c == ' ';
    }
    if (bits < 0x80) {
        auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        tokens.reserve(spaces + 1);
        std::size_t at = 0;
        while (at < style.size()) {
            while (at < style.size() && space(style[at]))
                ++at;
            std::size_t end = at;
            while (end < style.size() && !space(style[end]))
                ++end;
            if (end > at)
                tokens.emplace_back(style.substr(at, end - at));
            at = end;
        }
        return tokens;
    }
    for (auto& piece : styleTokenGap().split(style))
        if (!piece.empty()) tokens.push_back(std::move(piece));
    return tokens;
}

bool hasStyleToken(std::string_view style, std::string_view token) {
    // A token is a piece of the text, so most styles are ruled out without being split.
    if (token.empty() || style.find(token) == std::string_view::npos) return false;
    for (const std::string& piece : splitStyleTokens(style))
        if (piece == token) return true;
    return false;
}

} // namespace talvoapps
