#include "corvane/ui/apps/apps_pane.h"

#include "base/log.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/desktop.h"
#include "corvane/ui/apps/new_app_dialog.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <set>

namespace corvane {

namespace {

using toolkit::WidgetPtr;
using namespace std::chrono_literals;

constexpr DeviceKind kSlotKinds[] = {DeviceKind::phone, DeviceKind::tablet, DeviceKind::watch, DeviceKind::desktop};
constexpr auto kHoverTime = std::chrono::milliseconds(150);
constexpr double kCorner = 0.225 * AppsPane::kIconSize; // 19.8

std::string shortened(const std::string& path, const std::string& home) {
    if (!home.empty() && path.starts_with(home)) return "~" + path.substr(home.size());
    return path;
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// A rise of 4 pixels and a deeper shadow while hovered, over 150 ms.
WidgetPtr rising(bool hovered, std::function<WidgetPtr(double lift)> build) {
    return toolkit::TweenAnimationBuilder<double>::make(
        {.tween = toolkit::Tween<double>(0.0, hovered ? 1.0 : 0.0),
         .animation = {.duration = kHoverTime, .curve = toolkit::Curves::easeOut},
         .builder = [build = std::move(build)](toolkit::BuildContext&, const double& lift, const WidgetPtr&) {
             return toolkit::Transform::make(
                 {.transform = toolkit::Matrix4::translationValues(0, -4 * lift), .child = build(lift)});
         }});
}

// ---- the kind badge -----------------------------------------------------------------------------

WidgetPtr kindBadge(DeviceKind kind) {
    return toolkit::Container::make(
        {.key = toolkit::makeKey("app-kind-badge"),
         .decoration = toolkit::BoxDecoration{.color = Talvo::surface(),
                                              .border = toolkit::Border::all(Talvo::bg(), 3),
                                              .shape = toolkit::BoxShape::circle},
         .width = 30,
         .height = 30,
         .child = toolkit::Center::make({.child = talvoIcon(iconOf(kind), 15, Talvo::textMuted())})});
}

// ---- a tile -------------------------------------------------------------------------------------

struct AppIconTileArgs {
    toolkit::KeyPtr key;
    RyxApp app;
    std::string tooltip;
    std::string home;
    std::function<void()> onTap;
};

class AppIconTile final : public toolkit::StatefulWidgetOf<AppIconTile, AppIconTileArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class AppIconTileState final : public toolkit::State<AppIconTile> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const AppIconTileArgs& a = widget().args;
        const RyxApp& app = a.app;
        const DeviceKind kind = AppsPane::kindOf(app);
        auto icon = [app, kind](double lift) {
            WidgetPtr square =
                toolkit::Container::make(
                    {.decoration =
                         toolkit::BoxDecoration{
                             .borderRadius = toolkit::BorderRadius::circular(kCorner),
                             .boxShadow = {{.color = toolkit::Color(0xFF000000).withOpacity(0.18 + 0.14 * lift),
                                            .offset = {0, 3 + 4 * lift},
                                            .blurRadius = 8 + 8 * lift}}},
                     .width = AppsPane::kIconSize,
                     .height = AppsPane::kIconSize,
                     .child = AppIcon::make({.app = app, .size = AppsPane::kIconSize})});
            if (kind == DeviceKind::phone) return square;
            // The badge overlaps the icon's bottom-right corner by 6 pixels; the icon keeps the
            // tile's middle and the badge draws past the square.
            return toolkit::SizedBox::make(
                {.width = AppsPane::kIconSize,
                 .height = AppsPane::kIconSize,
                 .child = toolkit::Stack::make(
                     {.clipBehavior = toolkit::Clip::none,
                      .children = {toolkit::Positioned::make({.left = 0, .top = 0, .child = square}),
                                   toolkit::Positioned::make({.left = AppsPane::kIconSize - 24,
                                                              .top = AppsPane::kIconSize - 24,
                                                              .child = kindBadge(kind)})}})});
        };
        toolkit::WidgetList column = {
            toolkit::SizedBox::make({.height = AppsPane::kIconSize + 6,
                                     .child = toolkit::Align::make({
                                         .alignment = toolkit::Alignment::topCenter(),
                                         .child = rising(hovered_, icon),
                                     })}),
            kitGap(0, 10),
            toolkit::Text::make({.text = app.name,
                                 .style = {.color = hovered_ ? Talvo::strong() : Talvo::text(),
                                           .fontSize = 12.5,
                                           .fontWeight = toolkit::FontWeight::w500},
                                 .textAlign = toolkit::TextAlign::center,
                                 .overflow = toolkit::TextOverflow::ellipsis,
                                 .maxLines = 2})};
        if (app.linked) {
            column.push_back(kitGap(0, 2));
            column.push_back(toolkit::Text::make({.key = toolkit::makeKey("app-where-" + app.id),
                                                  .text = lastComponent(AppsPane::where(app, a.home)),
                                                  .style = {.color = Talvo::textFaint(), .fontSize = 11},
                                                  .textAlign = toolkit::TextAlign::center,
                                                  .overflow = toolkit::TextOverflow::ellipsis,
                                                  .maxLines = 1}));
        }
        return toolkit::Tooltip::make(
            {.message = a.tooltip,
             .waitDuration = 600ms,
             .child = toolkit::MouseRegion::make(
                 {.onEnter = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = true; }); },
                  .onExit = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = false; }); },
                  .cursor = toolkit::MouseCursor::click,
                  .child = toolkit::GestureDetector::make(
                      {.key = toolkit::makeKey("app-tile-" + app.id),
                       .onTap = a.onTap,
                       .behavior = toolkit::HitTestBehavior::opaque,
                       .child = toolkit::SizedBox::make(
                           {.width = AppsPane::kTileWidth,
                            .child = toolkit::Column::make(
                                {.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(column)})})})})});
    }

