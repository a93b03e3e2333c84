#pragma once

// RyxScopes: the storage-scope operations that markup reaches: the scope a document reference
// names (by its address, or by a "#scope=" key in its fragment), and the statement
// "forget-app:", which erases another app's stored data from the shelf document.
//
// What it needs of the layers above (warnings, the path scope, the network layer) comes
// through `services`, filled in at start. UI thread only.

#include "talvoapps/src/scope/ryx_scope.h"

#include "base/hook.h"
#include "base/task.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class RyxScopes {
public:
    struct Services {
        std::function<void(std::string_view kind, std::string_view message)> warn;
        std::function<std::string(std::string_view reference)> resolveReference;
        std::function<std::string()> baseUrl;
        std::function<std::string(std::string_view path)> resolveToBase;
        std::function<base::Task<void>(RyxScope scope)> forgetScopeStorage;
    };
    static base::Hook<Services>& services();

    /// The shelf's home address; none for the whole run unless a host sets it.
    static std::optional<std::string>& homeUrl();

    static RyxScope scopeOfRef(std::string_view reference);
    static std::optional<RyxScope> keyedFor(std::string_view key, std::string_view address);
    static std::string stripScope(std::string_view reference);
    static std::string absoluteRef(std::string_view reference);
    static bool canForget();
    /// The statement "forget-app:": whether data was erased. Every outcome is a "scope" warning.
    static base::Task<bool> forgetApp(std::string reference);
    /// The statement "go:home": completes and changes nothing.
    static base::Task<void> goHome();
};

} // namespace talvoapps
