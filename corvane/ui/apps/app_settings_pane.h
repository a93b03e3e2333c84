#pragma once

// AppSettingsPane: the open app's Settings section (screen `appSettings`): its name, bundle id,
// the kinds of device it runs on, the three addresses a shipped player loads it from and its
// encryption answer; how the stores will package it (from talvo.toml, or from the record); where
// it lives on disk; Duplicate and Delete (for a linked folder: Remove from Corvane). Every change
// goes through `AppSession::updateApp`; a commit writes only the field that committed, onto the
// session's record as it is then. A save, delete or duplicate that fails says so in one sentence
// and leaves the record and the library as they were.

#include "corvane/services/projects/ryx_app.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {
class TalvoToml;
}

namespace corvane {

class AppSession;
class CorvaneController;

struct AppSettingsPaneArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    std::shared_ptr<AppSession> session;
    std::function<void()> onDeleted;    ///< the shell shows the apps
    std::function<void()> onDuplicated; ///< the shell shows the copy in Build
    /// One sentence for the user (the shell's snack bar); none: logged.
    std::function<void(const std::string&)> onMessage;
};

/// The five text fields of the pane.
enum class SettingsField { name, bundleId, develop, staging, release };

class AppSettingsPane final : public toolkit::StatefulWidgetOf<AppSettingsPane, AppSettingsPaneArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~AppSettingsPane() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// `current` with the field's trimmed text; a blank name keeps the current name.
    static RyxApp committed(const RyxApp& current, SettingsField field, std::string_view text);
    /// `current` with `kind` turned on or off; none when that would leave no kind.
    static std::optional<RyxApp> toggled(const RyxApp& current, const std::string& kind, bool on);
    /// Why the stores would refuse `text` (trimmed) as a bundle id; none for an empty or good id.
    static std::optional<std::string> bundleIdProblem(std::string_view text);
    /// The packaging card's first line for the app under `toml`.
    static std::string packagingLine(const RyxApp& app, const talvo_core::TalvoToml& toml);
    /// Whether `toml` names a bundle id (the card is in the accent colour, else the warning colour).
    static bool packagingReady(const talvo_core::TalvoToml& toml);
};

} // namespace corvane
