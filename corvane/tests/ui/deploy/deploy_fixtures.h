#pragma once

// Readiness pieces the deploy pane and board tests build their cards from.

#include "talvo_core/src/install/deploy_readiness.h"

#include <string>
#include <utility>

namespace corvane::testing {

/// A device, emulator or simulator of a target; `reason` says why it is not usable.
inline talvo_core::Destination destinationOf(std::string id, std::string label, bool usable = true,
                                             std::string reason = {}) {
    return {.id = std::move(id), .label = std::move(label), .usable = usable, .blocker = std::move(reason)};
}

} // namespace corvane::testing
