#pragma once

// RyxLoadError: what a page shows when the navigation could not load or build it: a cloud-off
// icon, "Couldn't load this page." and a "Try again" button that runs the retry. Making one
// records a "network" warning and a log line naming the address and the failure.
//
// UI thread only.

#include "base/hook.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <string>

namespace talvoapps {

struct RyxLoadErrorArgs {
    toolkit::KeyPtr key;
    std::string url;
    std::string error;
    std::function<void()> onRetry;
};

class RyxLoadError final : public toolkit::StatelessWidgetOf<RyxLoadError, RyxLoadErrorArgs> {
public:
    explicit RyxLoadError(Args args);
    ~RyxLoadError() override;
    static toolkit::WidgetPtr make(Args args) { return std::make_shared<const RyxLoadError>(std::move(args)); }

    /// The cloud-off icon at a size and colour (the icon font fills it in; none draws nothing).
    static base::Hook<toolkit::WidgetPtr(double size, toolkit::Color color)>& icon();

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

} // namespace talvoapps
