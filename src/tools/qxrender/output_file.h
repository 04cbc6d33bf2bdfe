// Output files that appear whole or not at all: everything is written to a temporary file
// beside the final name (same directory, so the last step is a rename on one file system),
// which is renamed when complete and removed otherwise.
//
//   OutputFile out;
//   if (!outputFileCreate(&out, "dir/capture.mp4", &error)) ...   // creates "dir/.capture.mp4.XXXXXX"
//   ... write out.temp_path (or out.fd) ...
//   outputFileCommit(&out, &error);   // or outputFileDiscard(&out)
#pragma once
#include <string>

namespace qxrender {

struct OutputFile {
    std::string final_path;   // the name the user asked for
    std::string temp_path;    // the hidden file written meanwhile; empty once committed or removed
    int fd = -1;              // open for writing until outputFileCloseFd

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();   // an uncommitted file is removed on every way out
};

// Creates the temporary file (mode as for any new file under the umask); false with one line
// in *error when the directory cannot be written.
bool outputFileCreate(OutputFile* out, const std::string& final_path, std::string* error);
// Closes the descriptor (the file stays) for writers that open the file by its name.
void outputFileCloseFd(OutputFile* out);
// Renames the finished file to its final name.
bool outputFileCommit(OutputFile* out, std::string* error);
// Removes the temporary file. Safe to call more than once and after a commit.
void outputFileDiscard(OutputFile* out);

}   // namespace qxrender