private:
    bool hovered_ = false;
};

std::unique_ptr<toolkit::State<>> AppIconTile::createState() const { return std::make_unique<AppIconTileState>(); }

// ---- a new-app slot -----------------------------------------------------------------------------

/// The slot's outline: dashes 5 pixels long every 10 along a rounded square inset by 1 pixel.
class DashedSquircle final : public toolkit::CustomPainter {
public:
    DashedSquircle(toolkit::Color color, double radius) : color_(color), radius_(radius) {}
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override {
        const double left = 1, top = 1, right = size.width - 1, bottom = size.height - 1;
        const double r = std::min(radius_, std::min(right - left, bottom - top) / 2);
        const double straightW = right - left - 2 * r, straightH = bottom - top - 2 * r;
        const double arc = std::numbers::pi * r / 2;
        const double total = 2 * straightW + 2 * straightH + 4 * arc;
        // The point at `d` along the outline, from the top edge's start clockwise.
        auto at = [&](double d) -> toolkit::Offset {
            d = std::fmod(d, total);
            auto corner = [&](double cx, double cy, double startAngle, double along) {
                const double angle = startAngle + along / r;
                return toolkit::Offset{cx + r * std::cos(angle), cy + r * std::sin(angle)};
            };
            if (d < straightW) return {left + r + d, top};
            d -= straightW;
            if (d < arc) return corner(right - r, top + r, -std::numbers::pi / 2, d);
            d -= arc;
            if (d < straightH) return {right, top + r + d};
            d -= straightH;
            if (d < arc) return corner(right - r, bottom - r, 0, d);
            d -= arc;
            if (d < straightW) return {right - r - d, bottom};
            d -= straightW;
            if (d < arc) return corner(left + r, bottom - r, std::numbers::pi / 2, d);
            d -= arc;
            if (d < straightH) return {left, bottom - r - d};
            d -= straightH;
            return corner(left + r, top + r, std::numbers::pi, d);
        };
        toolkit::Paint paint(color_);
        paint.style = toolkit::PaintingStyle::stroke;
        paint.strokeWidth = 1.6;
        toolkit::Path path;
        for (double start = 0; start < total; start += 10) {
            const double end = std::min(start + 5, total);
            path.moveTo(at(start).dx, at(start).dy);
            for (int step = 1; step <= 5; ++step) {
                const toolkit::Offset p = at(start + (end - start) * step / 5);
                path.lineTo(p.dx, p.dy);
            }
        }
        canvas.drawPath(path, paint);
    }
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override {
        const auto* old = dynamic_cast<const DashedSquircle*>(&oldPainter);
        return !old || old->color_ != color_ || old->radius_ != radius_;
    }

private:
    toolkit::Color color_;
    double radius_;
};

struct NewAppSlotArgs {
    toolkit::KeyPtr key;
    DeviceKind kind = DeviceKind::phone;
    std::function<void()> onTap;
};

