// Release files: the one writer of what ships with a demo — the package, its music, the
// players and a README — as a folder, a .zip or a .tar.gz, every file under one top-level
// folder so that unpacking never scatters files into the current directory.
//
//   Release release;
//   release.top = "mydemo-windows";
//   release.time = time(nullptr);
//   if (!releaseAddDemo(&release, "mydemo.dpk", "", &error)) ...     // package + its music
//   releaseAddFile(&release, "qxplayer.exe", "build-windows/qxplayer.exe", true);
//   releaseAddText(&release, "README.txt", readme, false);
//   if (!releaseWrite(release, releaseFormatOf(out), out, &error)) ...
//
// Nothing is read until releaseWrite; every file written goes through files.h's FileReplace,
// so a failed write leaves no partial archive behind. Errors are values: false with one line
// in *error naming the file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// One file of a release.
struct ReleaseFile {
    std::string name;             // path inside the top folder, parts separated by '/' ("lib/libSDL-1.2.so.0")
    std::string source;           // the file whose bytes are shipped; empty when bytes holds them
    std::vector<uint8_t> bytes;   // the content itself when source is empty
    bool executable = false;      // a program: mode 0755 (zip: Unix attributes; folder: Linux only)
};

// A whole release, in the order its files are written.
struct Release {
    std::string top;                  // the one top-level folder every file sits in ("sample-linux-x64")
    std::vector<ReleaseFile> files;   // the files, each name used once
    int64_t time = 0;                 // modification time of every archive entry, seconds since 1970 (UTC)
};

// How a release is written.
enum ReleaseFormat {
    kReleaseFolder = 0,   // DIR/top/... written file by file
    kReleaseZip = 1,      // a zip archive, deflated (zlib), with Unix modes
    kReleaseTarGz = 2,    // a ustar archive through gzip (zlib)
};

// The format an output path asks for: ".zip", ".tar.gz" or ".tgz" (any case), else a folder.
ReleaseFormat releaseFormatOf(const std::string& path);

// Adds the package under its base name and the music its "demo.xmlz" names, under that name
// beside the package, where the player looks first. The music comes from music_path when it is
// not empty, else from where the player finds it (audio.h's musicFilePath beside the package,
// then in its music/ directory). False with the reason when the package or its demo document
// cannot be read (the release then unchanged), the music cannot be found (the message names it), the document names a
// music path that cannot sit beside the package (absolute, or leaving its folder), or a
// music_path is given for a demo that names no music.
bool releaseAddDemo(Release* release, const std::string& package_path, const std::string& music_path,
                    std::string* error);
// Adds a file copied from source.
void releaseAddFile(Release* release, const std::string& name, const std::string& source, bool executable);
// Adds a file whose content is the text (written as it is: the caller chooses the line ends).
void releaseAddText(Release* release, const std::string& name, const std::string& text, bool executable);

// Writes the release to path in the format: the archive file, or for a folder the directory
// the top folder is made in. The names are checked first (relative, no "." or ".." parts, each
// used once) and every source is read; an archive holds the folders too. False with the reason
// (the archive not written, or for a folder the files before the failure kept) when a name is
// refused, a source cannot be read, or a file cannot be written.
bool releaseWrite(const Release& release, ReleaseFormat format, const std::string& path, std::string* error);

}   // namespace qx
