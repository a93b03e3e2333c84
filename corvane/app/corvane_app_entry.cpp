#include "corvane/app/corvane_app_entry.h"

extern "C" __attribute__((visibility("default"))) int corvane_app_main(int argc, const char* const* argv)
{
    (void)argc;
    (void)argv;
    return 0;
}
