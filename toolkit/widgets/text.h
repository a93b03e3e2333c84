#pragma once

// Text widgets: DefaultTextStyle (the style, alignment, wrapping, overflow and line limit a
// subtree's text starts from), RichText over a span tree, and Text, which merges its style into
// the default one and applies the MediaQuery text scale.

#include "toolkit/painting/paragraph.h"
#include "toolkit/painting/text_span.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <string>

namespace toolkit {

struct DefaultTextStyleArgs {
    KeyPtr key;
    TextStyle style;
    std::optional<TextAlign> textAlign;
    bool softWrap = true;
    TextOverflow overflow = TextOverflow::clip;
    std::optional<int> maxLines;
    WidgetPtr child;
};

class DefaultTextStyle final : public InheritedWidget {
public:
    using Args = DefaultTextStyleArgs;
    explicit DefaultTextStyle(Args a) : InheritedWidget(a.key, a.child), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const DefaultTextStyle>(std::move(a)); }
    /// `style` merged over the inherited default (the other fields replace it), for `child`.
    static WidgetPtr merge(BuildContext& context, Args a);

    /// The nearest default, with a dependency (empty style, wrapping, clip when none).
    static const DefaultTextStyleArgs& of(BuildContext& context);
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override;

    const Args args;
};

struct RichTextArgs {
    KeyPtr key;
    TextSpan text;
    TextAlign textAlign = TextAlign::start;
    std::optional<TextDirection> textDirection; ///< the ambient Directionality when absent
    bool softWrap = true;
    TextOverflow overflow = TextOverflow::clip;
    double textScaleFactor = 1;
    std::optional<int> maxLines;
};

class RichText final : public LeafRenderObjectWidget {
public:
    using Args = RichTextArgs;
    explicit RichText(Args a) : LeafRenderObjectWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const RichText>(std::move(a)); }
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
    const Args args;
};

struct TextArgs {
    KeyPtr key;
    std::string text;             ///< plain text (ignored when `span` is set)
    std::optional<TextSpan> span; ///< rich text instead of `text`
    TextStyle style;              ///< merged over DefaultTextStyle
    std::optional<TextAlign> textAlign;
    std::optional<TextDirection> textDirection;
    std::optional<bool> softWrap;
    std::optional<TextOverflow> overflow;
    std::optional<double> textScaleFactor; ///< MediaQuery's when absent
    std::optional<int> maxLines;
};

class Text final : public StatelessWidgetOf<Text, TextArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    /// Plain text in the default style.
    static WidgetPtr plain(std::string text, TextStyle style = {});
    /// Rich text in the default style.
    static WidgetPtr rich(TextSpan span, TextStyle style = {});
    /// The RichText a Text of `args` builds under the default `defaults` and the text scale
    /// `textScaleFactor` (used when `args` gives none): for a control that knows both where it is
    /// built and makes the text without an element of its own.
    static WidgetPtr richTextFor(const TextArgs& args, const DefaultTextStyleArgs& defaults, double textScaleFactor);
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
