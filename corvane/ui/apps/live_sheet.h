#pragma once

// LiveSheet: the dialog that celebrates an app going live in a store: a share card with the app's
// icon and name, the store page's address to open or copy, the card saved as a picture into the
// project's `store` folder, and the community chat.

#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace corvane {

struct LiveSheetArgs {
    toolkit::KeyPtr key;
    std::string appName = "Your app";
    std::string storeName;                 ///< "App Store" or "Google Play"
    std::string storeUrl;                  ///< the app's store page
    std::optional<std::string> iconPath;   ///< the app's icon file
    std::optional<std::string> cardFolder; ///< where the share card is saved; none: no saving
};

class LiveSheet final : public toolkit::StatefulWidgetOf<LiveSheet, LiveSheetArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~LiveSheet() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Opens the sheet in a dialog; `closed` runs when it closes.
    static void show(toolkit::BuildContext& context, LiveSheetArgs args, std::function<void()> closed = {});
    /// "share-app-store.png" for the App Store, "share-google-play.png" otherwise.
    static std::string cardFileName(const std::string& storeName);
};

} // namespace corvane
