// qxplayer: the demo player. The command line chooses the run: the player's own run sequence
// (the shell), or the preview, the authoring view, which lives in a room of its own.
#include <SDL.h>   // on Windows, SDL turns main into SDL_main behind its own entry point

#include "files.h"
#include "preview.h"
#include "shell.h"
#include "shell_command.h"
#ifdef QX_HAVE_SOURCE_DIRECTORIES
#include "source_dir.h"
#endif

int main(int argc, char** argv) {
    qx::fileArgumentsUtf8(&argc, &argv);   // Windows: the arguments as Unicode, in UTF-8
    const qx::PlayerCommand command = qx::commandLineParse(argc, argv);
    int status = 0;
    if (qx::shellCommandAnswer(command, &status)) return status;
    if (command.mode != qx::kPlayerPreview) return qx::shellRun(command, argc, argv);
#ifdef QX_HAVE_SOURCE_DIRECTORIES
    // The preview assembles demo source directories with the authoring code.
    qx::previewSetDirectoryAssembler(qx::sourceDirAssemble);
#endif
    return qx::previewRun(command);
}
