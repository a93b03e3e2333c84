#pragma once

// StoreGuidePane (screen `storeGuide`): the main window's stores section, "Get ready for the
// stores". It walks the developer through what the App Store and Google Play ask for before the
// first upload, as one track of steps per store over the controller's store guide: each step shows
// whether it is done, next, still to do or waiting on the store, what it needs and why, and offers
// the buttons to open the right page, mark it done, start a wait, set a reminder or register the
// app's bundle id with Apple. Dated store requirements that are coming up stand above the tracks.

#include "base/task.h"
#include "corvane/services/store/store_guide.h"
#include "corvane/services/store/store_sources.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <string>

namespace corvane {

struct StoreGuidePaneArgs {
    toolkit::KeyPtr key;
    StoreGuide* guide = nullptr;
    /// Whether to show the upload-key backup row (a keystore is kept and its copy not yet made).
    bool showBackup = false;
    std::function<base::Task<BundleRegistration>()> registerBundle;
    std::function<void()> openAccounts;
    /// Opens a web address; none: the desktop's browser.
    std::function<void(const std::string&)> openUrl;
};

class StoreGuidePane final : public toolkit::StatefulWidgetOf<StoreGuidePane, StoreGuidePaneArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StoreGuidePane() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Wider than this, the two tracks stand side by side.
    static constexpr double kSideBySide = 820;
    static constexpr const char* kCommunity = "https://discord.gg/talvoapps";
};

} // namespace corvane
