// qxplayer: the demo player. Everything happens in the shell's run sequence.
#include <SDL.h>   // on Windows, SDL turns main into SDL_main behind its own entry point

#include "preview.h"
#include "shell.h"
#ifdef QX_HAVE_SOURCE_DIRECTORIES
#include "source_dir.h"
#endif

int main(int argc, char** argv) {
#ifdef QX_HAVE_SOURCE_DIRECTORIES
    // The preview assembles demo source directories with the tools' code.
    qx::previewSetDirectoryAssembler(sourceDirAssemble);
#endif
    return qx::shellRun(argc, argv);
}
