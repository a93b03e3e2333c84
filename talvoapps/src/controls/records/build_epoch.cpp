#include "talvoapps/src/controls/records/build_epoch.h"

namespace talvoapps {

namespace {
std::uint64_t& epoch() {
    static std::uint64_t value = 0;
    return value;
}
} // namespace

std::uint64_t BuildEpoch::current() { return epoch(); }

void BuildEpoch::advance() { ++epoch(); }

} // namespace talvoapps
