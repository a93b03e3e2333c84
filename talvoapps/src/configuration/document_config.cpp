#include "talvoapps/src/configuration/document_config.h"

#include <utility>

namespace talvoapps {

namespace {

// Each kept value of the configuration, paired with the same value of another holder: the one
// list that keeping, putting back and comparing all walk.
template <typename A, typename B, typename Each>
void eachConfigValue(A& a, B& b, Each each) {
    each(a.primaryColor, b.primaryColor);
    each(a.primaryColorSet, b.primaryColorSet);
    each(a.bgColor, b.bgColor);
    each(a.darkBgColor, b.darkBgColor);
    each(a.platform, b.platform);
    each(a.orientation, b.orientation);
    each(a.attributes, b.attributes);
    each(a.customVariables, b.customVariables);
    each(a.customTypedVariables, b.customTypedVariables);
    each(a.splashImage, b.splashImage);
    each(a.splashAnimation, b.splashAnimation);
}

template <typename A, typename B, typename Each>
void eachTagConfigValue(A& a, B& b, Each each) {
    each(a.primaryColor, b.primaryColor);
    each(a.navSelectedColor, b.navSelectedColor);
    each(a.navUnselectedColor, b.navUnselectedColor);
    each(a.bgColor, b.bgColor);
    each(a.defaultTextColor, b.defaultTextColor);
    each(a.customVariables, b.customVariables);
    each(a.typedVariables, b.typedVariables);
    each(a.basePath, b.basePath);
}

constexpr auto kCopyConfigValue = [](auto& to, const auto& from) { to = from; };

} // namespace

std::shared_ptr<const KeptConfiguration> DocumentConfig::keep() {
    auto kept = std::make_shared<DocumentConfig>();
    eachConfigValue(kept->config_, std::as_const(Config::instance()), kCopyConfigValue);
    eachTagConfigValue(kept->tag_, std::as_const(TagConfig::instance()), kCopyConfigValue);
    return kept;
}

DocumentConfig::~DocumentConfig() = default;

void DocumentConfig::apply() const {
    eachConfigValue(Config::instance(), config_, kCopyConfigValue);
    eachTagConfigValue(TagConfig::instance(), tag_, kCopyConfigValue);
}

bool DocumentConfig::inForce() const {
    bool same = true;
    auto compare = [&same](const auto& a, const auto& b) { same = same && a == b; };
    eachConfigValue(config_, std::as_const(Config::instance()), compare);
    eachTagConfigValue(tag_, std::as_const(TagConfig::instance()), compare);
    return same;
}

} // namespace talvoapps
