#pragma once

// The text lines of a plan's changes, as the upload tab shows them.

#include "talvo_core/src/store/listings/listing_plan.h"

#include <string>
#include <vector>

namespace talvo_core::testing {

inline std::vector<std::string> changeLines(const ListingPlan& plan) {
    std::vector<std::string> lines;
    for (const ListingChange& change : plan.changes) lines.push_back(change.toString());
    return lines;
}

} // namespace talvo_core::testing
