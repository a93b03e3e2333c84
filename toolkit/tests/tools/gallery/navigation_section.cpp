/*
 * Shows tab bars, navigation bars, navigation rails, steppers and a hero transition, each under a
 * caption and mostly inside fixed-size panels. The bars, rails and steppers are controlled from
 * one state object: a tap stores an index through setState(), and the next build passes it back,
 * so the variants that share an index move together. The tabs keep their position in a controller
 * of their own, and the hero example runs in a nested Navigator, which keeps its routes inside its
 * panel.
 */
#include "toolkit/controls/hero.h"
#include "toolkit/controls/navigation_bar.h"
#include "toolkit/controls/navigation_rail.h"
#include "toolkit/controls/stepper.h"
#include "toolkit/controls/tab_bar.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/tests/tools/gallery/sections.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

namespace toolkit::gallery {

namespace {

/// A glyph standing in for an icon (the gallery registers no icon font).
WidgetPtr glyph(const char* text) { return Text::make({.text = text, .maxLines = 1}); }

// Builds the heading used by titled(). The label style is copied before its colour is replaced, so
// the theme itself is not changed.
WidgetPtr caption(BuildContext& context, const std::string& text) {
    TextStyle style = Theme::of(context).textTheme.labelLarge;
    style.color = Theme::of(context).colorScheme.onSurfaceVariant;
    return Padding::make(
        {.padding = EdgeInsets::only(0, 8, 0, 6), .child = Text::make({.text = text, .style = style})});
}

// Gives an example a framed area of fixed size. Bars, rails and the nested Navigator adapt to the
// space they get, and inside the scrolling page the height would otherwise have no limit. The clip
// keeps their content within the rounded corners.
WidgetPtr panel(BuildContext& context, double width, double height, WidgetPtr child) {
    const ColorScheme& s = Theme::of(context).colorScheme;
    return Container::make({
        .decoration = BoxDecoration{.color = s.surfaceContainerLow,
                                    .border = Border::all(s.outlineVariant),
                                    .borderRadius = BorderRadius::circular(12)},
        .width = width,
        .height = height,
        .clipBehavior = Clip::antiAlias,
        .child = child,
    });
}

// Keeps a caption and its example together, so the Wrap in build() moves them to the next line as
// one block.
WidgetPtr titled(BuildContext& context, const std::string& title, WidgetPtr child) {
    return Column::make({
        .mainAxisSize = MainAxisSize::min,
        .crossAxisAlignment = CrossAxisAlignment::start,
        .children = {caption(context, title), child},
    });
}

// The destinations shared by the bars and rails, built afresh on each call. Their positions are
// the values held in barIndex_ and railIndex_: Home is 0, Mail 1, Starred 2 and Settings 3.
// Reordering them changes what the initial indexes select.
std::vector<NavigationDestination> destinations() {
    return {
        {.icon = glyph("⌂"), .label = "Home"},
        {.icon = glyph("✉"), .label = "Mail", .badge = "12"},
        {.icon = glyph("★"), .label = "Starred", .badge = ""},
        {.icon = glyph("⚙"), .label = "Settings", .enabled = false},
    };
}

// Used on both routes of the hero example with the same tag, by which the two squares are matched
// as one object. Just the size differs, 40 at home and 120 on the pushed route, so the flight
// shows growth as well as movement.
WidgetPtr heroThumbnail(double size, Color color) {
    return Hero::make({
        .tag = "gallery photo",
        .child = Container::make({
            .decoration = BoxDecoration{.color = color, .borderRadius = BorderRadius::circular(8)},
            .width = size,
            .height = size,
        }),
    });
}

// Carries no settings; the indexes live in the state object so that they survive rebuilds.
class NavigationSection final : public StatefulWidget {
public:
    NavigationSection() : StatefulWidget(nullptr) {}
    std::unique_ptr<State<>> createState() const override;
};

// Holds the selected indexes and the hero controller. The build methods read them, and the
// callbacks change the indexes inside setState().
class NavigationSectionState final : public State<NavigationSection> {
public:
    WidgetPtr build(BuildContext& context) override {
        // The examples' own text (pages, step contents) reads in the theme's body style.
        return DefaultTextStyle::make({
            .style = Theme::of(context).textTheme.bodyMedium,
            .child = Wrap::make({
                .spacing = 24,
                .runSpacing = 16,
                .children = {tabs(context), bars(context), rails(context), steppers(context), hero(context)},
            }),
        });
    }

private:
    // Shows three tab bars. Each is wrapped in its own DefaultTabController, so choosing a tab in
    // one leaves the others alone, and no tab index has to be kept in this state. The `length`
    // given to a controller has to equal the number of tabs below it.
    WidgetPtr tabs(BuildContext& context) {
        // Content for a tab page. It is centred because the tab view gives the page more room than
        // the text needs.
        auto page = [](const char* text) { return Center::make({.child = Text::make({.text = text})}); };
        // The controller sits above both the bar and the view, which is how a tap on a tab and a
        // swipe of the view stay in step. Expanded gives the view what the bar leaves of the
        // panel's 130; without it the view would have no bounded height in the column.
        WidgetPtr
            fixed =
                DefaultTabController::make(
                    {
                        .length = 3,
                        .child =
                            Column::make(
                                {.children =
                                     {
                                         TabBar::make(
                                             {.tabs = {{.text = "Flights"}, {.text = "Trips"}, {.text = "Explore"}}}),
                                         Expanded::make({.child =
                                                             TabBarView::make(
                                                                 {.children = {page("Flights"), page("Trips"), page("Explore")}})}),
                                     }}),
                    });
        // No view here, just the bar. Index 1 starts it on Mail, so the selection is not merely
        // the default first tab, and the last tab is disabled.
        WidgetPtr icons = DefaultTabController::make({
            .length = 3,
            .initialIndex = 1,
            .child = TabBar::make({.tabs = {{.text = "Home", .icon = glyph("⌂")},
                                            {.text = "Mail", .icon = glyph("✉")},
                                            {.text = "Locked", .icon = glyph("⚿"), .enabled = false}}}),
        });
        // Eight tabs are more than fit in 420, which is the case for scrolling. Index 2 starts on
        // Wednesday. The pill and its label take the paired container colours of the scheme, so
        // the text keeps its contrast on the pill.
        WidgetPtr scrollable = DefaultTabController::make({
            .length = 8,
            .initialIndex = 2,
            .child = TabBar::make({
                .tabs = {{.text = "Monday"},
                         {.text = "Tuesday"},
                         {.text = "Wednesday"},
                         {.text = "Thursday"},
                         {.text = "Friday"},
                         {.text = "Saturday"},
                         {.text = "Sunday"},
                         {.text = "Holidays"}},
                .isScrollable = true,
                .indicator = TabIndicatorStyle::pill,
                .indicatorColor = Theme::of(context).colorScheme.secondaryContainer,
                .labelColor = Theme::of(context).colorScheme.onSecondaryContainer,
            }),
        });
        // The panel heights follow the contents: 130 holds a bar and its view, 74 a bar with icons
        // above the text, 48 a bar with text alone.
        return titled(context, "Tab bars: fixed with a view, icons and a disabled tab, scrollable with a pill",
                      Column::make({
                          .mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::start,
                          .children = {panel(context, 420, 130, fixed), SizedBox::make({.height = 8}),
                                       panel(context, 420, 74, icons), SizedBox::make({.height = 8}),
                                       panel(context, 420, 48, scrollable)},
                      }));
    }

