#pragma once

// The shared routines of the text builders: which records may flow as spans of one paragraph,
// the span of such a record, the paragraph control that holds spans and embedded controls, the
// word-keeping wrapper, and the merge of a partial text style into the ambient one.

#include "talvoapps/src/controls/records/tag_data.h"

#include "toolkit/painting/text_span.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace talvoapps::TextBuilders {

/// The records of the children that are built: null records and skip records left out.
std::vector<TagDataPtr> entriesOf(const TagData& record);

/// "text" with a text and no attributes.
bool isTextNode(const TagData& record);
/// A text node, an attribute-less "br", or an element of the inline style table whose only
/// attribute is a style of text tokens (no alignment) and whose children are all plain inline.
bool isPlainInline(const TagDataPtr& record);
/// An element that may sit inside a paragraph as an embedded control: a code or mark tag, or a
/// tag of the inline style table, with at most a style that gives it no box of its own, and with
/// plain inline children only.
bool isInlineBox(const TagDataPtr& record);

/// A record's entries and how they flow, worked out once for the builds that ask: under the style
/// tables of `generation` (TagDefaults::generation()), which later tables may answer otherwise.
struct InlineEntries {
    std::vector<TagDataPtr> entries;
    std::vector<bool> plain; ///< per entry, whether it is plain inline
    bool allPlain = true;    ///< every entry is plain inline
    /// More than one entry, each plain inline or an inline box, one of them an element: they
    /// flow as one paragraph.
    bool flows = false;
    std::uint64_t generation = 0;

    /// How `entries` (a record's entriesOf) flow.
    static std::shared_ptr<const InlineEntries> of(std::vector<TagDataPtr> entries);
    /// Whether the style tables are still those it was worked out under.
    bool current() const;
};

/// The span of a plain inline record, its style read from its tokens where it is built.
toolkit::TextSpan spanFor(toolkit::BuildContext& context, const TagData& record);

/// Whether the expanded style holds the bare token "break-words" or "break-all".
bool breaksWords(const TagData& record);
/// Whether the expanded style holds the bare token "break-all".
bool breaksAll(const TagData& record);
/// The child itself when the style breaks words, else the child inside KeepWords.
toolkit::WidgetPtr words(const TagData& record, toolkit::WidgetPtr child);

/// No children: an empty box; one: that child; more: a row only as wide as its children, centred
/// vertically.
toolkit::WidgetPtr rowOrChild(std::vector<toolkit::WidgetPtr> children);

/// A paragraph made where it is built: each entry in order becomes its span when it is plain
/// inline, otherwise the built control at the same index, embedded on the alphabetic baseline.
/// `built` is empty only when every entry is plain inline.
struct FlowParagraphArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<const InlineEntries> entries;
    toolkit::WidgetList built;
};
class FlowParagraph final : public toolkit::StatelessWidgetOf<FlowParagraph, FlowParagraphArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~FlowParagraph() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "FlowParagraph"; }
};

/// Rich text whose placeholder spans hold the `embedded` controls, in span order, laid out like a
/// text control: the span under the ambient default text style, with its alignment, wrapping,
/// overflow, line limit and the text scale.
struct InlineParagraphArgs {
    toolkit::KeyPtr key;
    toolkit::TextSpan span;
    toolkit::WidgetList embedded;
};
class InlineParagraph final : public toolkit::StatelessWidgetOf<InlineParagraph, InlineParagraphArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~InlineParagraph() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "InlineParagraph"; }
};

/// The ambient default text style with a partial style merged over it, for the child; the other
/// settings of the ambient scope (alignment, wrapping, overflow, line limit) are kept.
/// `style` receives the ambient style and answers the partial one.
struct AmbientTextStyleArgs {
    toolkit::KeyPtr key;
    std::function<toolkit::TextStyle(toolkit::BuildContext& context, const toolkit::TextStyle& ambient)> style;
    toolkit::WidgetPtr child;
    /// The child is the element's own bare text: when it is a text kept whole (KeepWords round a
    /// text without a key), its paragraph is made here, under the scope, without an element for
    /// the scope or for the text.
    bool ownText = false;
};
class AmbientTextStyle final : public toolkit::StatelessWidgetOf<AmbientTextStyle, AmbientTextStyleArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~AmbientTextStyle() override;
    /// A fixed partial style.
    static toolkit::WidgetPtr fixed(toolkit::TextStyle style, toolkit::WidgetPtr child, bool ownText = false);
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "AmbientTextStyle"; }
};

/// The font size of an ambient style, 14 when it has none.
double ambientSize(const toolkit::TextStyle& ambient);

} // namespace talvoapps::TextBuilders
