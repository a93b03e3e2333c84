#pragma once

// LaunchPanel: the Launch tool beside the preview (screen `launch`), where the open app gets its
// icon and its opening: a splash picture that fills the screen while it opens and a Lottie
// animation over it. A chosen file is copied into the app's `.corvane/brand/` folder under a
// name of its own (never over another) and the record keeps the copy's path; Remove clears the
// field and leaves the copy. Two mock-ups show the result: a home screen with the icon and a
// small phone with what the opening starts with. "Play the opening" plays it in the preview.
// Rebuilt from the record whenever the session notifies; a copy or save that fails says why.

#include "base/task.h"
#include "corvane/services/projects/ryx_app.h"
#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class AppLibrary;

struct LaunchPanelArgs {
    toolkit::KeyPtr key;
    RyxApp app;
    AppLibrary* library = nullptr;
    /// Saves the changed record (the session's `updateApp`).
    std::function<base::Task<void>(RyxApp)> update;
    /// Plays the opening in the preview.
    std::function<void()> play;
    /// The file dialog with one filter (extensions, label); none: the platform's.
    std::function<base::Task<std::optional<std::string>>(std::vector<std::string>, std::string)> chooseFile;
    /// Milliseconds since 1970 now; none: the system clock.
    std::function<std::int64_t()> nowMs;
    /// One sentence for the user; none: logged.
    std::function<void(const std::string&)> onMessage;
};

class LaunchPanel final : public toolkit::StatefulWidgetOf<LaunchPanel, LaunchPanelArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~LaunchPanel() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// ".corvane/brand/" + kind + "-" + milliseconds + the chosen file's extension in lower case;
    /// when that file is there, the next free number.
    static std::string brandPath(const RyxApp& app, const std::string& kind, std::int64_t ms,
                                 const std::string& chosen);
    /// The explainer beside the opening phone.
    static std::string explainer(const RyxApp& app);
};

} // namespace corvane
