#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if QX_PLATFORM_WINDOWS
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX   // the C++ runtime's headers may have defined it
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qxrender {

namespace {

#if !QX_PLATFORM_WINDOWS
// The process's umask, read once. Reading it means setting it for a moment; files created
// meanwhile by mkstemp are private (0600) whatever the mask, so nothing is exposed.
mode_t processUmask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}
#endif

}   // namespace

OutputFile::~OutputFile() { outputFileDiscard(this); }

bool outputFileCreate(OutputFile* out, const std::string& final_path, std::string* error) {
    const size_t slash = final_path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot write " + final_path + ": " + std::strerror(errno);
        return false;
    }
#if !QX_PLATFORM_WINDOWS
    // mkstemp makes the file private; the result gets the mode any new file gets.
    fchmod(fd, 0666 & ~processUmask());
#endif
    out->final_path = final_path;
    out->temp_path = name.data();
    out->fd = fd;
    return true;
}

void outputFileCloseFd(OutputFile* out) {
    if (out->fd >= 0) close(out->fd);
    out->fd = -1;
}

bool outputFileCommit(OutputFile* out, std::string* error) {
    outputFileCloseFd(out);
#if QX_PLATFORM_WINDOWS
    // rename() on Windows refuses an existing target; this replaces it in one step.
    if (!MoveFileExA(out->temp_path.c_str(), out->final_path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *error = "cannot write " + out->final_path + ": Windows error " + std::to_string(GetLastError());
        outputFileDiscard(out);
        return false;
    }
#else
    if (std::rename(out->temp_path.c_str(), out->final_path.c_str()) != 0) {
        *error = "cannot write " + out->final_path + ": " + std::strerror(errno);
        outputFileDiscard(out);
        return false;
    }
#endif
    out->temp_path.clear();
    return true;
}

void outputFileDiscard(OutputFile* out) {
    outputFileCloseFd(out);
    if (!out->temp_path.empty()) unlink(out->temp_path.c_str());
    out->temp_path.clear();
}

}   // namespace qxrender
