#pragma once

// Screen marks: every main screen, pane, sheet and dialog of the IDE carries the stable key
// "screen-" followed by its name, so that tests and tools can find it.

#include "toolkit/widgets/widget_of.h"

#include <string_view>

namespace corvane {

enum class Screen {
    apps,
    market,
    accounts,
    ai,
    storeGuide,
    build,
    run,
    ship,
    history,
    appSettings,
    newApp,
    launch,
    tagPalette,
    replay,
    review,
    storeForms,
    storeKit,
    appPages,
    wentLive,
    updateBar,
    feedback,
    firstRun,
    terms,
    getPlayer,
    linkedPhones,
    pairing,
};

inline constexpr int kScreenCount = 26;

/// The screen's name ("apps", "storeGuide"…).
std::string_view screenName(Screen screen);

struct ScreenMarkArgs {
    Screen screen = Screen::apps;
    toolkit::WidgetPtr child;
};

/// Shows its child under the screen's key.
class ScreenMark final : public toolkit::StatelessWidgetOf<ScreenMark, ScreenMarkArgs> {
public:
    explicit ScreenMark(Args a);
    ~ScreenMark() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    /// A value key holding "screen-" and the screen's name.
    static toolkit::KeyPtr keyOf(Screen screen);
    static toolkit::WidgetPtr mark(Screen screen, toolkit::WidgetPtr child) {
        return make({.screen = screen, .child = std::move(child)});
    }
};

} // namespace corvane
