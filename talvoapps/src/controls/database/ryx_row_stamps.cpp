#include "talvoapps/src/controls/database/ryx_row_stamps.h"

#include "base/crypto.h"

#include <ctime>
#include <optional>

namespace talvoapps {

std::string ryxNewUuid() { return base::uuidV4(); }

std::function<std::chrono::system_clock::time_point()>& ryxWallClock() {
    static std::function<std::chrono::system_clock::time_point()> clock = [] {
        return std::chrono::system_clock::now();
    };
    return clock;
}

std::string ryxNowText() {
    auto now = ryxWallClock()();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    long fraction = static_cast<long>(micros % 1'000'000);
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    // A burst of writes falls within a few seconds: the date and time of day are made once a
    // second, only the fraction each time, and again when the C library's zone changes. It reads
    // TZ only when it sets the zone up again (tzset, localtime, mktime), and then it sets the
    // zone's names and offsets, so those stand for the zone without reading the environment at
    // each write.
    struct Zone {
        const char* names[2];
        long offset;
        int daylight;
        bool operator==(const Zone&) const = default;
    };
    auto zoneNow = [] { return Zone{{tzname[0], tzname[1]}, timezone, daylight}; };
    thread_local struct {
        std::optional<std::time_t> seconds;
        Zone zone{};
        std::string text;
    } last;
    if (last.seconds != seconds || last.zone != zoneNow()) {
        std::tm parts{};
        localtime_r(&seconds, &parts);
        char text[48];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
        last.seconds = seconds;
        last.zone = zoneNow();
        last.text = text;
    }
    // Milliseconds when the fraction is whole ones, else microseconds.
    const int digits = fraction % 1000 == 0 ? 3 : 6;
    long rest = digits == 3 ? fraction / 1000 : fraction;
    std::string out;
    out.reserve(last.text.size() + 7);
    out += last.text;
    out += '.';
    out.append(static_cast<std::size_t>(digits), '0');
    for (std::size_t at = out.size(); rest > 0; rest /= 10) out[--at] = static_cast<char>('0' + rest % 10);
    return out;
}

} // namespace talvoapps
