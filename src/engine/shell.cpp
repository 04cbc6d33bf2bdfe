// The run sequence. (Being built: until the player exists this entry only prints the banner.)
#include <cstdio>

#include "shell.h"

namespace qx {

const char* shellCaption() { return "Quendrix Engine v0.256"; }

int shellRun(int, char**) {
    logOpen();
    logLine("%s", shellCaption());
    std::fprintf(stderr, "qxplayer: the run sequence is not built yet.\n");
    return 1;
}

}  // namespace qx
