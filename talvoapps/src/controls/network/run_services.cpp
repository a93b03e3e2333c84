#include "talvoapps/src/controls/network/run_services.h"

namespace talvoapps {

base::Hook<RyxRunServices>& RyxRunServices::hook() {
    static base::Hook<RyxRunServices> hook("RyxRunServices");
    return hook;
}

} // namespace talvoapps
