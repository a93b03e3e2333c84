// Overlays: "dialog", "bottom-sheet" and "snackbar". Each renders nothing where it stands; it opens
// its overlay on "#id.show", or, without an id, by itself right after the frame in which it first
// appears. The dialog and the sheet publish "open"; the dialog's buttons fire "confirm" and
// "cancel" once it has closed.
//
// Sections: the display time; dialog and sheet; snack bar; builders.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/element_commands.h"

#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace talvoapps {

using namespace toolkit;

// ---- The display time -------------------------------------------------------------------------

int FormBuilders::snackbarSeconds(std::optional<std::string_view> text) {
    constexpr int kDefault = 4;
    const std::string value = RyxText::lowerAscii(RyxText::trim(text.value_or("")));
    if (value.empty()) return kDefault;
    auto number = [](std::string_view digits) -> std::optional<double> {
        std::optional<RyxNumber> parsed = RyxText::parse(digits);
        if (!parsed || !std::isfinite(parsed->asDouble())) return std::nullopt;
        return parsed->asDouble();
    };
    double seconds = 0;
    const std::string_view whole = value;
    if (whole.ends_with("ms")) {
        std::optional<double> ms = number(whole.substr(0, whole.size() - 2));
        if (!ms) return kDefault;
        seconds = *ms / 1000;
    } else if (whole.ends_with("s")) {
        std::optional<double> s = number(whole.substr(0, whole.size() - 1));
        if (!s) return kDefault;
        seconds = *s;
    } else {
        std::optional<double> bare = number(whole);
        if (!bare) return kDefault;
        // A bare number above a minute is a count of milliseconds.
        seconds = *bare > 60 ? *bare / 1000 : *bare;
    }
    return static_cast<int>(std::clamp(std::ceil(seconds), 1.0, 600.0));
}

namespace {

// ---- Dialog and sheet -------------------------------------------------------------------------

struct OverlayArgs {
    TagAttributes attributes;
    WidgetList children;
};

/// Runs `run` right after the current frame, while the state it belongs to still lives.
void afterFrame(const std::weak_ptr<bool>& alive, std::function<void()> run) {
    SchedulerBinding* scheduler = SchedulerBinding::instance();
    if (!scheduler) return;
    scheduler->addPostFrameCallback([alive, run = std::move(run)] {
        if (auto flag = alive.lock(); flag && *flag) run();
    });
    scheduler->scheduleFrame();
}

/// What a dialog and a sheet share: the command handler under the id, the "open" reading, the
/// routes it opened (the latest last) and the opening after the first frame without an id.
template <typename View>
class ModalOverlayState : public State<View>, public RyxIdReadings {
public:
    std::optional<std::string> readingsId() const override { return this->widget().args.attributes.get("id"); }

    void initState() override {
        bindCommands();
        publishReading("open", base::Value(false));
        if (this->widget().args.attributes.get("id").empty()) showAfterFrame();
    }

    void didUpdateWidget(const Widget& oldWidget) override {
        bindCommands();
        const auto& old = static_cast<const View&>(oldWidget);
        if (reopensWhenRebuilt() && this->widget().args.attributes.get("id").empty() &&
            !(old.args.attributes == this->widget().args.attributes))
            showAfterFrame();
    }

    void dispose() override {
        *alive_ = false;
        unpublishReadings();
        commands_.release(this);
    }

    WidgetPtr build(BuildContext&) override { return SizedBox::shrink(); }

protected:
    /// Pushes the overlay's route over the page; null when there is no page stack.
    virtual RoutePtr open(std::function<void(std::optional<std::string>)> onClosed) = 0;
    /// Whether an id-less element rebuilt from other markup opens again.
    virtual bool reopensWhenRebuilt() const { return false; }
    /// After the route closed with `result` ("confirm", "cancel" or none), the element still living.
    virtual void closed(const std::optional<std::string>& result) {}

    const std::shared_ptr<bool>& alive() const { return alive_; }

    void show() {
        if (!this->mounted()) return;
        publishReading("open", base::Value(true));
        std::weak_ptr<bool> alive = alive_;
        RoutePtr route = open([this, alive](std::optional<std::string> result) {
            if (auto flag = alive.lock(); !flag || !*flag || !this->mounted()) return;
            prune();
            publishReading("open", base::Value(!routes_.empty()));
            closed(result);
        });
        if (!route) {
            publishReading("open", base::Value(false));
            return;
        }
        routes_.push_back(route);
    }

