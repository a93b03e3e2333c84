#pragma once

// The ad tag (`ad`, also `banner-ad`): an inline banner or native ad slot. Ads load only over a
// phone's ad backend; on this desktop the slot shows nothing, or with `placeholder="true"` a
// labelled box of its size. An element with an id publishes the readings `loaded` and `event`.

#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/services/ad_service.h"

#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <string>

namespace talvoapps {

enum class AdBannerSize { banner, largeBanner, mediumRectangle, fullBanner, leaderboard, adaptive, inlineBanner };

struct AdBannerSizes {
    /// "large-banner" or "large", "mrec", "full", "auto", "fluid", …; anything else the banner.
    static AdBannerSize parse(std::optional<std::string_view> text);
    static std::string_view name(AdBannerSize size);
    /// The placeholder's width (none for the full width) and height.
    static std::pair<std::optional<double>, double> placeholderSize(AdBannerSize size);
};

struct AdNativeStyle {
    std::string templateName = "medium"; ///< "small" or "medium"
    std::optional<std::string> background, textColor, ctaColor, ctaBackground;
    std::optional<double> radius;

    static AdNativeStyle fromAttributes(const AdAttributes& attributes);
};

struct AdElementArgs {
    toolkit::KeyPtr key;
    AdAttributes attributes;
};

class AdElement final : public toolkit::StatefulWidgetOf<AdElement, AdElementArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~AdElement() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "AdElement"; }

    /// "banner", "native" or another written type (which shows nothing).
    std::string type() const;
    AdBannerSize size() const;
    /// The ceiling of an inline banner: `max-height`, 300 when it is not an integer.
    int inlineMaxHeight() const;
    AdNativeStyle nativeStyle() const;
    AdOptions options() const;
    bool placeholder() const;
};

namespace AdBuilders {

BuiltBuilder buildAd(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
void install();

} // namespace AdBuilders

} // namespace talvoapps
