// qxplayer: the demo player. The command line chooses the run: the player's own run sequence
// (the shell), or the preview, the authoring view, which lives in a room of its own.
#include <SDL.h>   // on Windows, SDL turns main into SDL_main behind its own entry point

#include "files.h"
#include "log.h"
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
    if (!qx::shellCommandAnswer(command, &status)) {
        if (command.mode != qx::kPlayerPreview) {
            status = qx::shellRun(command, argc, argv);
        } else {
#ifdef QX_HAVE_SOURCE_DIRECTORIES
            // The preview assembles demo source directories with the authoring code.
            qx::previewSetDirectoryAssembler(qx::sourceDirAssemble);
#endif
            status = qx::previewRun(command);
        }
    }
    // A failure a user without a console would never read is shown (Windows).
    if (status != 0) qx::logFatalShow();
    return status;
}
