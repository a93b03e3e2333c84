#pragma once

// ForegroundService: the reasons the app has for staying in the foreground ("audio" while an
// `<audio>` plays, "mic" while a `<mic>` records). A phone keeps a notification up while any is
// set; the desktop keeps only the set, which the elements and tests read. Loop thread only.

#include <set>
#include <string>
#include <string_view>

namespace talvoapps {

class ForegroundService {
public:
    static void start(std::string_view reason);
    static void stop(std::string_view reason);
    static bool active(std::string_view reason);
    static const std::set<std::string, std::less<>>& activeReasons();
};

} // namespace talvoapps
