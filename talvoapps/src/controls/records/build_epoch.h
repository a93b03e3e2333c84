#pragma once

// BuildEpoch: a number that changes whenever a document is built under other inputs than the one
// built before it (the configuration, the device, the files and scope, the tag defaults, the fonts,
// the globals). What keeps the elements it built from a record between builds of its host lets them
// go when the number changed since: a record kept between parses is then built afresh.
//
// UI thread only.

#include <cstdint>

namespace talvoapps {

class BuildEpoch {
public:
    static std::uint64_t current();
    /// Starts a new epoch: every element kept for a record is built again at its next build.
    static void advance();
};

} // namespace talvoapps
