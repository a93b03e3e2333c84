#include "toolkit/widgets/text.h"

#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/media_query.h"

namespace toolkit {

WidgetPtr DefaultTextStyle::merge(BuildContext& context, Args a) {
    const Args& parent = of(context);
    a.style = parent.style.merge(a.style);
    if (!a.textAlign) a.textAlign = parent.textAlign;
    if (!a.maxLines) a.maxLines = parent.maxLines;
    return make(std::move(a));
}

const DefaultTextStyleArgs& DefaultTextStyle::of(BuildContext& context) {
    static const DefaultTextStyleArgs fallback;
    const auto* scope = context.dependOnInheritedWidgetOfExactType<DefaultTextStyle>();
    return scope ? scope->args : fallback;
}

bool DefaultTextStyle::updateShouldNotify(const InheritedWidget& oldWidget) const {
    const Args& o = static_cast<const DefaultTextStyle&>(oldWidget).args;
    return !(o.style == args.style) || o.textAlign != args.textAlign || o.softWrap != args.softWrap ||
           o.overflow != args.overflow || o.maxLines != args.maxLines;
}

std::unique_ptr<RenderObject> RichText::createRenderObject(BuildContext& context) const {
    TextDirection direction = args.textDirection ? *args.textDirection : Directionality::of(context);
    return std::make_unique<RenderParagraph>(args.text, args.textAlign, direction, args.softWrap, args.overflow,
                                             args.textScaleFactor, args.maxLines);
}

void RichText::updateRenderObject(BuildContext& context, RenderObject& ro) const {
    auto& paragraph = static_cast<RenderParagraph&>(ro);
    paragraph.setText(args.text);
    paragraph.setTextAlign(args.textAlign);
    paragraph.setTextDirection(args.textDirection ? *args.textDirection : Directionality::of(context));
    paragraph.setSoftWrap(args.softWrap);
    paragraph.setOverflow(args.overflow);
    paragraph.setTextScaleFactor(args.textScaleFactor);
    paragraph.setMaxLines(args.maxLines);
}

WidgetPtr Text::plain(std::string text, TextStyle style) {
    return make({.text = std::move(text), .style = std::move(style)});
}

WidgetPtr Text::rich(TextSpan span, TextStyle style) {
    return make({.span = std::move(span), .style = std::move(style)});
}

WidgetPtr Text::richTextFor(const TextArgs& args, const DefaultTextStyleArgs& defaults, double textScaleFactor) {
    TextStyle style = defaults.style.merge(args.style);
    TextSpan span;
    span.setStyle(std::move(style));
    if (args.span) {
        span.children.push_back(*args.span);
    } else {
        span.text = args.text;
    }
    return RichText::make({.key = nullptr,
                           .text = std::move(span),
                           .textAlign = args.textAlign.value_or(defaults.textAlign.value_or(TextAlign::start)),
                           .textDirection = args.textDirection,
                           .softWrap = args.softWrap.value_or(defaults.softWrap),
                           .overflow = args.overflow.value_or(defaults.overflow),
                           .textScaleFactor = args.textScaleFactor.value_or(textScaleFactor),
                           .maxLines = args.maxLines ? args.maxLines : defaults.maxLines});
}

WidgetPtr Text::build(BuildContext& context) const {
    const DefaultTextStyleArgs& defaults = DefaultTextStyle::of(context);
    return richTextFor(args, defaults,
                       args.textScaleFactor ? *args.textScaleFactor : MediaQuery::textScaleFactorOf(context));
}

} // namespace toolkit
