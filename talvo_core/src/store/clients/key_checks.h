#pragma once

// The key checks: ask the store whether a credential works and say, in one or two finished
// sentences, what it said and what to do. They never fail and store nothing.

#include "base/task.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_client.h"
#include "talvo_core/src/store/clients/play_tokens.h"

#include <optional>
#include <string>

namespace talvo_core {

struct KeyCheck {
    bool ok = false;
    std::string message;
    std::optional<std::string> fix;
    std::optional<int> status;
    bool accepted = false;
    bool canRelease = false;
};

/// Where the checks send their requests; tests point them at loopback fakes.
struct KeyCheckEndpoints {
    std::string asc = storeHosts().appStoreConnect;
    PlayEndpoints play;
    PlayTokenOptions tokens;
};

base::Task<KeyCheck> checkApple(AscCredentials key, KeyCheckEndpoints endpoints = {});
base::Task<KeyCheck> checkGoogle(std::string json, std::optional<std::string> packageName,
                                 KeyCheckEndpoints endpoints = {});
/// `tokens` must outlive the check.
base::Task<KeyCheck> checkPlay(PlayTokenSource& tokens, std::optional<std::string> packageName,
                               KeyCheckEndpoints endpoints = {});

} // namespace talvo_core
