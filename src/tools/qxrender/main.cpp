// qxrender: draws frames of a demo package into PNG files. (Being built.)
#include <cstdio>

int main() {
    std::fprintf(stderr, "qxrender: not built yet\n");
    return 1;
}
