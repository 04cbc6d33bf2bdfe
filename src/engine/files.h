// Paths and files: the one place where a path is taken apart or reaches the file system.
//
// Paths are UTF-8 strings everywhere in the program. On Linux they go to the system as they
// are and only '/' separates their parts. In the Windows build both '/' and '\' separate, a
// drive ("C:") starts an absolute path, and every path reaches the system as UTF-16 through the
// wide calls, so a folder named "Демо 日本" opens like any other; the command line is read the
// same way (fileArgumentsUtf8).
//
// Writing goes through one helper, FileReplace: the bytes go to a temporary file beside the
// target and are renamed over it once complete, so a reader never sees half a file and a
// failed write leaves an existing file byte for byte as it was, with no temporary left behind.
//
//   FileReplace out;
//   if (!fileReplaceOpen(&out, "dir/demo.dpk", &error)) ...   // creates "dir/.demo.dpk.XXXXXX"
//   ... write out.file (or close it with fileReplaceCloseStream and write out.temporary) ...
//   if (!fileReplaceCommit(&out, &error)) ...                  // or fileReplaceDiscard(&out)
//
// Errors are values: false or null, with the reason (the system's text, "No such file or
// directory") in *error where the caller asked for one; the caller names the file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qx {

// ---------------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------------

// True for a character that separates the parts of a path: '/', and '\' in the Windows build.
bool pathIsSeparator(char c);
// True for a path that does not depend on the current directory: it starts with a separator,
// or (Windows) with a drive letter and a colon.
bool pathIsAbsolute(const std::string& path);
// name inside dir: dir, a separator unless dir ends with one ('/', or on Windows '\' when dir
// has a backslash already), then name. An empty dir or "." is the current directory and gives
// name unchanged; an absolute name is returned as it is.
std::string pathJoin(const std::string& dir, const std::string& name);
// The directory part of a path with its trailing separator ("demos/x/" for "demos/x/a.dpk"),
// or "" for a bare name.
std::string pathDirectory(const std::string& path);
// The part after the last separator ("a.dpk" for "demos/x/a.dpk"); the path for a bare name.
std::string pathBaseName(const std::string& path);

// ---------------------------------------------------------------------------------------------
// Reading and looking
// ---------------------------------------------------------------------------------------------

// What the file system says about a path.
struct FileInfo {
    bool exists;        // the path names something
    bool directory;     // it is a directory
    bool regular;       // it is a regular file
    int64_t size;       // bytes (regular files); -1 when it does not exist
    int64_t mtime_ns;   // last modification, nanoseconds since 1970 (whole seconds on Windows)
    bool executable;    // a regular file its owner may run (Linux; false on Windows)
};

// The path's kind, size and time; exists false (and size -1) when it cannot be examined.
FileInfo fileStat(const std::string& path);
// fopen with a UTF-8 path (_wfopen on Windows); null when it cannot be opened (errno says why).
FILE* fileOpen(const std::string& path, const char* mode);
// A file written as it goes (a log): created for its owner only (read and write) or truncated,
// open for binary writing; null when it cannot be (errno says why).
FILE* fileCreateForOwner(const std::string& path);
// The whole file. False (bytes left empty) when it cannot be opened or read; *error, when
// given, then holds the reason.
bool fileReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error = nullptr);
// The names in a directory in the order the system gives them, without "." and "..". False
// when the directory cannot be read.
bool fileListDirectory(const std::string& dir, std::vector<std::string>* names);
// Creates one directory (on Linux 0777 less the umask, or 0700 when owner_only); true when it
// is made or exists already (errno then says why not).
bool fileMakeDirectory(const std::string& path, bool owner_only = false);
// True when both paths name the same existing file (the same device and file number).
bool fileSame(const std::string& a, const std::string& b);
// Removes a file when it is there (a scratch file a library wrote by its name); nothing when not.
void fileRemove(const std::string& path);
// The directory the running program's file is in, with its trailing separator (from
// /proc/self/exe, or the module's name on Windows); "" when the system does not say.
std::string fileProgramDirectory();

// ---------------------------------------------------------------------------------------------
// Replacing
// ---------------------------------------------------------------------------------------------

// A file being written under a temporary name beside its target. The temporary is private
// while written; on commit it gets the mode of the file it replaces, or for a new file the
// mode of any new file (0666 less the umask), or 0600 when opened private_when_new. An
// executable file gets the execute bits wherever that mode has read bits (0755 under umask
// 022); the Windows build has no such bits.
struct FileReplace {
    std::string target;              // the path asked for
    std::string temporary;           // the file written meanwhile; empty once committed or discarded
    FILE* file = nullptr;            // open for binary writing; null once closed
    bool private_when_new = false;   // a new target gets 0600 (files taken out of a package)
    bool executable = false;         // a program: execute bits beside the read bits (Linux)

    FileReplace() = default;
    FileReplace(const FileReplace&) = delete;
    FileReplace& operator=(const FileReplace&) = delete;
    ~FileReplace();   // an uncommitted temporary is removed on every way out
};

// Creates the temporary file ".NAME.XXXXXX" in the target's directory and opens it. False
// with the reason when the directory cannot take it.
bool fileReplaceOpen(FileReplace* out, const std::string& target, std::string* error, bool private_when_new = false);
// Closes the stream (the temporary stays) for writers that open the file by its name.
// False when the bytes written so far could not be flushed.
bool fileReplaceCloseStream(FileReplace* out);
// Flushes and closes the stream if still open, gives the file its mode and renames it over
// the target in one step. False with the reason (the temporary removed, an existing target
// untouched) when any of that fails, or when the stream had a write error.
bool fileReplaceCommit(FileReplace* out, std::string* error);
// Closes and removes the temporary. Safe to call more than once and after a commit.
void fileReplaceDiscard(FileReplace* out);
// The whole job for bytes at hand: open, write, commit.
bool fileReplaceWhole(const std::string& target, const void* bytes, size_t size, std::string* error,
                      bool private_when_new = false);

// ---------------------------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------------------------

// The program's arguments as UTF-8. On Windows the C runtime's argv is in the ANSI code page,
// which cannot hold every name: the arguments are read again from the wide command line and
// *argv is pointed at the UTF-8 copies (kept until the process ends). On Linux nothing changes.
void fileArgumentsUtf8(int* argc, char*** argv);

// ---------------------------------------------------------------------------------------------
// The user's view of the program's output
// ---------------------------------------------------------------------------------------------

// True when someone can read the standard streams: always on Linux; on Windows when a console
// is attached or standard output goes to a file or a pipe.
bool fileStandardOutputSeen();
// Windows: a message box with the title and the text (UTF-8), returning when it is closed.
// Nothing on Linux.
void fileMessageBox(const char* title, const std::string& text);

}   // namespace qx
