// qxpack's own package commands: each receives the arguments after the command name and
// returns the exit status (0 success, 1 a failed operation, 2 bad usage).
#pragma once

int qxpackList(int argc, char** argv);         // list PACKAGE
int qxpackExtract(int argc, char** argv);      // extract PACKAGE [DIR]
int qxpackBuild(int argc, char** argv);        // build OUTPUT FILE...
int qxpackAdd(int argc, char** argv);          // add PACKAGE FILE...
int qxpackRemove(int argc, char** argv);       // remove PACKAGE NAME...
int qxpackCompress(int argc, char** argv);     // compress IN OUT
int qxpackDecompress(int argc, char** argv);   // decompress IN OUT

// Prints the usage to stderr and returns 2.
int qxpackUsageError(const char* problem);
