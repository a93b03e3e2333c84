// Prints the usable processor count of this process: the processor count's test starts it under an
// affinity set of its choosing and reads the answer.

#include "base/processors.h"

#include <cstdio>

int main() {
    std::printf("%d\n", base::usableProcessors());
    return 0;
}
