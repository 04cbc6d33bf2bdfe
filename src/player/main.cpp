// qxplayer: the demo player. Everything happens in the shell's run sequence.
#include "shell.h"

int main(int argc, char** argv) { return qx::shellRun(argc, argv); }
