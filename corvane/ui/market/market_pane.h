#pragma once

// MarketPane (screen `market`): the family's marketplace, a RYX page served by the family's web
// service and rendered by the engine inside the pane. While shown, the pane points the engine's
// base address at the service's "/app/", sends "macos" as the device platform, keeps a last good
// copy of each page (shown with an offline badge when the service cannot be reached) and lends
// the page one host action, "install", with which a listing hands over a package download; the
// package becomes a new app in the library, opened in Build. When the pane goes, the engine gets
// back the four settings it had before.

#include "corvane/services/projects/ryx_app.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class CorvaneController;

struct MarketPaneArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    std::function<void(const RyxApp&)> onOpen; ///< the shell opens the new app in Build
    /// The family's web service; none: the program's.
    std::string site;
    /// The last-good-copy folder; none: "market-cache" in the application-support folder.
    std::string cacheFolder;
};

class MarketPane final : public toolkit::StatefulWidgetOf<MarketPane, MarketPaneArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~MarketPane() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Whether `link` may be downloaded as a package: an https address with a host and no ".."
    /// segment (http only to 127.0.0.1, for tests).
    static bool isPackageLink(std::string_view link);
    /// Whether a request to `link` may carry the device id: only to the service's own host.
    static bool sameHost(std::string_view link, std::string_view site);
};

} // namespace corvane
