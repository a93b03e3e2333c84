#pragma once

// RyxRunServices: what the statements and the trigger run use of the navigation, the app
// database, sign-in, ads and device services. Each subsystem fills its members in at start; until
// then a member left empty does nothing (navigation), answers none (sign-in, ads) or finds no
// model (database), and the page-context history is empty.
//
// UI thread only.

#include "talvoapps/src/controls/language/ryx_page_variables.h"

#include "base/hook.h"
#include "base/task.h"
#include "base/value.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class RyxFetcher;

/// The answer of an ad: its event data and whether the statements after it run.
struct RyxAdResult {
    base::ValueMap event;
    bool proceed = true;
};

struct RyxRunServices {
    // Navigation (NavigationManager, RyxScopes, ContextIdManager).
    std::function<void()> goBack;
    std::function<void()> navigateToRoot;
    std::function<void()> goHome;
    /// A route map {"attributes": {url, title, method, source, transition, …}}, and the fetcher
    /// of the element that navigates: the page is fetched, its includes read and it is built
    /// with that element's document settings (none: the process-wide ones).
    std::function<void(const base::Value& route, std::shared_ptr<RyxFetcher> fetcher)> navigateTo;
    std::function<void(const base::Value& route, std::shared_ptr<RyxFetcher> fetcher)> replaceCurrent;
    std::function<void(toolkit::WidgetPtr page, std::optional<std::string> duration, std::string title,
                       std::optional<std::string> transition)>
        navigateToWidget;
    std::function<void()> reloadCurrent;
    std::function<void(std::string reference)> forgetApp;
    /// Page context ids, oldest first.
    std::function<std::vector<std::string>()> navigationHistory;

    // Sign-in (AuthManager, NetworkManager::hasSession).
    std::function<base::Task<std::optional<std::string>>()> login;
    std::function<base::Task<std::optional<std::string>>()> logout;
    /// None on success, else an error word.
    std::function<base::Task<std::optional<std::string>>(std::string code)> pair;
    std::function<bool()> hasSignInScheme;
    std::function<base::Task<bool>()> hasSession;

    // The app database (RyxDatabase).
    /// The fields of a declared model, in declaration order, or none.
    std::function<std::optional<std::vector<std::string>>(std::string_view model)> modelFields;
    /// Whether the model is the person's own row.
    std::function<bool(std::string_view model)> isOwnRow;
    /// A "#db." command. The arguments come split at "," as written, each piece with its
    /// arithmetic and references filled in, so that no value adds a pair; none without ":".
    std::function<void(const std::string& command, const std::optional<std::vector<std::string>>& arguments,
                       const std::optional<base::ValueMap>& formValues,
                       const std::function<RyxVariablePtr(std::string_view)>& lookup)>
        handleCommand;
    std::function<void(const std::string& command, const std::optional<std::vector<std::string>>& arguments,
                       const std::optional<base::ValueMap>& values)>
        handleMeCommand;

    // Device statements and ads (DeviceActions, AdService).
    /// Whether a host handler takes statements of this head (beyond the built-in ones).
    std::function<bool(std::string_view statement)> isHostDeviceHead;
    std::function<void(std::string_view statement, const std::function<std::string(std::string_view)>& resolve,
                       const std::function<void(std::string_view name, std::string_view value)>& setVariable)>
        device;
    std::function<base::Task<RyxAdResult>(std::string text)> ad;

    static base::Hook<RyxRunServices>& hook();
};

} // namespace talvoapps
