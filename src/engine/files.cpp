// Paths and files: separators, the file system calls (wide ones on Windows) and the
// replace-by-rename writer.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if QX_PLATFORM_WINDOWS
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX   // the C++ runtime's headers may have defined it
#define NOMINMAX
#endif
#include <windows.h>
#include <direct.h>   // _wmkdir
#include <io.h>       // _wopen, _wunlink
#include <shellapi.h>
#else
#include <dirent.h>
#endif

#include <cerrno>
#include <cstring>

namespace qx {
namespace {

#if QX_PLATFORM_WINDOWS
// UTF-8 to UTF-16 and back; an invalid sequence becomes U+FFFD as the system converts it.
std::wstring wideOf(const std::string& text) {
    // MultiByteToWideChar reports a length of 0 as an error, so an empty text is answered before
    // it is asked.
    if (text.empty()) return std::wstring();
    // The first call has no buffer and only counts the UTF-16 units; the second fills a string of
    // exactly that size. The length is passed explicitly, so no terminator is counted: the two
    // bytes of "Д" give a count of 1.
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], count);
    return wide;
}

std::string utf8Of(const wchar_t* wide) {
    // A length of -1 means up to and including the terminator, so an empty name counts 1 and a
    // failure 0; both come back as an empty string.
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (count <= 1) return std::string();
    std::string text(size_t(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], count, nullptr, nullptr);
    text.resize(size_t(count - 1));   // without the terminator
    return text;
}

// The C runtime's stat refuses a directory named with a trailing separator ("C:\demos\"):
// drop it, keeping a root ("\", "C:\") whole.
std::wstring statPathOf(const std::string& path) {
    std::string trimmed = path;
    // "C:\demos\" loses its last character, while "C:\" stops at size 3 with the colon at index 1
    // and "\" stops at size 1. Several trailing separators go one by one.
    while (trimmed.size() > 1 && pathIsSeparator(trimmed.back()) && !(trimmed.size() == 3 && trimmed[1] == ':'))
        trimmed.pop_back();
    return wideOf(trimmed);
}
#else
// The process's umask, read once. Reading it means setting it for a moment; files created
// meanwhile by mkstemp are private (0600) whatever the mask, so nothing is exposed.
mode_t processUmask() {
    // The static's initializer runs once even when several threads arrive together, so the mask is
    // 0 for one short moment only. A later change of the process's mask is not noticed.
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}
#endif

// Index of the last separator, or npos; on Windows the colon of a drive ("C:demo.dpk") ends
// the directory part too.
size_t pathLastSeparator(const std::string& path) {
    // i stays one above the index looked at, so the unsigned counter can reach the first character
    // without wrapping below zero: "/a" ends at i = 1 and gives 0.
    for (size_t i = path.size(); i > 0; --i)
        if (pathIsSeparator(path[i - 1])) return i - 1;
#if QX_PLATFORM_WINDOWS
    // Reached only when the path has no separator. "C:demo.dpk" gives 1, which splits it into "C:"
    // and "demo.dpk".
    if (path.size() >= 2 && path[1] == ':' && !pathIsSeparator(path[0])) return 1;
#endif
    return std::string::npos;
}

std::string reasonOf(int error_number) { return std::strerror(error_number); }

