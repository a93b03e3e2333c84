// Collapsible panels: "expansion-panel", "accordion" and "details" with their "summary". The tile
// variant is a standard expansion tile; the plain one ("variant=plain") draws the summary as
// written and opens or closes the rest below it on a tap, on Enter or Space while the summary has
// the focus, or on "#id.open", "#id.close" and "#id.toggle". Both publish "open" and "expanded" (one truth value) under
// the panel's id.

#include "talvoapps/src/tags/builders/form_builders.h"

#include "talvoapps/src/controls/element/id_readings.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/styles/icon_manager.h"
#include "talvoapps/src/tags/builders/element_commands.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/controls/expansion_tile.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <memory>

namespace talvoapps {

using namespace toolkit;

bool FormBuilders::panelStartsOpen(const TagAttributes& attributes) {
    if (attributes.get("expanded") == "true") return true;
    const std::string* open = attributes.find("open");
    return open && *open != "false";
}

namespace {

constexpr auto kPlainDuration = std::chrono::milliseconds(200);

WidgetPtr fullWidthStack(WidgetList children) {
    return Column::make({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::stretch,
                         .children = std::move(children)});
}

// ---- Tile variant -----------------------------------------------------------------------------

struct TileArgs {
    std::string id;
    WidgetPtr title;
    WidgetPtr subtitle;
    std::string icon; ///< the leading icon's name; none when empty
    bool initiallyOpen = false;
    WidgetList children;
};

class RyxExpansionTileState;
class RyxExpansionTile final : public StatefulWidgetOf<RyxExpansionTile, TileArgs, RyxExpansionTileState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxExpansionTile() override;
    std::string debugName() const override { return "RyxExpansionTile"; }
};
RyxExpansionTile::~RyxExpansionTile() = default;

class RyxExpansionTileState final : public State<RyxExpansionTile>, public RyxIdReadings {
public:
    std::optional<std::string> readingsId() const override { return widget().args.id; }

    void initState() override { publish(widget().args.initiallyOpen); }

    void dispose() override {
        *alive_ = false;
        unpublishReadings();
    }

    WidgetPtr build(BuildContext& context) override {
        const TileArgs& a = widget().args;
        std::weak_ptr<bool> alive = alive_;
        // The icon takes the theme's colour for icons beside a title, light or dark.
        WidgetPtr leading =
            a.icon.empty() ? nullptr
                           : IconManager::getIcon(a.icon, {.color = Theme::of(context).colorScheme.onSurfaceVariant});
        return ExpansionTile::make({
            .leading = std::move(leading),
            .title = a.title,
            .subtitle = a.subtitle,
            .children = a.children,
            .initiallyExpanded = a.initiallyOpen,
            .onExpansionChanged =
                [this, alive](bool expanded) {
                    if (auto flag = alive.lock(); flag && *flag) publish(expanded);
                },
        });
    }

private:
    void publish(bool open) { publishReadings({{"open", base::Value(open)}, {"expanded", base::Value(open)}}); }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- Plain variant ----------------------------------------------------------------------------

struct PlainArgs {
    std::string id;
    bool initiallyOpen = false;
    WidgetPtr header;
    WidgetList children;
};

class PlainDetailsState;
class PlainDetails final : public StatefulWidgetOf<PlainDetails, PlainArgs, PlainDetailsState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~PlainDetails() override;
    std::string debugName() const override { return "PlainDetails"; }
};
PlainDetails::~PlainDetails() = default;

class PlainDetailsState final : public SingleTickerProviderStateMixin<PlainDetails> {
public:
    void initState() override {
        const PlainArgs& a = widget().args;
        open_ = a.initiallyOpen;
        controller_ = std::make_shared<AnimationController>(kPlainDuration, this, 0, 1, open_ ? 1.0 : 0.0);
        std::weak_ptr<bool> alive = alive_;
        controller_->addListener([this, alive] {
            if (auto flag = alive.lock(); flag && *flag && mounted()) setState();
        });
        if (a.id.empty()) return;
        readingsId_ = a.id;
        for (const char* key : {"open", "expanded"}) {
            RyxVariablePtr reading = MediaStateRegistry::registerReading(a.id, key, base::Value(open_), {}, this);
            reading->setValue(base::Value(open_));
            readings_.push_back(std::move(reading));
        }
        commands_.bind(
            a.id,
            [this, alive](const std::string& verb, const std::optional<std::string>&) {
                if (auto flag = alive.lock(); !flag || !*flag) return;
                if (verb == "open") set(true);
                else if (verb == "close") set(false);
                else if (verb == "toggle") set(!open_);
            },
            this);
    }

