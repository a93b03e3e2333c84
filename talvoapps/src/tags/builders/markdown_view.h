#pragma once

// MarkdownView: a block of GitHub-flavoured Markdown (tables, strikethrough, task lists, extended
// autolinks) rendered as a column of blocks that takes only the height of its content, each block
// at the start and only as wide as it needs. Soft line breaks read as blanks. Links open through
// the handler given; the block quote colours follow the theme's brightness at each build. Quotes
// and lists nested deeper than the screen's width leaves room for stand inside the last one that
// does, so no paragraph is squeezed narrower than a few words.

#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <string>
#include <string_view>

namespace talvoapps {

/// The parts of the style sheet the engine fixes; the rest follows the theme's text scale.
struct MarkdownStyleSheet {
    toolkit::TextStyle blockquoteText;
    toolkit::Color blockquoteBackground;
    toolkit::Color blockquoteBorder;
    double blockquoteBorderWidth = 4;
    double blockquotePaddingH = 16;
    double blockquotePaddingV = 10;
    toolkit::Color codeBackground;
    toolkit::Color linkColor;
    toolkit::Color ruleColor;

    static MarkdownStyleSheet of(const toolkit::ThemeData& theme);
};

struct MarkdownViewArgs {
    toolkit::KeyPtr key;
    std::string text;
    /// Called with a tapped link's destination (never empty).
    std::function<void(const std::string& destination)> onTapLink;
};

class MarkdownView final : public toolkit::StatelessWidgetOf<MarkdownView, MarkdownViewArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "MarkdownView"; }
};

/// Whether the Markdown tag opens this destination: only "http://" and "https://" addresses
/// (exact case) go to the system browser; other schemes, fragments and paths do nothing.
bool markdownLinkOpensExternally(std::string_view destination);

} // namespace talvoapps
