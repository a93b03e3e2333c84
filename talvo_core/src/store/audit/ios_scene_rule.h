#pragma once

// IosSceneRule: the SDK a player was built with, from its Info.plist, and the rule that iOS stops an
// app built with the iOS 27 SDK or later at launch unless it has a UIScene lifecycle. The iOS store
// build applies it before it builds; the iOS audit reports it.

#include <optional>
#include <string>

namespace base {
class Value;
}

namespace talvo_core {

class IosSceneRule {
public:
    /// The major version of "DTSDKName" ("iphoneos18.2" gives 18), or none.
    static std::optional<int> sdkMajor(const base::Value& info);
    /// Why iOS will stop the app at launch, or none.
    static std::optional<std::string> problem(const base::Value& info);
};

} // namespace talvo_core
