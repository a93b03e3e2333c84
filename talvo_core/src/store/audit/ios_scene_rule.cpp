#include "talvo_core/src/store/audit/ios_scene_rule.h"

#include "base/regex.h"
#include "base/value.h"

#include <charconv>

namespace talvo_core {

namespace {

/// "DTSDKName" as text; "" when missing or not a text.
std::string sdkNameOf(const base::Value& info) {
    base::Value name = info.get("DTSDKName");
    return name.isString() ? name.asString() : std::string();
}

} // namespace

std::optional<int> IosSceneRule::sdkMajor(const base::Value& info) {
    static const base::Regex sdk = base::Regex::compile(R"re(^iphoneos([0-9]+))re").value();
    std::string name = sdkNameOf(info);
    std::optional<base::RegexMatch> found = sdk.search(name);
    if (!found) return std::nullopt;
    std::string_view digits = found->text(name, 1);
    int major = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), major);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return major;
}

std::optional<std::string> IosSceneRule::problem(const base::Value& info) {
    std::optional<int> major = sdkMajor(info);
    if (!major || *major < 27 || (info.isMap() && info.asMap()->contains("UIApplicationSceneManifest")))
        return std::nullopt;
    return "This player was built with the iOS " + std::to_string(*major) + " SDK (" + sdkNameOf(info) +
           ") and has no UIScene lifecycle (no UIApplicationSceneManifest in its Info.plist), so iOS stops it at "
           "launch. Use a player built with Xcode 26 (player/build-player.sh does).";
}

} // namespace talvo_core
