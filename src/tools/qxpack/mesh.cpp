// qxpack mesh: converts a Wavefront OBJ file into a compressed mesh entry. (Being built.)
#include <cstdio>

#include "qxpack.h"

int qxpackMesh(int, char**) {
    std::fprintf(stderr, "qxpack: mesh is not available yet\n");
    return 1;
}