    void dispose() override {
        *alive_ = false;
        commands_.release(this);
        if (!readingsId_.empty()) MediaStateRegistry::unregisterProperties(readingsId_, {"open", "expanded"}, this);
        controller_->dispose();
    }

    WidgetPtr build(BuildContext&) override {
        const PlainArgs& a = widget().args;
        std::weak_ptr<bool> alive = alive_;
        // The summary takes the focus, and Enter or Space toggles it as a tap does; it shows the
        // focus ring but no hover or press layer, so it looks as written.
        WidgetPtr header = InkWell::make({
            .onTap =
                [this, alive] {
                    if (auto flag = alive.lock(); flag && *flag) set(!open_);
                },
            .overlayColor = stateLayerOf(Color(0)),
            .focusRingGap = -kFocusRingWidth,
            .repaintBoundary = false,
            .debugLabel = "summary",
            .child = a.header,
        });
        const double t = Curves::easeOut.transform(controller_->value());
        WidgetPtr body;
        if (controller_->isDismissed() && !open_) {
            body = SizedBox::make({.width = kInfinity, .height = 0});
        } else {
            body = ClipRect::make(
                {.child = Align::make(
                     {.alignment = Alignment::topCenter(), .heightFactor = t, .child = fullWidthStack(a.children)})});
        }
        return fullWidthStack({std::move(header), std::move(body)});
    }

private:
    void set(bool open) {
        if (!mounted() || open == open_) return;
        open_ = open;
        setState();
        if (open_) controller_->forward();
        else controller_->reverse();
        for (const RyxVariablePtr& reading : readings_) reading->setValue(base::Value(open_));
    }

    bool open_ = false;
    std::shared_ptr<AnimationController> controller_;
    std::string readingsId_;
    std::vector<RyxVariablePtr> readings_;
    ElementCommandSlot commands_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

BuiltBuilder FormBuilders::buildExpansionPanel(const TagDataPtr& record, int, int, const ChildRenderer&) {
    const TagAttributes attributes = record ? record->attributes : TagAttributes();
    std::optional<std::size_t> summaryAt;
    std::string title = attributes.get("title");
    if (record) {
        for (std::size_t i = 0; i < record->children.size(); ++i) {
            if (record->children[i] && record->children[i]->tag == "summary") {
                summaryAt = i;
                title = getTextContent(*record->children[i]);
                break;
            }
        }
    }
    const bool plain = attributes.get("variant") == "plain";
    const bool startsOpen = panelStartsOpen(attributes);
    const std::string id = attributes.get("id");
    return [=](std::vector<WidgetPtr> built) -> WidgetPtr {
        WidgetPtr summary;
        WidgetList body;
        for (std::size_t i = 0; i < built.size(); ++i) {
            if (summaryAt && i == *summaryAt) summary = built[i];
            else if (built[i]) body.push_back(built[i]);
        }
        WidgetPtr titleText = title.empty() ? SizedBox::shrink() : Text::plain(title);
        if (plain) {
            return PlainDetails::make({.id = id,
                                       .initiallyOpen = startsOpen,
                                       .header = summary ? summary : titleText,
                                       .children = std::move(body)});
        }
        return RyxExpansionTile::make({
            .id = id,
            .title = titleText,
            .subtitle = attributes.contains("subtitle") ? Text::plain(attributes.get("subtitle")) : nullptr,
            .icon = attributes.get("icon"),
            .initiallyOpen = startsOpen,
            .children = std::move(body),
        });
    };
}

BuiltBuilder FormBuilders::buildSummary(const TagDataPtr&, int, int, const ChildRenderer&) {
    return [](std::vector<WidgetPtr> children) -> WidgetPtr {
        std::erase(children, nullptr);
        if (children.empty()) return SizedBox::shrink();
        if (children.size() == 1) return children.front();
        return fullWidthStack(std::move(children));
    };
}

} // namespace talvoapps
