#pragma once

// RyxUrlPreview: what a develop URL serves, fetched with the preview's headers and asked for again
// every reload interval, rendered with `RyxPreview` on the chosen device. While it lives, the
// engine's base address is the URL's folder, so the previewed app's relative links and fetches go
// to the same server. Its owner hears of each new outcome (markup, error and the checker's report
// of the markup), and only when the markup or the error changed.
//
// UI thread only.

#include "corvane/ui/preview/devices.h"

#include "base/task.h"
#include "talvo_core/src/checker/ryx_report.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace base {
class HttpHeaders;
}

namespace corvane {

/// What a develop-URL preview tells its owner.
struct UrlPreviewStatus {
    std::optional<std::string> body;             ///< the markup shown
    std::optional<std::string> error;            ///< the latest failure
    std::optional<talvo_core::RyxReport> report; ///< the checker's findings of `body`; none without one
    bool loading = false;                        ///< only before the first outcome
};

struct RyxUrlPreviewArgs {
    toolkit::KeyPtr key;
    std::string url;
    DeviceSpec device;
    std::chrono::milliseconds reloadInterval{1500};
    std::function<void(const UrlPreviewStatus&)> onStatus;
    /// The URL viewer's preview: its base address is held as a viewer's, so that no other
    /// preview's saved settings keep it once the viewer is gone.
    bool viewer = false;
};

class RyxUrlPreview final : public toolkit::StatefulWidgetOf<RyxUrlPreview, RyxUrlPreviewArgs> {
public:
    static inline constexpr std::string_view kAccept = "text/ryx, text/html;q=0.9, */*;q=0.5";
    static inline constexpr std::string_view kClient = "talvo-preview";
    static inline constexpr std::chrono::seconds kFetchLimit{10};

    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxUrlPreview() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The base address of a URL: its folder, without query or fragment, ending in "/". A last
    /// path segment with a "." is a file name and is cut off.
    static std::string baseFor(std::string_view url);
    /// The request headers for `device`, in the order they are sent.
    static base::HttpHeaders headersFor(const DeviceSpec& device);
    /// An error's text, cut to 160 characters and "…".
    static std::string shortError(std::string_view error);
};

} // namespace corvane