class NewAppSlot final : public toolkit::StatefulWidgetOf<NewAppSlot, NewAppSlotArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class NewAppSlotState final : public toolkit::State<NewAppSlot> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const DeviceKind kind = widget().args.kind;
        const toolkit::Color color = hovered_ ? Talvo::accent() : Talvo::textFaint();
        auto outline = [color, kind](double) {
            return toolkit::CustomPaint::make(
                {.painter = std::make_shared<DashedSquircle>(color, kCorner),
                 .child = toolkit::SizedBox::make(
                     {.width = AppsPane::kIconSize,
                      .height = AppsPane::kIconSize,
                      .child = toolkit::Stack::make(
                          {.children = {
                               toolkit::Positioned::fill(toolkit::Center::make(
                                   {.child = toolkit::Text::make(
                                        {.text = "+", .style = {.color = color, .fontSize = 30, .height = 1.0}})})),
                               toolkit::Positioned::make(
                                   {.right = 10, .bottom = 10, .child = talvoIcon(iconOf(kind), 14, color)})}})})});
        };
        std::string label = labelOf(kind);
        for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return toolkit::MouseRegion::make(
            {.onEnter = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = true; }); },
             .onExit = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = false; }); },
             .cursor = toolkit::MouseCursor::click,
             .child = toolkit::GestureDetector::make(
                 {.key = toolkit::makeKey("apps-new-" + NewAppDialog::kindName(kind)),
                  .onTap = widget().args.onTap,
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = toolkit::SizedBox::make(
                      {.width = AppsPane::kTileWidth,
                       .child = toolkit::Column::make(
                           {.mainAxisSize = toolkit::MainAxisSize::min,
                            .children = {
                                toolkit::SizedBox::make(
                                    {.height = AppsPane::kIconSize + 6,
                                     .child = toolkit::Align::make({.alignment = toolkit::Alignment::topCenter(),
                                                                    .child = rising(hovered_, outline)})}),
                                kitGap(0, 10),
                                toolkit::Text::make({.text = "New " + label + " app",
                                                     .style = {.color = hovered_ ? Talvo::accent() : Talvo::textMuted(),
                                                               .fontSize = 12.5},
                                                     .textAlign = toolkit::TextAlign::center,
                                                     .maxLines = 1})}})})})});
    }

private:
    bool hovered_ = false;
};

std::unique_ptr<toolkit::State<>> NewAppSlot::createState() const { return std::make_unique<NewAppSlotState>(); }

// ---- the pane -----------------------------------------------------------------------------------

/// Each tile and slot paints into a picture of its own: a scroll moves the pictures, and a hover or
/// a decoded icon paints one tile again, not its row.
WidgetPtr paintedAlone(const std::string& key, WidgetPtr item) {
    return toolkit::RepaintBoundary::make({.key = toolkit::makeKey(key), .child = std::move(item)});
}

class AppsPaneState final : public toolkit::State<AppsPane> {
public:
    void initState() override {
        listener_ = base::ListenerHandle(*widget().args.controller, [this] { setState(); });
    }
    void dispose() override {
        alive_.reset();
        listener_.reset();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        CorvaneController& controller = *widget().args.controller;
        // One snapshot of the list per build: the rows built later, as they scroll into view, read
        // the apps the pane was built with.
        auto apps = std::make_shared<const std::vector<RyxApp>>(controller.apps());
        auto top = std::make_shared<const WidgetPtr>(topOf(controller, *apps));
        return ScreenMark::mark(
            Screen::apps,
            toolkit::Container::make(
                {.key = toolkit::makeKey("apps"),
                 .color = Talvo::bg(),
                 .child = toolkit::LayoutBuilder::make(
                     {.builder = [this, apps, top](toolkit::BuildContext&,
                                                   const toolkit::BoxConstraints& constraints) -> WidgetPtr {
                         const int perRow = AppsPane::tilesPerRow(constraints.maxWidth - 2 * kSide);
                         const int items = static_cast<int>(apps->size() + std::size(kSlotKinds));
                         const int rows = (items + perRow - 1) / perRow;
                         // Only the rows on screen are built: a library of hundreds of apps costs
                         // what one screen of tiles costs.
                         return toolkit::ListView::builder(
                             {.key = toolkit::makeKey("apps-grid"),
                              .padding = toolkit::EdgeInsets::fromLTRB(kSide, 32, kSide, 40),
                              .itemCount = 1 + rows,
                              .itemBuilder = [this, apps, top, perRow, rows](toolkit::BuildContext&,
                                                                             int index) -> WidgetPtr {
                                  if (index == 0) return *top;
                                  return gridRow(*apps, index - 1, perRow, index == rows);
                              }});
                     }})}));
    }

private:
    static constexpr double kSide = 40; ///< the grid's padding left and right