    // Shows the same bar twice with different label behaviour. Both read and write barIndex_, so a
    // tap on one selects the same destination in the other and the two can be compared in the same
    // state.
    WidgetPtr bars(BuildContext& context) {
        // An empty `labels` leaves the behaviour to the bar's own default, which the caption
        // describes as showing all labels. The inner callback captures `this` and not the local
        // lambda, since it runs long after bars() has returned.
        auto bar = [this](std::optional<NavigationDestinationLabelBehavior> labels) {
            return NavigationBar::make({
                .destinations = destinations(),
                .selectedIndex = barIndex_,
                .onDestinationSelected = [this](int i) { setState([&] { barIndex_ = i; }); },
                .labelBehavior = labels,
            });
        };
        return titled(
            context, "Navigation bars: all labels, the selected label only",
            Column::make({
                .mainAxisSize = MainAxisSize::min,
                .children = {panel(context, 420, 80, bar(std::nullopt)), SizedBox::make({.height = 8}),
                             panel(context, 420, 80, bar(NavigationDestinationLabelBehavior::onlyShowSelected))},
            }));
    }

    // Shows three rails that share railIndex_, so a tap on one moves the selection in the others.
    WidgetPtr rails(BuildContext& context) {
        const ColorScheme& s = Theme::of(context).colorScheme;
        // Built once and placed in the three rails. A widget is a description, so the same one may
        // appear in several places of the tree.
        WidgetPtr leading = Container::make({
            .alignment = Alignment::center(),
            .decoration = BoxDecoration{.color = s.tertiaryContainer, .borderRadius = BorderRadius::circular(16)},
            .width = 56,
            .height = 56,
            .child = Text::make({.text = "+", .style = TextStyle{.color = s.onTertiaryContainer, .fontSize = 24}}),
        });
        // Captures by reference, which is fine as it is called just within rails(); the callback
        // it creates outlives the method and so captures `this` alone. The alignment runs from -1
        // for the top through 0 for the middle. The extended rail gets no trailing glyph.
        auto rail = [&](bool extended, NavigationRailLabelType labels, double alignment) {
            return NavigationRail::make({
                .destinations = destinations(),
                .selectedIndex = railIndex_,
                .onDestinationSelected = [this](int i) { setState([&] { railIndex_ = i; }); },
                .extended = extended,
                .labelType = labels,
                .groupAlignment = alignment,
                .leading = leading,
                .trailing = extended ? nullptr : glyph("⋯"),
            });
        };
        // The extended rail has room for labels beside the icons, so it is 256 wide instead of 80
        // and takes label type none, as labels below the icons would repeat them. Together the row
        // is 80 + 8 + 80 + 8 + 256 = 432 wide.
        return titled(context, "Navigation rails: labels, selected label, extended",
                      Row::make({
                          .mainAxisSize = MainAxisSize::min,
                          .children = {panel(context, 80, 380, rail(false, NavigationRailLabelType::all, -1)),
                                       SizedBox::make({.width = 8}),
                                       panel(context, 80, 380, rail(false, NavigationRailLabelType::selected, 0)),
                                       SizedBox::make({.width = 8}),
                                       panel(context, 256, 380, rail(true, NavigationRailLabelType::none, -1))},
                      }));
    }

