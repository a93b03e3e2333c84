#include "talvoapps/src/controls/element/ryx_confirm.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/card.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/safe_area.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <any>
#include <memory>

namespace talvoapps {

namespace {

/// Blurs everything painted behind it over its whole box, then paints its child.
class RenderScreenBlur final : public toolkit::RenderProxyBox {
public:
    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override {
        const toolkit::Size box = size();
        context.canvas().backdropBlur(toolkit::Rect::fromLTWH(offset.dx, offset.dy, box.width, box.height),
                                      RyxConfirm::kBlurSigma);
        if (child()) context.paintChild(*child(), offset);
    }
    std::string debugName() const override { return "RenderScreenBlur"; }
};

class ScreenBlur final : public toolkit::SingleChildRenderObjectWidget {
public:
    explicit ScreenBlur(toolkit::WidgetPtr child) : SingleChildRenderObjectWidget(nullptr, std::move(child)) {}
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext&) const override {
        return std::make_unique<RenderScreenBlur>();
    }
    std::string debugName() const override { return "ScreenBlur"; }
};

void addModifiers(std::string_view text, char separator, std::vector<std::string>& modifiers) {
    for (std::string_view part : base::splitAt(text, separator)) {
        part = base::trimAscii(part);
        if (!part.empty()) modifiers.emplace_back(part);
    }
}

/// Closes the route it is given once it is known, with a value.
struct RouteCloser {
    std::weak_ptr<toolkit::Route> route;
    void close(bool value) const {
        if (auto live = route.lock()) live->close(std::any(value));
    }
};

toolkit::Color errorColor(toolkit::BuildContext& context) { return toolkit::Theme::of(context).colorScheme.error; }

toolkit::WidgetList buttons(toolkit::BuildContext& context, const RyxConfirmSpec& spec,
                            const std::shared_ptr<RouteCloser>& closer) {
    toolkit::ButtonStyle confirmStyle;
    if (spec.destructive)
        confirmStyle.foregroundColor = toolkit::WidgetStateProperty<toolkit::Color>(errorColor(context));
    return {
        toolkit::TextButton::make({
            .onPressed = [closer] { closer->close(false); },
            .autofocus = spec.destructive,
            .label = spec.cancelLabel,
        }),
        toolkit::TextButton::make({
            .onPressed = [closer] { closer->close(true); },
            .style = confirmStyle,
            .autofocus = !spec.destructive,
            .label = spec.confirmLabel,
        }),
    };
}

toolkit::WidgetPtr iconOf(toolkit::BuildContext& context, const RyxConfirmSpec& spec) {
    if (!spec.icon || !RyxConfirm::iconBuilder().get()) return nullptr;
    return RyxConfirm::iconBuilder().get()(*spec.icon,
                                           spec.destructive ? std::optional(errorColor(context)) : std::nullopt);
}

toolkit::WidgetPtr titleText(const RyxConfirmSpec& spec) {
    if (!spec.title) return nullptr;
    return toolkit::Text::plain(*spec.title, {.fontSize = 18, .fontWeight = toolkit::FontWeight::w600});
}

/// Title, message and the buttons aligned to the end, top to bottom.
toolkit::WidgetPtr panel(toolkit::BuildContext& context, const RyxConfirmSpec& spec,
                         const std::shared_ptr<RouteCloser>& closer) {
    toolkit::WidgetList rows;
    if (toolkit::WidgetPtr icon = iconOf(context, spec)) rows.push_back(icon);
    if (toolkit::WidgetPtr title = titleText(spec)) {
        rows.push_back(title);
        rows.push_back(toolkit::SizedBox::make({.height = 8}));
    }
    rows.push_back(toolkit::Text::plain(spec.message));
    rows.push_back(toolkit::SizedBox::make({.height = 12}));
    rows.push_back(toolkit::Row::make(
        {.mainAxisAlignment = toolkit::MainAxisAlignment::end, .children = buttons(context, spec, closer)}));
    return toolkit::Padding::make({
        .padding = toolkit::EdgeInsets::all(20),
        .child = toolkit::Column::make({
            .mainAxisSize = toolkit::MainAxisSize::min,
            .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
            .children = std::move(rows),
        }),
    });
}

toolkit::WidgetPtr blurred(const RyxConfirmSpec& spec, toolkit::WidgetPtr form) {
    if (!spec.blur) return form;
    return toolkit::Stack::make({
        .fit = toolkit::StackFit::expand,
        .children = {std::make_shared<const ScreenBlur>(toolkit::SizedBox::expand()), std::move(form)},
    });
}

toolkit::WidgetPtr alertForm(toolkit::BuildContext& context, const RyxConfirmSpec& spec,
                             const std::shared_ptr<RouteCloser>& closer) {
    return toolkit::AlertDialog::make({
        .icon = iconOf(context, spec),
        .title = spec.title ? toolkit::Text::plain(*spec.title) : nullptr,
        .content = toolkit::Text::plain(spec.message),
        .actions = buttons(context, spec, closer),
    });
}

} // namespace

