// qxpack check: runs the description check over a package's documents. (Being built.)
#include <cstdio>

#include "qxpack.h"

int qxpackCheck(int, char**) {
    std::fprintf(stderr, "qxpack: check is not available yet\n");
    return 1;
}
