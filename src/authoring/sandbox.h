// Sandbox: runs work that hands outside input to a library trusting it further than a tool may
// (the model readers) in a child process of its own, limited in processor time and memory and
// given a large stack, and brings back its output bytes or its one error line as if it had run
// here. A fault, a runaway allocation or an endless loop in the child becomes one line naming
// the file; the program that asked goes on.
//
//   SandboxLimits limits{};
//   limits.what = "the model reader";
//   limits.cpu_seconds = 60;
//   std::vector<uint8_t> out;
//   std::string error;
//   if (!sandboxRun(readModel, &request, limits, "horse.3ds", &out, &error)) puts(error.c_str());
//
// POSIX builds fork; the child runs only the work and leaves by _exit, with its standard streams
// on /dev/null. A Windows build runs the work in process, with exceptions caught.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// The work: fills *out, or gives one line in *error and returns false. user is the caller's.
using SandboxWork = bool (*)(void* user, std::vector<uint8_t>* out, std::string* error);

struct SandboxLimits {
    const char* what;        // who does the work, in messages ("the model reader")
    unsigned cpu_seconds;    // processor time; the clock allows three times that plus 10 s
    uint64_t memory_floor;   // address space never limited below this, bytes (half the RAM otherwise)
    uint64_t max_output;     // bytes of output accepted back; more is refused as an answer
};

// Runs work in a child process. False with one line in *error, which names path: the work's own
// line, or what ended the child ("... ran for more than 60 seconds of processor time: the file is
// damaged or too large", "... failed on this file (signal 11): the file is damaged").
bool sandboxRun(SandboxWork work, void* user, const SandboxLimits& limits, const char* path,
                std::vector<uint8_t>* out, std::string* error);

// Runs work here, turning an exception that escapes it (a library's, or a failed allocation)
// into one line naming path.
bool sandboxInProcess(SandboxWork work, void* user, const char* path, std::vector<uint8_t>* out,
                      std::string* error);

}   // namespace qx
