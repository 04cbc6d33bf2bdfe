// qxplayer: the demo player. Everything happens in the shell's run sequence.
#include <SDL.h>   // on Windows, SDL turns main into SDL_main behind its own entry point

#include "shell.h"

int main(int argc, char** argv) { return qx::shellRun(argc, argv); }