    /// The header, the damaged-app notes and the gap before the grid.
    WidgetPtr topOf(CorvaneController& controller, const std::vector<RyxApp>& apps) {
        const std::string home = Desktop::current().home();
        toolkit::WidgetList column = {header(apps), kitGap(0, 24)};
        for (const std::string& folder : controller.library().broken()) {
            column.push_back(brokenBox(folder, home));
            column.push_back(kitGap(0, 10));
        }
        return toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                      .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                      .children = std::move(column)});
    }

    /// Row `row` of the grid: the apps' tiles, then the four new-app slots, `perRow` to a row.
    WidgetPtr gridRow(const std::vector<RyxApp>& apps, int row, int perRow, bool last) {
        const std::string home = Desktop::current().home();
        const RyxApp::Time now = RyxApp::now();
        toolkit::WidgetList line;
        const int count = static_cast<int>(apps.size() + std::size(kSlotKinds));
        for (int index = row * perRow; index < std::min(count, (row + 1) * perRow); ++index) {
            if (!line.empty()) line.push_back(kitGap(AppsPane::kGap));
            if (index < static_cast<int>(apps.size())) {
                const RyxApp& app = apps[static_cast<std::size_t>(index)];
                line.push_back(
                    paintedAlone("tile-" + app.id, AppIconTile::make({.app = app,
                                                                      .tooltip = AppsPane::tooltipOf(app, home, now),
                                                                      .home = home,
                                                                      .onTap = [this, app] {
                                                                          if (widget().args.onOpen)
                                                                              widget().args.onOpen(app);
                                                                      }})));
                continue;
            }
            const DeviceKind kind = kSlotKinds[static_cast<std::size_t>(index) - apps.size()];
            line.push_back(paintedAlone("slot-" + NewAppDialog::kindName(kind),
                                        NewAppSlot::make({.kind = kind, .onTap = [this, kind] { newApp(kind); }})));
        }
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 0, 0, last ? 0 : AppsPane::kRowGap),
             .child = toolkit::Row::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::start, .children = std::move(line)})});
    }

    WidgetPtr header(const std::vector<RyxApp>& apps) {
        WidgetPtr titles = toolkit::Column::make(
            {.mainAxisSize = toolkit::MainAxisSize::min,
             .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
             .children = {
                 toolkit::Text::make(
                     {.text = "Apps",
                      .style = {.color = Talvo::strong(), .fontSize = 24, .fontWeight = toolkit::FontWeight::w700}}),
                 kitGap(0, 4),
                 toolkit::Text::make({.key = toolkit::makeKey("apps-summary"),
                                      .text = AppsPane::headerLine(apps),
                                      .style = {.color = Talvo::textMuted(), .fontSize = 13}})}});
        WidgetPtr buttons = toolkit::Row::make(
            {.mainAxisSize = toolkit::MainAxisSize::min,
             .children = {toolkit::OutlinedButton::make({.key = toolkit::makeKey("apps-market"),
                                                         .onPressed =
                                                             [this] {
                                                                 if (widget().args.onMarketplace)
                                                                     widget().args.onMarketplace();
                                                             },
                                                         .label = "Marketplace",
                                                         .icon = talvoIcon("storefront_outlined", 16, Talvo::text())}),
                          kitGap(8),
                          toolkit::IconButton::make(
                              {.key = toolkit::makeKey("apps-open"),
                               .icon = talvoIcon("folder_open_outlined", 18, Talvo::text()),
                               .onPressed =
                                   [this] {
                                       if (widget().args.onOpenFolder) widget().args.onOpenFolder();
                                   },
                               .tooltip = "Open a folder or a file where it is… (" + ctrlKeys("⌘O") + ")"}),
                          kitGap(8),
                          toolkit::FilledButton::make({.key = toolkit::makeKey("apps-new"),
                                                       .onPressed = [this] { newApp(DeviceKind::phone); },
                                                       .label = "New app",
                                                       .icon = talvoIcon("add", 16, toolkit::Color(0xFFFFFFFF))})}});
        return toolkit::LayoutBuilder::make(
            {.builder = [titles, buttons](toolkit::BuildContext&,
                                          const toolkit::BoxConstraints& constraints) -> WidgetPtr {
                if (constraints.maxWidth >= 640) {
                    return toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::center,
                                               .children = {toolkit::Expanded::make({.child = titles}), buttons}});
                }
                return toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                              .children = {titles, kitGap(0, 12), buttons}});
            }});
    }

    WidgetPtr brokenBox(const std::string& folder, const std::string& home) {
        return toolkit::Container::make(
            {.key = toolkit::makeKey("apps-broken-" + folder),
             .padding = toolkit::EdgeInsets::symmetric(10, 12),
             .decoration = toolkit::BoxDecoration{.color = Talvo::danger().withOpacity(0.08),
                                                  .borderRadius = toolkit::BorderRadius::circular(6)},
             .child = toolkit::Text::make(
                 {.text = AppsPane::brokenNote(folder, home), .style = {.color = Talvo::danger(), .fontSize = 12.5}})});
    }

    /// The dialog for a new app of `kind`; its answer becomes an app of the library and opens.
    void newApp(DeviceKind kind) {
        std::weak_ptr<bool> alive = alive_;
        toolkit::showDialog<NewAppChoice>(
            context(),
            {.builder = [kind](toolkit::BuildContext&) { return NewAppDialog::make({.kind = kind}); },
             .settings = {.name = "new-app"}},
            [this, alive](std::optional<NewAppChoice> choice) {
                if (alive.expired() || !choice) return;
                base::spawn(create(std::move(*choice), alive), "new app");
            });
    }

    base::Task<void> create(NewAppChoice choice, std::weak_ptr<bool> alive) {
        CorvaneController* controller = widget().args.controller;
        std::function<void(const RyxApp&)> onOpen = widget().args.onOpen;
        std::function<void(const std::string&)> onMessage = widget().args.onMessage;
        const std::string name = choice.name;
        std::shared_ptr<AppSession> session;
        try {
            std::set<std::string> kinds{NewAppDialog::kindName(choice.device->kind)};
            session =
                co_await controller->createApp(name, std::move(choice.files), choice.device->name, std::move(kinds));
        } catch (const std::exception& failure) {
            // The library and the open app stay as they were; the user is told why.
            const std::string sentence = "Could not create " + name + ": " + failure.what();
            if (onMessage) {
                onMessage(sentence);
            } else if (!alive.expired()) {
                kitSnack(context(), "AppsPane", sentence);
            } else {
                base::log("AppsPane", sentence);
            }
            co_return;
        }
        if (session && onOpen) onOpen(session->app());
    }

    base::ListenerHandle listener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