    // Shows the same five steps as a vertical and a horizontal stepper. Both follow step_, so
    // continuing in one advances the other. The states given to the steps are fixed examples and
    // do not change as step_ moves.
    WidgetPtr steppers(BuildContext& context) {
        auto body = [](const char* text) { return Text::make({.text = text}); };
        auto stepper = [&](StepperType type, double width) {
            // Index of the last of the five steps. It has to change when a step is added or
            // removed, since it decides where Continue stops.
            const int last = 4;
            // The Continue and Cancel callbacks are null at the ends, so step_ stays within 0 to
            // 4: at 4 there is no Continue and at 0 no Cancel. The explicit std::function gives
            // both branches of the conditional a common type, which a lambda and nullptr do not
            // have. A tap sets the index directly.
            return SizedBox::make({
                .width = width,
                .child = Stepper::make({
                    .steps = {{.title = "Account",
                               .content = body("Sign in or create an account."),
                               .state = StepState::complete},
                              {.title = "Address",
                               .subtitle = "Where we deliver",
                               .content = body("Street, town, code."),
                               .state = StepState::editing},
                              {.title = "Payment", .content = body("The card is refused."), .state = StepState::error},
                              {.title = "Gift", .content = body("Not offered here."), .state = StepState::disabled},
                              {.title = "Review", .content = body("Check and order.")}},
                    .currentStep = step_,
                    .type = type,
                    .onStepTapped = [this](int i) { setState([&] { step_ = i; }); },
                    .onStepContinue =
                        step_ < last ? std::function<void()>([this] { setState([&] { ++step_; }); }) : nullptr,
                    .onStepCancel = step_ > 0 ? std::function<void()>([this] { setState([&] { --step_; }); }) : nullptr,
                }),
            });
        };
        return titled(context, "Steppers: vertical and horizontal, complete, editing, error, disabled, indexed",
                      Row::make({
                          .mainAxisSize = MainAxisSize::min,
                          .crossAxisAlignment = CrossAxisAlignment::start,
                          .children = {stepper(StepperType::vertical, 300), SizedBox::make({.width = 16}),
                                       stepper(StepperType::horizontal, 620)},
                      }));
    }

