#pragma once

// ChartTags: installs the builders of the charts, paths, pictures and input tags over the tag
// table's stand-ins, in one call from the engine's start.

namespace talvoapps {

class ChartTags {
public:
    ChartTags() = delete;

    static void install();
};

} // namespace talvoapps
