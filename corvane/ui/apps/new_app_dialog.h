#pragma once

// The new-app dialog: a name, the kind of device the app is for and the template it starts from.
// Its answer (`NewAppChoice`) names the app, holds its one starting file and the first device of
// the chosen kind; the apps pane turns it into a new app of the library.

#include "corvane/ui/preview/devices.h"
#include "toolkit/widgets/widget_of.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

/// The starting templates, in the order the dialog shows them.
enum class NewAppTemplate { sample, blank };

struct NewAppChoice {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files; ///< relative path, text
    const DeviceSpec* device = nullptr;
    bool operator==(const NewAppChoice&) const = default;
};

struct NewAppDialogArgs {
    toolkit::KeyPtr key;
    DeviceKind kind = DeviceKind::phone; ///< preselected
};

class NewAppDialog final : public toolkit::StatefulWidgetOf<NewAppDialog, NewAppDialogArgs> {
public:
    static constexpr double kWidth = 520;
    static constexpr const char* kDefaultName = "My app";
    /// The name the sample app is branded with.
    static constexpr const char* kSampleName = "petBlue";

    using StatefulWidgetOf::StatefulWidgetOf;
    ~NewAppDialog() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The markup of a template: the entry file of a new app is exactly this text.
    static std::string_view templateText(NewAppTemplate chosen);
    /// The first device of `kind` in the device table.
    static const DeviceSpec& firstDeviceOf(DeviceKind kind);
    /// The name a blank field gives, which the field's hint shows: the sample's own brand for the
    /// sample app, so that its name and its texts agree; "My app" for a blank screen.
    static std::string_view defaultName(NewAppTemplate chosen);
    /// The answer for the field's text, the chosen kind and template: the trimmed name (the
    /// template's default name when blank), "home.ryx" holding the template, the kind's first
    /// device.
    static NewAppChoice create(std::string_view name, DeviceKind kind, NewAppTemplate chosen);
    /// "phone", "tablet", "watch", "desktop".
    static std::string kindName(DeviceKind kind);
};

} // namespace corvane
