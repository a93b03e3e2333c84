#include "ryx_markup/markup_prepasses.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

namespace ryx_markup {
namespace {

// ASCII text takes a scan of its "<"s and other text the pattern: both rewrite the sigils alike.
TEST(RewriteSigilTags, AsciiTextIsRewrittenAsThePatternRewritesIt) {
    static constexpr std::array<std::string_view, 12> kPieces = {"<",  "/",   "@",  "if", "x", "-",
                                                                 "<@", "</@", "@@", " ",  "9", "<link>"};
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = 0; i < 12; ++i) text += kPieces[random() % kPieces.size()];
        // "é" at the end takes the text past ASCII, and is left as it is.
        const std::string beyond = rewriteSigilTags(text + "é");
        ASSERT_EQ(rewriteSigilTags(text), beyond.substr(0, beyond.size() - 2)) << text;
    }
}

} // namespace
} // namespace ryx_markup