std::optional<RyxConfirmSpec> RyxConfirmSpec::parse(const TagAttributes& attributes, std::string_view tag) {
    std::optional<std::string> message;
    std::vector<std::string> modifiers;
    for (const auto& [name, value] : attributes) {
        const std::string lower = base::toLowerAscii(name);
        if (!lower.starts_with("confirm:")) continue;
        message = value;
        addModifiers(std::string_view(lower).substr(8), ':', modifiers);
    }
    if (!message && tag != "dismissible") message = attributes.text("confirm");
    if (!message || base::trimAscii(*message).empty()) return std::nullopt;
    if (const std::string* style = attributes.find("confirm-style")) {
        const std::string lower = base::toLowerAscii(*style);
        for (std::string_view part : base::splitAt(lower, " \t\n\r\f")) {
            if (!part.empty()) modifiers.emplace_back(part);
        }
    }
    RyxConfirmSpec spec;
    spec.message = std::string(base::trimAscii(*message));
    for (const std::string& modifier : modifiers) {
        if (modifier == "alert" || modifier == "sheet" || modifier == "popover") spec.style = modifier;
        else if (modifier == "bottom") spec.style = "sheet";
        else if (modifier == "destructive") spec.destructive = true;
        else if (modifier == "blur") spec.blur = true;
    }
    spec.title = attributes.text("confirm-title");
    spec.confirmLabel = attributes.text("confirm-label").value_or("OK");
    spec.cancelLabel = attributes.text("cancel-label").value_or("Cancel");
    spec.icon = attributes.text("confirm-icon");
    if (spec.destructive) {
        if (base::toUpperAscii(base::trimAscii(spec.confirmLabel)) == "OK")
            RyxWarnings::warn(RyxWarningKind::confirm,
                              "a destructive confirm says \"OK\": name the action in confirm-label (\"Erase\", "
                              "\"Unpair\", \"Remove\").");
    }
    return spec;
}

RyxConfirmSpec RyxConfirmSpec::withText(const std::function<std::string(std::string_view)>& resolve) const {
    RyxConfirmSpec copy = *this;
    copy.message = resolve(message);
    if (title) copy.title = resolve(*title);
    copy.confirmLabel = resolve(confirmLabel);
    copy.cancelLabel = resolve(cancelLabel);
    return copy;
}

base::Hook<RyxConfirm::IconBuilder>& RyxConfirm::iconBuilder() {
    static base::Hook<IconBuilder> hook("RyxConfirm::iconBuilder");
    return hook;
}

std::string RyxConfirm::effectiveStyle(const RyxConfirmSpec& spec, toolkit::Size screen,
                                       const std::optional<toolkit::Rect>& anchor) {
    std::string style = spec.style.value_or("alert");
    if (style == "popover" && (std::min(screen.width, screen.height) < kPopoverMinSide || !anchor)) style = "alert";
    return style;
}

toolkit::Offset RyxConfirm::popoverOrigin(toolkit::Rect anchor, toolkit::Size screen, double height) {
    const double centreX = (anchor.left + anchor.right) / 2;
    const double centreY = (anchor.top + anchor.bottom) / 2;
    const double left = std::clamp(centreX - kPopoverWidth / 2, 12.0, std::max(12.0, screen.width - 312));
    const double top = centreY < screen.height / 2 ? anchor.bottom + 8 : anchor.top - 8 - height;
    return {left, top};
}

void RyxConfirm::ask(toolkit::BuildContext& context, const RyxConfirmSpec& spec, std::optional<toolkit::Rect> anchor,
                     std::function<void(bool confirmed)> answer) {
    const toolkit::Size screen = toolkit::MediaQuery::sizeOf(context);
    const std::string style = effectiveStyle(spec, screen, anchor);
    auto closer = std::make_shared<RouteCloser>();
    auto onResult = [answer = std::move(answer)](std::optional<bool> result) {
        if (answer) answer(result.value_or(false));
    };
    toolkit::RoutePtr route;
    if (style == "sheet") {
        route = toolkit::showModalBottomSheet<bool>(
            context,
            {.builder =
                 [spec, closer](toolkit::BuildContext& inner) {
                     return blurred(spec, toolkit::SafeArea::make({.top = false, .child = panel(inner, spec, closer)}));
                 }},
            onResult);
    } else if (style == "popover") {
        const toolkit::Rect at = *anchor;
        route = toolkit::showDialog<bool>(
            context,
            {.builder =
                 [spec, closer, at, screen](toolkit::BuildContext& inner) {
                     // The card is placed below or above the element, in the coordinates of the
                     // overlay the dialog shows in; its height is the panel's own, estimated here
                     // as the placement needs it before layout.
                     const double estimated = 140;
                     const toolkit::OverlayState* overlay = toolkit::Overlay::of(inner);
                     const toolkit::Rect anchor = overlay ? overlay->globalToLocal(at) : at;
                     const toolkit::Size area = overlay ? overlay->size().value_or(screen) : screen;
                     const toolkit::Offset origin = popoverOrigin(anchor, area, estimated);
                     return blurred(spec, toolkit::Stack::make({
                                              .children = {toolkit::Positioned::make({
                                                  .left = origin.dx,
                                                  .top = origin.dy,
                                                  .width = kPopoverWidth,
                                                  .child = toolkit::Card::make({.child = panel(inner, spec, closer)}),
                                              })},
                                          }));
                 },
             .barrierColor = kPopoverBarrier},
            onResult);
    } else {
        route = toolkit::showDialog<bool>(
            context,
            {.builder = [spec, closer](
                            toolkit::BuildContext& inner) { return blurred(spec, alertForm(inner, spec, closer)); }},
            onResult);
    }
    if (!route) {
        onResult(false);
        return;
    }
    closer->route = route;
}

} // namespace talvoapps
