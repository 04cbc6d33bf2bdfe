// qxpack: list, extract, build and check demo packages. (Being built.)
#include <cstdio>

int main() {
    std::fprintf(stderr, "qxpack: not built yet\n");
    return 1;
}
