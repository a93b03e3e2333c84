#include "corvane/app/corvane_app_entry.h"

int main(int argc, char** argv)
{
    return corvane_app_main(argc > 0 ? argc - 1 : 0, argv + (argc > 0 ? 1 : 0));
}