// Creates the temporary file beside the target: private, opened for binary writing.
FILE* replaceCreateTemporary(const std::string& target, std::string* temporary) {
    // The temporary must share the target's directory, since a rename replaces a file in one step
    // only within one file system. "dir/demo.dpk" gives "dir/.demo.dpk." here, and the random
    // characters follow.
    const std::string pattern = pathDirectory(target) + "." + pathBaseName(target) + ".";
#if QX_PLATFORM_WINDOWS
    // No mkstemp that takes a wide name: try names until one is new.
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The mix only makes processes and threads likely to start at different names; that a name is
    // new is ensured by _O_EXCL below.
    uint32_t seed = uint32_t(GetTickCount()) ^ (uint32_t(GetCurrentProcessId()) << 16) ^ uint32_t(GetCurrentThreadId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pattern;
        for (int i = 0; i < 6; ++i) {
            // The unsigned product wraps by design. The letter is taken from the upper 16 bits,
            // because the low bits of such a generator repeat after few steps.
            seed = seed * 1103515245u + 12345u;
            name += kDigits[(seed >> 16) % 36];
        }
        // _O_EXCL makes the test for an existing file and the creation one step, so two writers
        // can't get the same temporary.
        const int fd = _wopen(wideOf(name).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            // Only a taken name is worth another try; any other error would come again, and its
            // errno goes to the caller.
            if (errno == EEXIST) continue;
            return nullptr;
        }
        FILE* file = _fdopen(fd, "wb");
        if (!file) {
            // Closing and removing may change errno, and fileReplaceOpen makes its reason from it
            // after this returns.
            const int saved = errno;
            _close(fd);
            _wunlink(wideOf(name).c_str());
            errno = saved;
            return nullptr;
        }
        *temporary = name;
        return file;
    }
    // Set explicitly so that the caller's reason fits the case where all 100 names were taken.
    errno = EEXIST;
    return nullptr;
#else
    // mkstemp overwrites the six X in place, so name has to be writable, and afterwards it holds
    // the name really created.
    std::string name = pattern + "XXXXXX";
    const int fd = ::mkstemp(&name[0]);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // As long as fdopen has not succeeded the descriptor is still ours to close; errno is kept
        // across the cleanup for the caller's reason.
        const int saved = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = saved;
        return nullptr;
    }
    *temporary = name;
    return file;
#endif
}

