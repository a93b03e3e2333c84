#pragma once

// StoreKitSheet: the dialog in which the developer prepares what the stores show for the open app
// and sends it: the store icons and feature graphic, the listing texts per locale (this file's
// Listing tab, with its counters and drafts), the screenshots, the App Store information, the
// upload and the review submission. Everything it shows and writes lives in the `store` folder of
// the kit folder (the folder of the app's talvo.toml, else the app folder).

#include "corvane/services/store/listing_drafter.h"
#include "corvane/services/store/store_sources.h"
#include "corvane/ui/store/store_app_info_tab.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace talvo_core {
class StoreListing;
}

namespace corvane {

struct StoreKitSheetArgs {
    toolkit::KeyPtr key;
    std::string appFolder;
    std::string appName;
    std::string icon;                        ///< relative to the app folder; may be empty
    std::string entry;                       ///< the entry screen, relative to the app folder
    std::shared_ptr<ListingDrafter> drafter; ///< none while the on-device planner is not ready
    bool openForReview = false;
    DemoPasswordLoader loadPassword;
    DemoPasswordSaver savePassword;
    UploaderSource uploader;
    SubmitterSource submitter;
};

class StoreKitSheet final : public toolkit::StatefulWidgetOf<StoreKitSheet, StoreKitSheetArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StoreKitSheet() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Opens the sheet in a dialog 28 pixels from the window's edges, at most 900 by 860; `closed`
    /// runs when it closes.
    static void show(toolkit::BuildContext& context, StoreKitSheetArgs args, std::function<void()> closed = {});

    /// A locale the listing may add: two or three small letters, then perhaps "-" and two to four
    /// letters or digits, not yet in `listing`.
    static bool acceptsLocale(std::string_view locale, const talvo_core::StoreListing& listing);

    static std::string appStoreIcon(const std::string& kit);
    static std::string playIcon(const std::string& kit);
    static std::string featureGraphic(const std::string& kit);

    static constexpr const char* kTabs[] = {"Icons",    "Feature graphic",    "Listing",        "Screenshots",
                                            "App info", "Send to the stores", "Send for review"};
    static constexpr const char* kTabKeys[] = {"icons", "graphic", "listing", "shots", "app-info", "upload", "review"};
};

} // namespace corvane
