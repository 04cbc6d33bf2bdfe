// qxpack xmlz: turns a hand-written description into a compressed document. (Being built.)
#include <cstdio>

#include "qxpack.h"

int qxpackXmlz(int, char**) {
    std::fprintf(stderr, "qxpack: xmlz is not available yet\n");
    return 1;
}
