/*
 * Turns a screen into its name and its key, and wraps content in a box that carries the key.
 * `build` takes the key from `keyOf`, so a lookup made with `keyOf` uses the same text as the box.
 */
#include "corvane/ui/kit/screen_mark.h"

#include <array>
#include <string>

namespace corvane {

namespace {

// Indexed by the enum's value, so the order must be that of `Screen`: `storeGuide` is 4 and finds
// the fifth name. A name left out at the end would still compile and leave an empty one.
constexpr std::array<std::string_view, kScreenCount> kNames = {
    "apps",     "market",     "accounts",    "ai",           "storeGuide", "build",      "run",
    "ship",     "history",    "appSettings", "newApp",       "launch",     "tagPalette", "replay",
    "review",   "storeForms", "storeKit",    "appPages",     "wentLive",   "updateBar",  "feedback",
    "firstRun", "terms",      "getPlayer",   "linkedPhones", "pairing",
};

// The mark is the key of a box around the content: the content keeps its own key, if any.
class MarkedBox final : public toolkit::StatelessWidget {
public:
    MarkedBox(toolkit::KeyPtr key, toolkit::WidgetPtr child)
        : StatelessWidget(std::move(key)), child_(std::move(child)) {}
    toolkit::WidgetPtr build(toolkit::BuildContext&) const override { return child_; }

private:
    toolkit::WidgetPtr child_;
};

} // namespace

std::string_view screenName(Screen screen) { return kNames[static_cast<std::size_t>(screen)]; }

ScreenMark::ScreenMark(Args a) : StatelessWidgetOf(std::move(a)) {}

ScreenMark::~ScreenMark() = default;

toolkit::KeyPtr ScreenMark::keyOf(Screen screen) {
    return toolkit::makeKey("screen-" + std::string(screenName(screen)));
}

toolkit::WidgetPtr ScreenMark::build(toolkit::BuildContext&) const {
    return std::make_shared<const MarkedBox>(keyOf(args.screen), args.child);
}

} // namespace corvane
