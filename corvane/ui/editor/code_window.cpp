/*
 * Lays out the tool strip, a hairline, the sidebar and the code area in a row, with a drag handle
 * stacked above it while a tool is open. The open tool and the widths come in through the args;
 * the state keeps only the hover flag and the last open content width. Taps and drags go out
 * through the args' callbacks, each tested before its call, and the sidebar moves only when a
 * later build brings changed args.
 */
#include "corvane/ui/editor/code_window.h"

#include "corvane/ui/kit/panel_strip.h"
#include "corvane/ui/kit/quarter_turn.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "toolkit/animation/animated_switcher.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

namespace corvane {

// The id does several jobs: it is compared with the open tool, finds its view in toolViews, goes
// to pickTool and forms the widget keys. The header fixes the count at five; a missing entry would
// leave null pointers, which toolButton turns into strings.
const CodeWindow::Tool CodeWindow::kTools[5] = {{"files", "Files", "folder_open"},
                                                {"tags", "Tags", "code"},
                                                {"launch", "Launch", "apps_outlined"},
                                                {"history", "History", "history"},
                                                {"ai", "AI", "auto_awesome_outlined"}};

namespace {

using toolkit::WidgetPtr;

// Shared by the panel's width, the sidebar's width and the handle's position, so that the three
// move in step.
constexpr toolkit::Duration kSlide = std::chrono::milliseconds(240);

class CodeWindowState final : public toolkit::State<CodeWindow> {
public:
    void initState() override { contentWidth_ = widget().args.sidebarWidth; }

    WidgetPtr build(toolkit::BuildContext&) override {
        const CodeWindowArgs& a = widget().args;
        // Not touched while closed: the sidebar shrinks to 0 but its content keeps the last open
        // width, so it is clipped rather than squeezed on the way. Closing from 300 leaves
        // contentWidth_ at 300.
        if (a.tool) contentWidth_ = a.sidebarWidth;
        // With animate off the duration is zero, so new widths apply at once instead of trailing
        // behind.
        const toolkit::ImplicitAnimation slide{.duration = a.animate ? kSlide : toolkit::Duration{0},
                                               .curve = toolkit::Curves::easeOutCubic};
        const double sidebar = a.tool ? a.sidebarWidth : 0;
        auto found = a.tool ? a.toolViews.find(*a.tool) : a.toolViews.end();
        // A closed sidebar, an id with no entry and an entry holding a null widget all give an
        // empty box; in the last two cases the sidebar still opens to its full width.
        WidgetPtr content =
            found == a.toolViews.end() || !found->second
                ? toolkit::SizedBox::make({})
                : toolkit::Padding::make(
                      {.padding = toolkit::EdgeInsets::only(0, *a.tool == "files" ? 4 : 0), .child = found->second});
        // The overflow box gives its child equal minimum and maximum widths, so the content is
        // laid out at contentWidth_ whatever the animated width is: at 100 of 280 the clip shows
        // its left 100. The subtree key changes with the tool id, which tells the switcher that
        // the child is a different one and not an update of the old.
        WidgetPtr sidebarBox = toolkit::AnimatedContainer::make(
            {.key = toolkit::makeKey("code-sidebar"),
             .decoration = toolkit::BoxDecoration{.border = a.tool ? std::optional<toolkit::Border>(toolkit::Border{
                                                                         .right = {Talvo::hairline(), 1}})
                                                                   : std::nullopt},
             .width = sidebar,
             .animation = slide,
             .child =
                 toolkit::ClipRect::make({.child = toolkit::OverflowBox::make(
                                              {.alignment = toolkit::Alignment::topLeft(),
                                               .minWidth = contentWidth_,
                                               .maxWidth = contentWidth_,
                                               .child = toolkit::AnimatedSwitcher::make(
                                                   {.duration = std::chrono::milliseconds(140),
                                                    .child = toolkit::KeyedSubtree::make(
                                                        toolkit::makeKey(a.tool.value_or("none")), content)})})})});
        WidgetList row = {
            strip(), toolkit::Container::make({.color = Talvo::hairline(), .width = 1}), sidebarBox,
            toolkit::Expanded::make({.child = toolkit::Padding::make(
                                         {.padding = toolkit::EdgeInsets::only(6, 6, 10, 0), .child = a.codeArea})})};
        WidgetPtr body = toolkit::Row::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(row)});
        // The row comes first so that the handle, added after it, lies on top where it overlaps
        // the sidebar and the code area.
        WidgetList layers = {body};
        if (a.tool) {
            // Centres the 14 wide handle on the sidebar's right edge: with a strip of 38, the
            // hairline of 1 and a sidebar of 280 the edge is at 319, and the handle covers 312 to
            // 326. A change to the row's widths must be made here too.
            layers.push_back(toolkit::AnimatedPositioned::make(
                {.left = CodeWindow::kStripWidth + 1 + a.sidebarWidth - 7,
                 .top = 0,
                 .bottom = 0,
                 .width = 14,
                 .animation = slide,
                 .child = toolkit::GestureDetector::make(
                     {.key = toolkit::makeKey("handle-sidebar"),
                      .onHorizontalDragStart = [this](const toolkit::DragStartDetails&) { resizing(true); },
                      .onHorizontalDragUpdate =
                          [this](const toolkit::DragUpdateDetails& d) {
                              // Hands on the change since the last move, not a width; nothing here
                              // adds the moves up or limits them.
                              if (widget().args.resizeSidebar) widget().args.resizeSidebar(d.delta.dx);
                          },
                      .onHorizontalDragEnd = [this](const toolkit::DragEndDetails&) { resizing(false); },
                      .onHorizontalDragCancel = [this] { resizing(false); },
                      .behavior = toolkit::HitTestBehavior::opaque,
                      .child = toolkit::MouseRegion::make(
                          {.cursor = toolkit::MouseCursor::resizeColumn, .child = toolkit::SizedBox::make({})})})}));
        }
        return toolkit::AnimatedContainer::make(
            {.key = toolkit::makeKey("panel-code"),
             .decoration = toolkit::BoxDecoration{.color = Talvo::glass(),
                                                  .border = toolkit::Border::all(Talvo::hairlineStrong()),
                                                  .borderRadius = toolkit::BorderRadius::circular(14)},
             .width = a.width,
             .animation = slide,
             .child = toolkit::ClipRRect::make(
                 {.borderRadius = toolkit::BorderRadius::circular(14),
                  .child = toolkit::Stack::make({.fit = toolkit::StackFit::expand, .children = std::move(layers)})})});
    }

private:
    using WidgetList = toolkit::WidgetList;

