#include "talvoapps/src/styles/keep_words.h"

#include "talvoapps/src/styles/text_style_tokens.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/text.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cmath>
#include <type_traits>
#include <typeinfo>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr int kParagraphSearchDepth = 12;
constexpr std::string_view kZeroWidthSpace = "\u200B";

RenderParagraph* firstParagraph(RenderBox* box) {
    for (int depth = 0; box && depth < kParagraphSearchDepth; ++depth) {
        if (auto* paragraph = dynamic_cast<RenderParagraph*>(box)) return paragraph;
        auto* single = dynamic_cast<RenderBoxWithChild*>(box);
        box = single ? single->child() : nullptr;
    }
    return nullptr;
}

bool wrapsWithoutLimit(BuildContext& context, const KeepWordsArgs& args) {
    if (args.wrapsWithoutLimit) return *args.wrapsWithoutLimit;
    const DefaultTextStyleArgs& ambient = DefaultTextStyle::of(context);
    return ambient.softWrap && !ambient.maxLines;
}

} // namespace

RenderKeepWords::~RenderKeepWords() = default;

void RenderKeepWords::setWrapsWithoutLimit(bool value) {
    if (wrapsWithoutLimit_ == value) return;
    wrapsWithoutLimit_ = value;
    markNeedsLayout();
}

BoxConstraints RenderKeepWords::forChild(const BoxConstraints& c) {
    if (!wrapsWithoutLimit_ || !std::isfinite(c.maxWidth)) return c;
    RenderParagraph* paragraph = firstParagraph(child());
    if (!paragraph) return c;
    double longestWord = paragraph->getMinIntrinsicWidth(kInfinity);
    if (!(longestWord > c.maxWidth)) return c;
    return BoxConstraints(c.minWidth, longestWord, c.minHeight, c.maxHeight);
}

// The child is laid out within `c` first: where its text, broken at its own box's width, broke no
// line inside a word, every word fits that width, and so `c`, without measuring the words apart
// (a measure lays the text out once more).
bool RenderKeepWords::keepsWordsWithin(const BoxConstraints& c) {
    if (!wrapsWithoutLimit_ || !std::isfinite(c.maxWidth)) return true;
    RenderParagraph* paragraph = firstParagraph(child());
    if (!paragraph) return true;
    const Paragraph& text = paragraph->paragraph();
    return paragraph->hasSize() && text.width() == paragraph->boxConstraints().maxWidth && !text.brokeInsideWords();
}

void RenderKeepWords::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) return setSize(c.smallest());
    child()->layout(c, ParentUsesSize::yes);
    if (!keepsWordsWithin(c)) {
        const BoxConstraints widened = forChild(c);
        if (!(widened == c)) child()->layout(widened, ParentUsesSize::yes);
    }
    setSize(c.constrain(child()->size()));
}

Size RenderKeepWords::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return c.smallest();
    return c.constrain(child()->getDryLayout(forChild(c)));
}

KeepWords::~KeepWords() = default;

WidgetPtr KeepWords::underScope(const WidgetPtr& kept, BuildContext& context, const DefaultTextStyleArgs* scope) {
    static_assert(std::is_final_v<KeepWords>);
    if (!kept || typeid(*kept) != typeid(KeepWords)) return nullptr;
    const KeepWordsArgs& keeping = static_cast<const KeepWords&>(*kept).args;
    WidgetPtr paragraph = TextStyleTokens::paragraphUnder(keeping.child, context, scope);
    if (!paragraph) return nullptr;
    // The wrapping this box reads from the scope.
    const DefaultTextStyleArgs& defaults = scope ? *scope : DefaultTextStyle::of(context);
    return make({.key = keeping.key,
                 .child = std::move(paragraph),
                 .wrapsWithoutLimit = defaults.softWrap && !defaults.maxLines});
}

std::unique_ptr<RenderObject> KeepWords::createRenderObject(BuildContext& context) const {
    return std::make_unique<RenderKeepWords>(wrapsWithoutLimit(context, args));
}

void KeepWords::updateRenderObject(BuildContext& context, RenderObject& renderObject) const {
    static_cast<RenderKeepWords&>(renderObject).setWrapsWithoutLimit(wrapsWithoutLimit(context, args));
}

std::string breakAll(std::string_view text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (breaks) ubrk_setUText(breaks, utext, &status);
    std::string out;
    if (U_SUCCESS(status)) {
        out.reserve(text.size() * 2);
        int32_t start = ubrk_first(breaks);
        for (int32_t end = ubrk_next(breaks); end != UBRK_DONE; start = end, end = ubrk_next(breaks)) {
            if (start > 0) out += kZeroWidthSpace;
            out += text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        }
    } else {
        out = std::string(text);
    }
    if (breaks) ubrk_close(breaks);
    if (utext) utext_close(utext);
    return out;
}

} // namespace talvoapps
