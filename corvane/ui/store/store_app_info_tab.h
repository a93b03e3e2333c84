#pragma once

// StoreAppInfoTab: the store kit's "App info" tab. It edits the App Store information of
// `store/app.json` and the App Review contact (kept in `store/private.json` when the app has one),
// writing both files at every change, with the store's problems under the fields. The demo account
// password never reaches the app's folder: it goes to the secret store through the saver it is
// given, once typing pauses or the field is left, and the files only name the variable
// TALVO_DEMO_PASSWORD under which the uploader supplies it.

#include "base/task.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

/// The kept demo password, or none.
using DemoPasswordLoader = std::function<base::Task<std::optional<std::string>>()>;
/// Keeps the demo password; an empty text deletes it.
using DemoPasswordSaver = std::function<base::Task<void>(std::string)>;

struct StoreAppInfoTabArgs {
    toolkit::KeyPtr key;
    std::string kit; ///< the kit folder, whose `store` folder holds the files
    DemoPasswordLoader loadPassword;
    DemoPasswordSaver savePassword;
};

class StoreAppInfoTab final : public toolkit::StatefulWidgetOf<StoreAppInfoTab, StoreAppInfoTabArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StoreAppInfoTab() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// How long typing in the password field pauses before the password is kept.
    static constexpr std::chrono::milliseconds kPasswordPause{400};
    /// The variable the store files name for the demo password.
    static constexpr const char* kPasswordVariable = "TALVO_DEMO_PASSWORD";
};

} // namespace corvane