    /// Closes the latest route this element opened that is still open; nothing when none is.
    void dismiss() {
        prune();
        if (routes_.empty()) return;
        if (RoutePtr route = routes_.back().lock()) route->close();
    }

private:
    void bindCommands() {
        std::weak_ptr<bool> alive = alive_;
        commands_.bind(
            this->widget().args.attributes.get("id"),
            [this, alive](const std::string& verb, const std::optional<std::string>&) {
                if (auto flag = alive.lock(); !flag || !*flag || !this->mounted()) return;
                if (verb == "show") show();
                else if (verb == "dismiss") dismiss();
            },
            this);
    }

    void showAfterFrame() {
        afterFrame(alive_, [this] { show(); });
    }

    void prune() {
        std::erase_if(routes_, [](const std::weak_ptr<Route>& weak) {
            RoutePtr route = weak.lock();
            return !route || !route->isActive();
        });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ElementCommandSlot commands_;
    std::vector<std::weak_ptr<Route>> routes_;
};

/// The element state round the overlay element, as its route's content finds it.
struct ElementHandle {
    TalvoWidgetState* state = nullptr;
    std::weak_ptr<bool> alive;

    static ElementHandle of(BuildContext& context) {
        TalvoWidgetState* state = FormBuilders::enclosingElementState(context);
        return {state, state ? state->aliveToken() : std::weak_ptr<bool>()};
    }
};

/// The route's content inside the element state round the overlay element, so that its children
/// find their variables and run their actions as they would where they stand.
WidgetPtr bridged(const ElementHandle& element, WidgetPtr content) {
    if (!element.state || element.alive.expired()) return content;
    return TalvoAncestorBridge::make(element.state, std::move(content));
}

WidgetPtr stacked(WidgetList children) {
    return Column::make({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::start,
                         .children = std::move(children)});
}

class DialogViewState;
class DialogView final : public StatefulWidgetOf<DialogView, OverlayArgs, DialogViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~DialogView() override;
    std::string debugName() const override { return "DialogView"; }
};
DialogView::~DialogView() = default;

class DialogViewState final : public ModalOverlayState<DialogView> {
protected:
    RoutePtr open(std::function<void(std::optional<std::string>)> onClosed) override {
        const TagAttributes& a = widget().args.attributes;
        const std::string title = a.get("title");
        const bool hasTitle = a.contains("title");
        const std::string icon = a.get("icon");
        const std::string confirmLabel = a.get("confirm-label", a.get("action-label", "OK"));
        const std::optional<std::string> cancelLabel =
            a.contains("cancel-label") ? std::optional(a.get("cancel-label")) : std::nullopt;
        WidgetList children = widget().args.children;
        const ElementHandle element = ElementHandle::of(context());
        auto own = std::make_shared<std::weak_ptr<Route>>();
        DialogArgs args{.builder = [=](BuildContext& ctx) -> WidgetPtr {
            const ThemeData& theme = Theme::of(ctx);
            // A button closes the dialog it stands in; the event follows once it has closed.
            auto closeWith = [own](const char* result) {
                return [own, result] {
                    if (RoutePtr route = own->lock()) route->close(std::any(std::string(result)));
                };
            };
            WidgetList actions;
            if (cancelLabel)
                actions.push_back(TextButton::make({.onPressed = closeWith("cancel"), .label = *cancelLabel}));
            actions.push_back(TextButton::make({.onPressed = closeWith("confirm"), .label = confirmLabel}));
            AlertDialogArgs dialog{
                .icon = icon.empty() ? nullptr : IconManager::getIcon(icon, {.size = 28}),
                .title = hasTitle ? Text::plain(title) : nullptr,
                .content = children.empty() ? nullptr : SingleChildScrollView::make({.child = stacked(children)}),
                .actions = std::move(actions),
                .backgroundColor = theme.colorScheme.surfaceContainerHigh,
            };
            return bridged(element, DefaultTextStyle::merge(ctx, {.style = {.color = theme.colorScheme.onSurface},
                                                                  .child = AlertDialog::make(std::move(dialog))}));
        }};
        RoutePtr route = showDialog<std::string>(context(), std::move(args), std::move(onClosed));
        *own = route;
        return route;
    }

    void closed(const std::optional<std::string>& result) override {
        if (result == "confirm" || result == "cancel") TagEvents::fire(context(), *result, widget().args.attributes);
    }
};

class BottomSheetViewState;
class BottomSheetView final : public StatefulWidgetOf<BottomSheetView, OverlayArgs, BottomSheetViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~BottomSheetView() override;
    std::string debugName() const override { return "BottomSheetView"; }
};
BottomSheetView::~BottomSheetView() = default;

class BottomSheetViewState final : public ModalOverlayState<BottomSheetView> {
protected:
    bool reopensWhenRebuilt() const override { return true; }