    // Both the end and the cancel of a drag come here with false, so a drag broken off does not
    // leave the receiver in its resizing state.
    void resizing(bool on) {
        if (widget().args.setResizing) widget().args.setResizing(on);
    }

    WidgetPtr toolButton(const CodeWindow::Tool& tool) {
        const CodeWindowArgs& a = widget().args;
        const bool open = a.tool == tool.id;
        const toolkit::Color ink = open ? Talvo::accentSoft() : Talvo::textMuted();
        const std::string id = tool.id;
        WidgetPtr label = QuarterTurn::make(
            {.child = toolkit::Text::make({.key = toolkit::makeKey(std::string("tool-label-") + tool.id),
                                           .text = tool.label,
                                           .style = {.color = open ? Talvo::text() : Talvo::textMuted(),
                                                     .fontSize = 11,
                                                     .fontWeight = toolkit::FontWeight::w600,
                                                     .letterSpacing = 1.2,
                                                     .height = 1}})});
        WidgetPtr button = toolkit::GestureDetector::make(
            {.key = toolkit::makeKey(std::string("tool-") + tool.id),
             .onTap =
                 [this, id] {
                     // Sent for the open tool as well, so closing it on a second tap is the
                     // receiver's decision. widget() is read at the tap, which finds the callback
                     // of the latest build.
                     if (widget().args.pickTool) widget().args.pickTool(id);
                 },
             .behavior = toolkit::HitTestBehavior::opaque,
             .child = toolkit::Container::make(
                 {.padding = toolkit::EdgeInsets::symmetric(8, 0),
                  .decoration =
                      toolkit::BoxDecoration{.color = open ? Talvo::accent().withAlpha(46) : toolkit::Color(0),
                                             .borderRadius = toolkit::BorderRadius::circular(6)},
                  .width = 32,
                  .child = toolkit::Column::make(
                      {.mainAxisSize = toolkit::MainAxisSize::min,
                       .children = {talvoIcon(tool.icon, 16, ink), toolkit::SizedBox::make({.height = 6}), label}})})});
        return toolkit::Tooltip::make({.message = std::string(open ? "Hide " : "Show ") + tool.label,
                                       .waitDuration = std::chrono::milliseconds(600),
                                       .child = button});
    }

    WidgetPtr strip() {
        const CodeWindowArgs& a = widget().args;
        WidgetList buttons = {toolkit::SizedBox::make({.height = 8})};
        for (const CodeWindow::Tool& tool : CodeWindow::kTools) {
            // The list starts with the top spacer, so its size is 1 before the first button and no
            // gap goes in; before the second it is 2.
            if (buttons.size() > 1) buttons.push_back(toolkit::SizedBox::make({.height = 6}));
            buttons.push_back(toolButton(tool));
        }
        // Takes the height left below the buttons. The hint ignores the pointer so that a tap on
        // it reaches the strip's own detector and toggles the sidebar.
        buttons.push_back(toolkit::Expanded::make(
            {.child = toolkit::Center::make({.child = toolkit::IgnorePointer::make(
                                                 {.child = FoldHint::make({.key = toolkit::makeKey("fold-hint-code"),
                                                                           .pointsLeft = a.tool.has_value(),
                                                                           .hovered = hovered_})})})}));
        return toolkit::MouseRegion::make(
            {.onEnter = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = true; }); },
             .onExit = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = false; }); },
             .child = toolkit::GestureDetector::make(
                 {.key = toolkit::makeKey("code-strip"),
                  .onTap =
                      [this] {
                          if (widget().args.toggleSidebar) widget().args.toggleSidebar();
                      },
                  .behavior = toolkit::HitTestBehavior::opaque,
                  .child = toolkit::SizedBox::make(
                      {.width = CodeWindow::kStripWidth,
                       .child = toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::center,
                                                       .children = std::move(buttons)})})})});
    }

    double contentWidth_ = 280;
    bool hovered_ = false;
};

} // namespace

CodeWindow::~CodeWindow() = default;

std::unique_ptr<toolkit::State<>> CodeWindow::createState() const { return std::make_unique<CodeWindowState>(); }

} // namespace corvane