// Moves from over to, replacing a file there in one step; false with the reason.
bool replaceRename(const std::string& from, const std::string& to, std::string* reason) {
#if QX_PLATFORM_WINDOWS
    // rename() on Windows refuses an existing target; this replaces it in one step.
    if (MoveFileExW(wideOf(from).c_str(), wideOf(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    *reason = "Windows error " + std::to_string(GetLastError());
    return false;
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    *reason = reasonOf(errno);
    return false;
#endif
}

// The mode the finished file gets: that of the file it replaces, or that of any new file.
void replaceSetMode(const FileReplace& out) {
#if !QX_PLATFORM_WINDOWS
    struct stat existing;
    // Only a regular file passes on its mode, including the set-id and sticky bits in 07777;
    // anything else counts as a new target. Under umask 022 a new file gets 0666 & ~022 = 0644.
    mode_t mode = ::stat(out.target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                      ? existing.st_mode & 07777
                  : out.private_when_new ? 0600
                                         : 0666 & ~processUmask();
    // Shifting the read bits right by two puts them on the execute bits: 0644 has 0444, which
    // gives 0111 and so 0755, while 0600 becomes 0700.
    if (out.executable) mode |= (mode & 0444) >> 2;
    ::chmod(out.temporary.c_str(), mode);
#else
    (void)out;   // the temporary already has the default permissions of a new file
#endif
}

}   // namespace

// ---------------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------------

bool pathIsSeparator(char c) {
#if QX_PLATFORM_WINDOWS
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool pathIsAbsolute(const std::string& path) {
    if (!path.empty() && pathIsSeparator(path[0])) return true;
#if QX_PLATFORM_WINDOWS
    // A path shorter than two characters gives drive 0, which fails the letter test, so path[1] is
    // not read for it.
    const unsigned char drive = static_cast<unsigned char>(path.size() >= 2 ? path[0] : 0);
    return ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) && path[1] == ':';
#else
    return false;
#endif
}

std::string pathJoin(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == "." || pathIsAbsolute(name)) return name;
    if (pathIsSeparator(dir.back())) return dir + name;
#if QX_PLATFORM_WINDOWS
    // A directory written the Windows way ("Z:\demos") goes on that way.
    if (dir.find('\\') != std::string::npos) return dir + "\\" + name;
#endif
    return dir + "/" + name;
}

std::string pathDirectory(const std::string& path) {
    const size_t at = pathLastSeparator(path);
    // The separator stays with the directory, so pathDirectory followed by pathBaseName spells the
    // path again; replaceCreateTemporary relies on this to put its dot between them.
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string pathBaseName(const std::string& path) {
    const size_t at = pathLastSeparator(path);
    // A path that ends in a separator has an empty base name: "demos/x/" gives "".
    return at == std::string::npos ? path : path.substr(at + 1);
}

// ---------------------------------------------------------------------------------------------
// Reading and looking
// ---------------------------------------------------------------------------------------------

FileInfo fileStat(const std::string& path) {
    // The answer for a path that can't be examined. The values follow the order of the fields in
    // FileInfo, so the two must change together.
    FileInfo result{false, false, false, -1, 0, false};
#if QX_PLATFORM_WINDOWS
    struct _stat64 info;
    if (_wstat64(statPathOf(path).c_str(), &info) != 0) return result;
    // Widened before the multiplication, so that the product in nanoseconds is computed in 64
    // bits.
    result.mtime_ns = int64_t(info.st_mtime) * 1000000000;
#else
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return result;
    result.mtime_ns = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
    result.exists = true;
    result.directory = S_ISDIR(info.st_mode);
    result.regular = S_ISREG(info.st_mode);
    result.size = int64_t(info.st_size);
#if !QX_PLATFORM_WINDOWS
    // This looks at the owner's bit alone, not at whether the current user may run the file.
    result.executable = result.regular && (info.st_mode & S_IXUSR) != 0;
#endif
    return result;
}

void fileRemove(const std::string& path) {
#if QX_PLATFORM_WINDOWS
    _wunlink(wideOf(path).c_str());
#else
    ::unlink(path.c_str());
#endif
}

std::string fileProgramDirectory() {
#if QX_PLATFORM_WINDOWS
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        // When the buffer is too small the name is cut and the returned length equals the buffer's
        // size, so only a smaller length is a whole, terminated name. Otherwise the buffer
        // doubles: 260, 520, 1040 and on.
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0) return std::string();
        if (length < name.size()) return pathDirectory(utf8Of(name.data()));
        name.resize(name.size() * 2);
    }
#else
    std::vector<char> name(4096);
    const ssize_t length = ::readlink("/proc/self/exe", name.data(), name.size());
    // readlink cuts a long path without saying so, so a completely filled buffer counts as
    // unknown; the longest path accepted is 4095 bytes.
    if (length <= 0 || size_t(length) >= name.size()) return std::string();
    // readlink writes no terminator, so the length has to be given.
    return pathDirectory(std::string(name.data(), size_t(length)));
#endif
}

FILE* fileOpen(const std::string& path, const char* mode) {
#if QX_PLATFORM_WINDOWS
    return _wfopen(wideOf(path).c_str(), wideOf(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

FILE* fileCreateForOwner(const std::string& path) {
#if QX_PLATFORM_WINDOWS
    const int fd = _wopen(wideOf(path).c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
#else
    // The mode applies only when the file is created; a file already there is emptied and keeps
    // the mode it has.
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    // A failed fdopen does not take over the descriptor, which would stay open without this; the
    // null stream then goes to the caller.
    if (!file) ::close(fd);
#endif
    return file;
}

bool fileReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    FILE* file = fileOpen(path, "rb");
    if (!file) {
        if (error) *error = reasonOf(errno);
        return false;
    }
    // The file is read in blocks until nothing more comes, without asking for its size first, so
    // it also works where the size is not known beforehand.
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    // errno is saved next, before fclose can change it.
    const bool failed = std::ferror(file) != 0;
    const int saved = errno;
    std::fclose(file);
    if (failed) {
        // The part read before the error is dropped, so a caller can't take it for the whole file.
        bytes->clear();
        if (error) *error = reasonOf(saved);
    }
    return !failed;
}

// Names are added to what the vector already holds; a caller that reuses one clears it first.
bool fileListDirectory(const std::string& dir, std::vector<std::string>* names) {
#if QX_PLATFORM_WINDOWS
    WIN32_FIND_DATAW found;
    const HANDLE scan = FindFirstFileW(wideOf(pathJoin(dir.empty() ? "." : dir, "*")).c_str(), &found);
    // "File not found" means that the directory was searched and nothing matched, as in an empty
    // drive root, so it is a success without names.
    if (scan == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // FindFirstFileW has already filled in the first entry, so it is handled before the next one
    // is asked for.
    do {
        const std::string name = utf8Of(found.cFileName);
        if (name != "." && name != "..") names->push_back(name);
    } while (FindNextFileW(scan, &found));
    FindClose(scan);
    return true;
#else
    DIR* scan = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!scan) return false;
    // The entry belongs to the scan and may be overwritten by the next readdir, so push_back
    // copies the name at once.
    while (const dirent* entry = ::readdir(scan)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->push_back(entry->d_name);
    }
    ::closedir(scan);
    return true;
#endif
}

bool fileMakeDirectory(const std::string& path, bool owner_only) {
#if QX_PLATFORM_WINDOWS
    (void)owner_only;
    // errno is looked at only after a failure, so an EEXIST left by an earlier call does not
    // count. One level is made: a missing parent is a failure.
    return _wmkdir(wideOf(path).c_str()) == 0 || errno == EEXIST;
#else
    return ::mkdir(path.c_str(), owner_only ? S_IRWXU : 0777) == 0 || errno == EEXIST;
#endif
}

bool fileSame(const std::string& a, const std::string& b) {
#if QX_PLATFORM_WINDOWS
    // The C runtime gives no file numbers on Windows: ask the file system for them.
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        // Access 0 asks for the attributes only, and full sharing lets the open succeed beside
        // other users of the file. Without FILE_FLAG_BACKUP_SEMANTICS a directory could not be
        // opened.
        const HANDLE handle =
            CreateFileW(wideOf(*paths[i]).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const bool known = GetFileInformationByHandle(handle, &info[i]) != 0;
        CloseHandle(handle);
        if (!known) return false;
    }
    // The file index comes in two 32-bit halves and is unique only within its volume, so all three
    // numbers must agree.
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
#else
    struct stat sa, sb;
    // stat follows symbolic links, so a link and the file it leads to are the same here. File
    // numbers repeat across devices, hence the comparison of st_dev.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
#endif
}

// ---------------------------------------------------------------------------------------------
// Replacing
// ---------------------------------------------------------------------------------------------

FileReplace::~FileReplace() { fileReplaceDiscard(this); }

bool fileReplaceOpen(FileReplace* out, const std::string& target, std::string* error, bool private_when_new) {
    // An object used again first gives up its unfinished temporary. The executable flag is not
    // reset here; it is read at commit, so it may be set at any time before that.
    fileReplaceDiscard(out);
    out->target = target;
    out->private_when_new = private_when_new;
    out->file = replaceCreateTemporary(target, &out->temporary);
    if (!out->file) {
        *error = reasonOf(errno);
        out->temporary.clear();
        return false;
    }
    return true;
}

bool fileReplaceCloseStream(FileReplace* out) {
    // An already closed stream is a success, which lets fileReplaceCommit follow a writer that
    // closed it itself. The result of that earlier close is not remembered, so the writer has to
    // check it.
    if (!out->file) return true;
    // The stream's error flag stays set after a failed write, so ferror catches one the writer did
    // not check, even if this flush succeeds.
    const bool flushed = std::fflush(out->file) == 0 && std::ferror(out->file) == 0;
    const bool closed = std::fclose(out->file) == 0;
    // fclose ends the stream even when it fails, so the pointer is dropped in both cases; a second
    // close would be undefined.
    out->file = nullptr;
    return flushed && closed;
}

bool fileReplaceCommit(FileReplace* out, std::string* error) {
    // An empty name means never opened, already committed or discarded, so a second commit fails
    // without touching the target.
    if (out->temporary.empty()) {
        *error = "nothing was written";
        return false;
    }
    std::string reason;
    if (!fileReplaceCloseStream(out)) {
        reason = errno ? reasonOf(errno) : "write failed";
    } else {
        // Before the rename for two reasons: the mode is read from the old target, which the
        // rename replaces, and the new file must not appear under its final name with the
        // temporary's private mode.
        replaceSetMode(*out);
        if (replaceRename(out->temporary, out->target, &reason)) {
            // The name is gone after the rename; clearing it leaves the destructor nothing to
            // remove.
            out->temporary.clear();
            return true;
        }
    }
    *error = reason;
    // Last, because the cleanup may change errno; the reason has been turned into text by now.
    fileReplaceDiscard(out);
    return false;
}

void fileReplaceDiscard(FileReplace* out) {
    // Closed before it is removed, since Windows refuses to delete a file the C runtime holds
    // open. The result does not matter, as the bytes are thrown away. Both fields are reset, which
    // makes another call do nothing.
    if (out->file) std::fclose(out->file);
    out->file = nullptr;
    if (!out->temporary.empty()) fileRemove(out->temporary);
    out->temporary.clear();
}

bool fileReplaceWhole(const std::string& target, const void* bytes, size_t size, std::string* error,
                      bool private_when_new) {
    FileReplace out;
    if (!fileReplaceOpen(&out, target, error, private_when_new)) return false;
    // With size 0 nothing is read from bytes, so it may be null, and the commit produces an empty
    // file.
    if (size > 0 && std::fwrite(bytes, 1, size, out.file) != size) {
        *error = reasonOf(errno);
        fileReplaceDiscard(&out);
        return false;
    }
    // A complete fwrite may only have reached the stream's buffer; a full disk can show up first
    // in the flush inside the commit.
    return fileReplaceCommit(&out, error);
}

// ---------------------------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------------------------

void fileArgumentsUtf8(int* argc, char*** argv) {
#if QX_PLATFORM_WINDOWS
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // On failure argc and argv keep the values the runtime gave them.
    if (!wide) return;
    // Kept for the life of the process, as the runtime keeps its own argv.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    // A repeated call rebuilds the same storage, so an argv from an earlier call is no longer
    // valid after it.
    texts.clear();
    for (int i = 0; i < count; ++i) texts.push_back(utf8Of(wide[i]));
    LocalFree(wide);
    pointers.clear();
    // Pointers are taken only once texts is complete: growing the vector moves its strings, and a
    // short string keeps its characters inside itself, so earlier pointers would dangle.
    for (std::string& text : texts) pointers.push_back(&text[0]);
    // C promises that argv[argc] is null; the entry is not included in count.
    pointers.push_back(nullptr);
    *argc = count;
    *argv = pointers.data();
#else
    (void)argc;
    (void)argv;
#endif
}

bool fileStandardOutputSeen() {
#if QX_PLATFORM_WINDOWS
    if (GetConsoleWindow()) return true;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // A program started without a console may have no output handle at all, or one of unknown
    // type; a file or a pipe has a known type.
    return out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN;
#else
    return true;
#endif
}

void fileMessageBox(const char* title, const std::string& text) {
#if QX_PLATFORM_WINDOWS
    // The converted strings are temporaries that live to the end of the statement, so they outlast
    // the box.
    MessageBoxW(nullptr, wideOf(text).c_str(), wideOf(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#else
    (void)title;
    (void)text;
#endif
}

}   // namespace qx
