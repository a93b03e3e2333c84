#pragma once

// AndroidNeeds: which permissions and foreground service types of the store player an app needs,
// decided from its markup scan. The Android repack keeps exactly what these rules accept and the
// Android audit words its findings with the same rules, so the two cannot drift apart. Also the
// sensitive-permission table both read.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

struct RyxUse;

/// One row of the sensitive-permission table.
struct SensitivePermission {
    std::string_view capability; // the capability whose use justifies it; "" when no markup feature asks
    std::string_view label;      // plain words for what it grants
    std::string_view storeNote;  // what Google Play asks of an app that declares it; "" when nothing
};

/// The table's row of `permission`; a typed foreground-service permission not in the table reads as
/// "a foreground service type". None for an ordinary permission.
std::optional<SensitivePermission> sensitivePermission(std::string_view permission);
/// The capability a foreground service type stands for, or none.
std::optional<std::string_view> serviceTypeCapability(std::string_view type);

class AndroidNeeds {
public:
    explicit AndroidNeeds(std::shared_ptr<const RyxUse> use) : use_(std::move(use)) {}

    /// The needs of the markup below `folder`; none when it holds no markup file (the repack then
    /// keeps every permission and service). Throws as `RyxUse::scan` does.
    static std::optional<AndroidNeeds> scan(const std::string& folder, bool adsOff);

    bool keepsPermission(std::string_view name) const;
    bool keepsServiceType(std::string_view type) const;
    const RyxUse& use() const { return *use_; }

private:
    std::shared_ptr<const RyxUse> use_;
};

} // namespace talvo_core
