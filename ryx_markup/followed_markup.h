#pragma once

// A markup fragment read without the HTML5 parser, where that reading provably gives the parser's
// tree: the model of the open elements behind `textForParser` (ryx_markup/markup_text_runs.h) follows
// every token of the text to its end, and the text holds nothing the parser rewrites (character
// references, carriage returns, control characters, text that is not UTF-8). The steps then say
// what the parser would build, in order, and the blank runs `textForParser` leaves out are left
// out here too; for any other text there are no steps, and the parser decides. Pure text function.

#include "ryx_markup/start_tag_scanner.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace ryx_markup {

/// One node the parser would add at the current place, or the close of the current element.
/// Ranges are offsets into the text read.
struct MarkupStep {
    enum class Kind : unsigned char { text, comment, open, close };

    Kind kind = Kind::text;
    bool closedAtOnce = false; // an opened void element, which takes no children
    std::size_t start = 0;     // text: the text; comment: its content; open: the name as written
    std::size_t end = 0;
    std::size_t firstAttribute = 0; // open: its attributes in `FollowedMarkup::attributes`
    std::size_t attributeCount = 0;
    std::size_t childCount = 0; // open: the nodes added inside it
};

struct FollowedMarkup {
    std::vector<MarkupStep> steps;
    std::size_t topLevelCount = 0;            // nodes added outside every element
    std::vector<ScannedAttribute> attributes; // in document order, every one as written
};

/// The steps of `text`, or nothing when the parser has to read it, or when more than `maxDepth`
/// elements would be open at once.
std::optional<FollowedMarkup> followMarkup(std::string_view text, std::size_t maxDepth);

/// Takes each step of `followMarkupSteps`, in order.
using MarkupStepVisitor = std::function<void(const MarkupStep&)>;
/// The steps `followMarkup` gives, each handed to `visit` as the text is read and none kept (an
/// opening step's `firstAttribute`, `attributeCount` and `childCount` are 0): for a reader that
/// needs each step once. False where `followMarkup` gives nothing; the steps handed on before
/// that stand for nothing the parser builds.
bool followMarkupSteps(std::string_view text, std::size_t maxDepth, const MarkupStepVisitor& visit);

} // namespace ryx_markup
