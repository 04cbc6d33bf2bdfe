// qxpack's commands, one function each; main dispatches on the first argument.
// Each receives the arguments after the command name and returns the exit status:
// 0 success, 1 a failed operation, 2 bad usage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

int qxpackCheck(int argc, char** argv);   // check [--strict] PACKAGE|DIRECTORY
int qxpackMesh(int argc, char** argv);    // mesh IN OUT [OPTIONS] | --info IN [OPTIONS] | --list IN
int qxpackBuildDir(int argc, char** argv);   // build-dir DIRECTORY OUTPUT: a package from a demo source directory
int qxpackXmlz(int argc, char** argv);       // xmlz [--map] IN.xml OUT.xmlz: compiles a source, compresses
int qxpackTiming(int argc, char** argv);     // timing MUSIC [--rows] [--onsets] [--beats] [--csv]
int qxpackEntry(int argc, char** argv);      // entry DEMO.dpk [--music FILE] [--players DIR] [--tools] --windows OUT.zip | --linux OUT.tar.gz
int qxpackWeb(int argc, char** argv);        // web PACKAGE OUTDIR [--aspect A] [--music FILE] [--player DIR]: a folder for a web server

// Writes content as a compressed entry to path (mesh and xmlz); false after a one-line message
// naming the command and the path, with no partial file left behind.
bool qxpackWriteCompressed(const char* command, const char* path, const uint8_t* content, size_t size);