    RoutePtr open(std::function<void(std::optional<std::string>)> onClosed) override {
        const TagAttributes& a = widget().args.attributes;
        const std::optional<std::string> title = a.contains("title") ? std::optional(a.get("title")) : std::nullopt;
        const std::optional<Color> background =
            a.contains("background") ? std::optional(ColorManager::getColor(a.get("background"))) : std::nullopt;
        const ThemeData& theme = Theme::of(context());
        WidgetList children = widget().args.children;
        const ElementHandle element = ElementHandle::of(context());
        BottomSheetArgs args{
            .builder = [=](BuildContext& ctx) -> WidgetPtr {
                const ThemeData& inner = Theme::of(ctx);
                WidgetList column;
                if (title) {
                    column.push_back(Padding::make(
                        {.padding = EdgeInsets::only(16, 0, 16, 8),
                         .child =
                             Text::plain(*title, {.color = background ? Color(0xFFFFFFFF) : inner.colorScheme.onSurface,
                                                  .fontSize = 18,
                                                  .fontWeight = FontWeight::bold})}));
                }
                column.insert(column.end(), children.begin(), children.end());
                column.push_back(SizedBox::make({.height = MediaQuery::of(ctx).padding.bottom + 16}));
                WidgetPtr content = SingleChildScrollView::make({.child = stacked(std::move(column))});
                return bridged(element, DefaultTextStyle::merge(ctx, {.style = {.color = inner.colorScheme.onSurface},
                                                                      .child = std::move(content)}));
            },
            .backgroundColor = background.value_or(theme.colorScheme.surfaceContainerLow),
            .showDragHandle = a.get("drag-handle") != "false",
        };
        return showModalBottomSheet<std::string>(context(), std::move(args), std::move(onClosed));
    }
};

// ---- Snack bar --------------------------------------------------------------------------------

class SnackbarViewState;
class SnackbarView final : public StatefulWidgetOf<SnackbarView, TagAttributes, SnackbarViewState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~SnackbarView() override;
    std::string debugName() const override { return "SnackbarView"; }
};
SnackbarView::~SnackbarView() = default;

class SnackbarViewState final : public State<SnackbarView> {
public:
    void initState() override {
        bindCommands();
        if (widget().args.get("id").empty()) afterFrame(alive_, [this] { show(); });
    }

    void didUpdateWidget(const Widget&) override { bindCommands(); }

    void dispose() override {
        *alive_ = false;
        commands_.release(this);
    }

    WidgetPtr build(BuildContext&) override { return SizedBox::shrink(); }

private:
    void bindCommands() {
        std::weak_ptr<bool> alive = alive_;
        commands_.bind(
            widget().args.get("id"),
            [this, alive](const std::string& verb, const std::optional<std::string>&) {
                if (auto flag = alive.lock(); !flag || !*flag || !mounted()) return;
                if (verb == "show") show();
                else if (verb == "dismiss") dismiss();
            },
            this);
    }

    void show() {
        if (!mounted()) return;
        ScaffoldMessengerState* host = ScaffoldMessenger::of(context());
        if (!host) return;
        const TagAttributes& a = widget().args;
        // A new bar takes the place of the one showing and of any waiting behind it.
        host->clearSnackBars();
        const std::string* duration = a.find("duration");
        host->showSnackBar(SnackBar::make({
            .content = Text::plain(a.get("message", a.get("text"))),
            .duration = std::chrono::seconds(
                FormBuilders::snackbarSeconds(duration ? std::optional<std::string_view>(*duration) : std::nullopt)),
            .actionLabel = a.get("action-label"),
            .backgroundColor =
                a.contains("color") ? std::optional(ColorManager::getColor(a.get("color"))) : std::nullopt,
            .floating = a.get("behavior", "floating") == "floating",
            .showCloseIcon = a.get("close-icon") == "true",
        }));
    }

    void dismiss() {
        if (ScaffoldMessengerState* host = ScaffoldMessenger::of(context())) host->hideCurrentSnackBar();
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ElementCommandSlot commands_;
};

} // namespace

// ---- Builders ---------------------------------------------------------------------------------

BuiltBuilder FormBuilders::buildDialog(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    return [attributes](std::vector<WidgetPtr> children) -> WidgetPtr {
        std::erase(children, nullptr);
        return DialogView::make({attributes, std::move(children)});
    };
}

BuiltBuilder FormBuilders::buildBottomSheet(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    return [attributes](std::vector<WidgetPtr> children) -> WidgetPtr {
        std::erase(children, nullptr);
        return BottomSheetView::make({attributes, std::move(children)});
    };
}

BuiltBuilder FormBuilders::buildSnackbar(const TagDataPtr& record, int, int, const ChildRenderer&) {
    TagAttributes attributes = record ? record->attributes : TagAttributes();
    return [attributes](std::vector<WidgetPtr>) -> WidgetPtr { return SnackbarView::make(attributes); };
}

} // namespace talvoapps
