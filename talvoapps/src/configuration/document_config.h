#pragma once

// DocumentConfig: one document's configuration, kept between the stretches it renders and builds
// in (`DocumentSettings::configuration`): what its `<config>` elements set in `Config` (colours,
// platform, orientation, attributes, custom variables, splash) and what its app's configuration
// part set in `TagConfig`. What a load sets for the whole process stays in force whichever
// document runs: the dark mode and its notices, the warning switch, the live reload, the badge,
// the app id, the orientation applied and the peek mode.
//
// UI thread only.

#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/document/document_settings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

class DocumentConfig final : public KeptConfiguration {
public:
    /// The configuration in force now, as `DocumentSettings::keepConfiguration` hands it out.
    static std::shared_ptr<const KeptConfiguration> keep();

    ~DocumentConfig() override;
    void apply() const override;
    bool inForce() const override;

private:
    /// The kept values of `Config`: the same names, the same types.
    struct ConfigValues {
        std::uint32_t primaryColor = Config::kNavy;
        bool primaryColorSet = false;
        std::uint32_t bgColor = Config::kWhite;
        std::optional<std::uint32_t> darkBgColor;
        std::string platform;
        std::string orientation;
        TagAttributes attributes;
        std::map<std::string, std::string, std::less<>> customVariables;
        std::map<std::string, base::Value, std::less<>> customTypedVariables;
        std::optional<std::string> splashImage;
        std::optional<std::string> splashAnimation;
    };
    /// The kept values of `TagConfig`.
    struct TagValues {
        std::uint32_t primaryColor = TagConfig::kDefaultPrimary;
        std::uint32_t navSelectedColor = TagConfig::kDefaultNavSelected;
        std::uint32_t navUnselectedColor = TagConfig::kDefaultNavUnselected;
        std::uint32_t bgColor = TagConfig::kDefaultBg;
        std::uint32_t defaultTextColor = TagConfig::kDefaultText;
        TagConfig::TextMap customVariables;
        TagConfig::TypedMap typedVariables;
        std::string basePath;
    };

    ConfigValues config_;
    TagValues tag_;
};

} // namespace talvoapps
