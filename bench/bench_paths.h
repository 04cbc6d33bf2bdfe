// Where the benchmarks find the build's files (the sample demo, its music and source).
#pragma once
#include <string>

// The build directory, with its trailing separator, found from this executable (build/bench);
// "" when it cannot be found (paths are then relative to the working directory).
std::string benchBuildDirectory();