AppsPane::~AppsPane() = default;

std::unique_ptr<toolkit::State<>> AppsPane::createState() const { return std::make_unique<AppsPaneState>(); }

DeviceKind AppsPane::kindOf(const RyxApp& app) { return deviceNamed(app.previewDevice).kind; }

std::string AppsPane::ago(RyxApp::Time then, RyxApp::Time now) {
    if (then > now) return "just now";
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - then).count();
    const auto hours = minutes / 60;
    const auto days = hours / 24;
    if (minutes < 1) return "just now";
    if (hours < 1) return std::to_string(minutes) + " min ago";
    if (days < 1) return std::to_string(hours) + " h ago";
    if (days == 1) return "yesterday";
    if (days < 30) return std::to_string(days) + " days ago";
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(then));
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

int AppsPane::tilesPerRow(double width) {
    return std::max(1, static_cast<int>(std::floor((width + kGap) / (kTileWidth + kGap))));
}

std::string AppsPane::where(const RyxApp& app, const std::string& home) {
    return shortened(app.only ? app.dir + "/" + *app.only : app.dir, home);
}

std::string AppsPane::headerLine(const std::vector<RyxApp>& apps) {
    if (apps.empty()) return "Make your first app — for a phone, a tablet, a watch or a desktop.";
    std::set<DeviceKind> kinds;
    for (const RyxApp& app : apps) kinds.insert(kindOf(app));
    std::string line = std::to_string(apps.size()) + (apps.size() == 1 ? " app" : " apps");
    if (kinds.size() >= 2) line += " across " + std::to_string(kinds.size()) + " kinds of device";
    return line;
}

std::string AppsPane::brokenNote(const std::string& folder, const std::string& home) {
    return "\"" + lastComponent(folder) + "\" could not be opened: its settings file (app.json) is damaged. " +
           "Its files are untouched, in " + shortened(folder, home) + ".";
}

std::string AppsPane::tooltipOf(const RyxApp& app, const std::string& home, RyxApp::Time now) {
    if (app.linked) return ago(app.lastOpenedAt, now) + " · " + where(app, home);
    return "Opened " + ago(app.lastOpenedAt, now);
}

} // namespace corvane