    // Runs a small Navigator inside a panel. Tapping the 40-wide square pushes a route with the
    // 120-wide one in the opposite corner, and tapping that pops back, so the square flies from
    // top left to bottom right and returns.
    WidgetPtr hero(BuildContext& context) {
        // Copied into the closures below, because they run after this method has returned.
        const Color color = Theme::of(context).colorScheme.primary;
        // The Builder supplies a context below the nested Navigator. Looking up from hero()'s own
        // context would skip it and find the page's Navigator, and the route would then cover the
        // whole gallery.
        WidgetPtr home = Builder::make({.builder = [color](BuildContext& ctx) -> WidgetPtr {
            return Align::make({
                .alignment = Alignment::topLeft(),
                .child = Padding::make({
                    .padding = EdgeInsets::all(12),
                    .child = GestureDetector::make({
                        .onTap =
                            [&ctx, color] {
                                NavigatorState* nav = Navigator::of(ctx);
                                if (!nav) return;
                                // The pushed page has its own context, which lies under the same
                                // nested Navigator, so the pop in its tap handler removes this
                                // route and not one of the page's.
                                nav->push(PageRoute::make({.builder = [color](BuildContext& page) -> WidgetPtr {
                                    return GestureDetector::make({
                                        .onTap =
                                            [&page] {
                                                if (NavigatorState* n = Navigator::of(page)) n->pop();
                                            },
                                        .child =
                                            Align::make({.alignment = Alignment::bottomRight(),
                                                         .child = Padding::make({.padding = EdgeInsets::all(12),
                                                                                 .child = heroThumbnail(120, color)})}),
                                    });
                                }}));
                            },
                        .child = heroThumbnail(40, color),
                    }),
                }),
            });
        }});
        // The controller must be registered as an observer of this very Navigator: that is how it
        // learns of the push and pop that start the flights.
        return titled(context, "Hero: tap the square to fly it to a new route, tap again to fly back",
                      panel(context, 300, 200, Navigator::make({.observers = {heroes_}, .home = home})));
    }

    // Kept in the state so that rebuilds, which the bars, rails and steppers also cause, pass the
    // same controller to the Navigator and do not replace it in the middle of a flight.
    std::shared_ptr<HeroController> heroes_ = std::make_shared<HeroController>();
    // Starts on Home. It is separate from railIndex_, so bars and rails do not affect each other.
    int barIndex_ = 0;
    // Starts on Mail, the destination with a numbered badge.
    int railIndex_ = 1;
    // Starts on Address, the step marked as being edited; from 1 both Continue and Cancel are
    // available.
    int step_ = 1;
};

std::unique_ptr<State<>> NavigationSection::createState() const { return std::make_unique<NavigationSectionState>(); }

} // namespace

WidgetPtr navigationSection() { return std::make_shared<NavigationSection>(); }

} // namespace toolkit::gallery
