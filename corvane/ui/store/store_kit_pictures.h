#pragma once

// The store kit's pictures: the App Store and Google Play icons and the Google Play feature
// graphic, made from the app's own icon on a worker thread and written into the kit folder's
// `store` folder. `StoreKitPictures` holds what the "Icons" and "Feature graphic" tabs share (the
// colour fields, one busy flag, one picture error, and a generation that makes remade files read
// again); the two tabs show it.

#include "base/notifier.h"
#include "base/task.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

class StoreKitPictures final : public base::ChangeNotifier {
public:
    /// `icon` is relative to `appFolder` and may be empty.
    StoreKitPictures(std::string kit, std::string appFolder, std::string icon, std::string appName);
    ~StoreKitPictures() override;

    static std::string appStoreIcon(const std::string& kit);   ///< store/app-store/icon-1024.png
    static std::string playIcon(const std::string& kit);       ///< store/play/icon.png
    static std::string featureGraphic(const std::string& kit); ///< store/play/feature.png
    /// A colour field's value: six hexadecimal digits once trimmed and one "#" is taken out.
    static std::optional<std::uint32_t> hex(std::string_view text);

    /// The icon's file under the app folder when the app names one that exists; none otherwise.
    std::optional<std::string> iconFile() const;
    void makeIcons();
    void makeGraphic();

    toolkit::TextEditingController& iconBackground() { return iconBackground_; }
    toolkit::TextEditingController& graphicBackground() { return graphicBackground_; }
    toolkit::TextEditingController& graphicText() { return graphicText_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    int generation() const { return generation_; }
    const std::string& kit() const { return kit_; }
    /// Completes when the picture job that runs now has ended (at once when none runs).
    base::Task<void> idle();

private:
    enum class Job { icons, graphic };
    void make(Job job, std::uint32_t background, std::uint32_t text);
    static base::Task<void> run(std::weak_ptr<StoreKitPictures*> self, Job job, std::string kit, std::string icon,
                                std::string name, std::uint32_t background, std::uint32_t text);

    std::string kit_;
    std::string appFolder_;
    std::string icon_;
    std::string appName_;
    toolkit::TextEditingController iconBackground_;
    toolkit::TextEditingController graphicBackground_;
    toolkit::TextEditingController graphicText_;
    bool busy_ = false;
    std::optional<std::string> error_;
    int generation_ = 0;
    std::optional<base::Completer<void>> running_;
    std::shared_ptr<StoreKitPictures*> alive_;
};

struct StorePicturesTabArgs {
    toolkit::KeyPtr key;
    StoreKitPictures* pictures = nullptr;
    bool graphic = false; ///< the "Feature graphic" tab; else "Icons"
};

/// The "Icons" tab, or with `graphic` the "Feature graphic" tab.
class StorePicturesTab final : public toolkit::StatefulWidgetOf<StorePicturesTab, StorePicturesTabArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~StorePicturesTab() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
