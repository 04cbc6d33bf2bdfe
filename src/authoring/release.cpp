/*
 * Gathers the files of a release in a list and writes them under one top folder as plain files, a
 * zip archive or a gzipped tar. The add functions only append entries to the Release; names are
 * checked and content is loaded when releaseWrite runs. It calls releaseLoad first, which fills a
 * vector of contents parallel to release.files, and then hands both to the writer for the format.
 * The three writers take their folder list from releaseFolders, so a release has the same tree in
 * each format. An archive goes to one FileReplace that is committed only after the last byte,
 * while the folder writer uses one FileReplace for each file.
 */
#include "release.h"

#include <tinyxml.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "audio.h"
#include "description.h"
#include "files.h"
#include "package.h"

namespace qx {

namespace {

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

// A name inside the top folder: relative, '/'-separated parts, none empty, "." or "..", and no
// backslash (a separator to Windows' unpackers).
bool releaseNameSound(const std::string& name) {
    // A ':' is refused as well, since Windows reads it as a drive letter or a stream name.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    // The bound is inclusive so that a trailing '/' is caught: for "lib/" the second round starts
    // at 4, the size of the name, finds an empty part and refuses it.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Every folder the files need, parents before children, each once ("lib/" for "lib/a.so").
std::vector<std::string> releaseFolders(const Release& release) {
    std::vector<std::string> folders;
    std::set<std::string> seen;
    for (const ReleaseFile& file : release.files) {
        // Cutting after each '/' from left to right is what puts parents first: "a/b/c.so" gives
        // "a/" and then "a/b/". A file directly in the top folder gives nothing, and the top
        // folder itself is not listed, so each writer adds it.
        for (size_t slash = file.name.find('/'); slash != std::string::npos; slash = file.name.find('/', slash + 1)) {
            const std::string folder = file.name.substr(0, slash + 1);
            if (seen.insert(folder).second) folders.push_back(folder);
        }
    }
    return folders;
}

// Checks the names and reads every file's content; false with the reason.
bool releaseLoad(const Release& release, std::vector<std::vector<uint8_t>>* contents, std::string* error) {
    // The top folder must be a single part, because the writers put it in front of every name and
    // make it as one folder.
    if (!releaseNameSound(release.top) || release.top.find('/') != std::string::npos) {
        *error = "the top folder \"" + release.top + "\" is not a plain folder name";
        return false;
    }
    // All names are checked before the first source is opened, so a bad name is reported without
    // reading anything. Names are compared byte for byte, so "A.txt" and "a.txt" count as two.
    std::set<std::string> names;
    for (const ReleaseFile& file : release.files) {
        if (!releaseNameSound(file.name)) {
            *error = "the release name \"" + file.name + "\" is not a relative path inside its folder";
            return false;
        }
        if (!names.insert(file.name).second) {
            *error = "the release names \"" + file.name + "\" twice";
            return false;
        }
    }
    // One entry is added for each file, empty ones included, so that contents[i] belongs to
    // release.files[i]. The writers index both with the same i.
    contents->clear();
    for (const ReleaseFile& file : release.files) {
        contents->emplace_back();
        // An empty source is the sign that the content is in bytes; an empty text therefore ships
        // as an empty file.
        if (file.source.empty()) {
            contents->back() = file.bytes;
            continue;
        }
        std::string reason;
        if (!fileReadWhole(file.source, &contents->back(), &reason)) {
            *error = "cannot read " + file.source + ": " + reason;
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Byte writing
// ---------------------------------------------------------------------------------------------

void putLe16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(uint8_t(value));
    out->push_back(uint8_t(value >> 8));
}

// The low half goes first: 0x04034b50 is written as the bytes 50 4b 03 04, whatever the byte order
// of the machine.
void putLe32(std::vector<uint8_t>* out, uint32_t value) {
    putLe16(out, value & 0xFFFF);
    putLe16(out, value >> 16);
}

void putBytes(std::vector<uint8_t>* out, const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), p, p + size);
}

bool writeBytes(FILE* file, const std::vector<uint8_t>& bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// ---------------------------------------------------------------------------------------------
// Zip
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kZipLocalSignature = 0x04034b50;
constexpr uint32_t kZipCentralSignature = 0x02014b50;
constexpr uint32_t kZipEndSignature = 0x06054b50;
constexpr uint16_t kZipVersion = 20;               // 2.0: deflate and folders
constexpr uint16_t kZipMadeByUnix = 3 << 8 | 20;   // the external attributes hold a Unix mode
constexpr uint16_t kZipFlagUtf8 = 1 << 11;         // names are UTF-8
constexpr uint16_t kZipStored = 0;
constexpr uint16_t kZipDeflated = 8;
constexpr uint32_t kZipMaxSize = 0xFFFFFFFFu;      // no zip64: every size and offset fits 32 bits
// The end record counts the members in 16 bits, and folders count as members too.
constexpr size_t kZipMaxEntries = 0xFFFF;

// One member as both headers describe it.
struct ZipMember {
    std::string name;              // full name, top folder included ("demo/lib/")
    std::vector<uint8_t> data;     // what is stored (deflated, or the bytes as they are)
    uint16_t method;               // kZipStored or kZipDeflated
    uint32_t crc;                  // of the uncompressed bytes
    uint32_t size;                 // uncompressed bytes
    // The central directory holds this in the high half of its attributes: 0100755 is 0x81ED and
    // is written as 0x81ED0000, while the folder mode 040755 becomes 0x41ED0010 with the MS-DOS
    // folder bit.
    uint32_t mode;                 // Unix mode with its file type bits
    // Zero until zipWrite has reached the member; the central directory needs it afterwards.
    uint32_t offset;               // of the local header
};

// MS-DOS date and time of a moment (local headers carry no zone: UTC is written).
void zipDosTime(int64_t seconds, uint16_t* date, uint16_t* time) {
    std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm parts{};
#if QX_PLATFORM_WINDOWS
    // The Windows function takes the result first, the POSIX one takes the moment first.
    gmtime_s(&parts, &moment);
#else
    gmtime_r(&moment, &parts);
#endif
    // tm_year counts from 1900, so 80 is 1980, and earlier moments become midnight on 1 January
    // 1980. Otherwise the fields are packed into 16 bits each: 2024-03-15 gives 44 << 9 | 3 << 5 |
    // 15 = 22639. Seconds are halved to fit five bits, so 12:30:45 is stored as 12:30:44.
    if (parts.tm_year < 80) {   // the format starts in 1980
        *date = 1 << 5 | 1;
        *time = 0;
        return;
    }
    *date = uint16_t((parts.tm_year - 80) << 9 | (parts.tm_mon + 1) << 5 | parts.tm_mday);
    *time = uint16_t(parts.tm_hour << 11 | parts.tm_min << 5 | parts.tm_sec / 2);
}

// Raw deflate at zlib's best level; false when zlib fails (out of memory).
bool zipDeflate(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    z_stream stream{};
    // Negative window bits ask for deflate data without zlib's own header and checksum; the zip
    // headers carry the sizes and the CRC instead.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // The whole input is compressed by one call with Z_FINISH, so the buffer starts at the worst
    // case for these settings. It can only be asked for once the stream is set up, and the buffer
    // is cut to the bytes really made afterwards.
    out->resize(deflateBound(&stream, uLong(in.size())));
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = uInt(in.size());
    stream.next_out = out->data();
    stream.avail_out = uInt(out->size());
    const int status = deflate(&stream, Z_FINISH);
    out->resize(stream.total_out);
    deflateEnd(&stream);
    // Only Z_STREAM_END means that all the input was taken and the stream was closed; other
    // results leave out incomplete.
    return status == Z_STREAM_END;
}

// The run of fields that the local header and the central directory entry share, in the same
// order. Writing both through here keeps the two descriptions of a member equal. The compressed
// size comes before the uncompressed one.
void zipHeaderFields(std::vector<uint8_t>* out, const ZipMember& member, uint16_t date, uint16_t time) {
    putLe16(out, kZipFlagUtf8);
    putLe16(out, member.method);
    putLe16(out, time);
    putLe16(out, date);
    putLe32(out, member.crc);
    putLe32(out, uint32_t(member.data.size()));
    putLe32(out, member.size);
    putLe16(out, uint16_t(member.name.size()));
    putLe16(out, 0);   // extra field
}

// Writes each member's local header and data, then the central directory, then the end record. The
// offsets are counted here rather than asked of the file, so the archive must start at the
// beginning of the file.
bool zipWrite(FILE* file, std::vector<ZipMember>* members, int64_t when, std::string* error) {
    if (members->size() > kZipMaxEntries) {
        *error = "too many files for a zip archive";
        return false;
    }
    uint16_t date, time;
    zipDosTime(when, &date, &time);
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
    for (ZipMember& member : *members) {
        // Only the start of a member has to fit 32 bits at this point; the check after the
        // directory is built covers the end of the last one.
        if (offset > kZipMaxSize) {
            *error = "the zip archive would pass 4 GiB";
            return false;
        }
        member.offset = uint32_t(offset);
        bytes.clear();
        putLe32(&bytes, kZipLocalSignature);
        putLe16(&bytes, kZipVersion);
        zipHeaderFields(&bytes, member, date, time);
        putBytes(&bytes, member.name.data(), member.name.size());
        if (!writeBytes(file, bytes) || !writeBytes(file, member.data)) {
            *error = std::strerror(errno);
            return false;
        }
        // A local header takes 30 bytes plus the name. With the top folder "demo/" as first
        // member, at offset 0 and without data, the second member starts at 35.
        offset += bytes.size() + member.data.size();
    }
    // The directory is built in a second pass, when every offset is known. Each entry takes 46
    // bytes plus the name.
    bytes.clear();
    for (const ZipMember& member : *members) {
        putLe32(&bytes, kZipCentralSignature);
        putLe16(&bytes, kZipMadeByUnix);
        putLe16(&bytes, kZipVersion);
        zipHeaderFields(&bytes, member, date, time);
        putLe16(&bytes, 0);   // comment
        putLe16(&bytes, 0);   // disk
        putLe16(&bytes, 0);   // internal attributes
        // Unix mode in the high half; the low byte's 0x10 marks a folder for MS-DOS readers.
        putLe32(&bytes, member.mode << 16 | ((member.mode & 0170000) == 0040000 ? 0x10 : 0));
        putLe32(&bytes, member.offset);
        putBytes(&bytes, member.name.data(), member.name.size());
    }
    // Passing this check means that the directory's offset and its size both fit the 32-bit fields
    // of the end record.
    if (offset + bytes.size() > kZipMaxSize) {
        *error = "the zip archive would pass 4 GiB";
        return false;
    }
    // Taken before the end record is added to the same buffer, because the size must cover the
    // directory entries alone.
    const uint32_t directory_size = uint32_t(bytes.size());
    putLe32(&bytes, kZipEndSignature);
    // Two disk numbers come first, then the member count twice: for this disk and for the whole
    // archive, which are the same in an archive of one part.
    putLe16(&bytes, 0);
    putLe16(&bytes, 0);
    putLe16(&bytes, uint16_t(members->size()));
    putLe16(&bytes, uint16_t(members->size()));
    putLe32(&bytes, directory_size);
    putLe32(&bytes, uint32_t(offset));
    putLe16(&bytes, 0);   // comment
    if (!writeBytes(file, bytes)) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

// Lists the members in archive order: the top folder, the folders below it, then the files.
// Folders have names ending in '/', no data and a CRC of 0. Each file's data is compressed here
// and kept in memory until zipWrite runs.
bool zipMembers(const Release& release, const std::vector<std::vector<uint8_t>>& contents,
                std::vector<ZipMember>* members, std::string* error) {
    members->push_back(ZipMember{release.top + "/", {}, kZipStored, 0, 0, 0040755, 0});
    for (const std::string& folder : releaseFolders(release))
        members->push_back(ZipMember{release.top + "/" + folder, {}, kZipStored, 0, 0, 0040755, 0});
    for (size_t i = 0; i < release.files.size(); ++i) {
        const std::vector<uint8_t>& content = contents[i];
        // This must come before the conversions to 32 bits below, which would silently cut a
        // larger size.
        if (content.size() >= kZipMaxSize) {
            *error = release.files[i].name + " is too large for a zip archive";
            return false;
        }
        ZipMember member{release.top + "/" + release.files[i].name, {}, kZipDeflated, 0, uint32_t(content.size()),
                         release.files[i].executable ? 0100755u : 0100644u, 0};
        // The inner call gives zlib's starting value. The CRC covers the uncompressed bytes, so it
        // stays right when the member is stored instead of deflated below.
        member.crc = uint32_t(crc32(crc32(0, nullptr, 0), content.data(), uInt(content.size())));
        if (!zipDeflate(content, &member.data)) {
            *error = "out of memory compressing " + release.files[i].name;
            return false;
        }
        // Content that deflate cannot shrink is stored as it is. An empty file takes this way too,
        // since even an empty deflate stream has some bytes. The size and CRC need no change, but
        // data and method must change together.
        if (member.data.size() >= content.size()) {
            member.data = content;
            member.method = kZipStored;
        }
        members->push_back(std::move(member));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tar through gzip
// ---------------------------------------------------------------------------------------------

constexpr size_t kTarBlock = 512;

// The octal field of a ustar header, zero-padded and terminated.
// Values too large for the field keep their low digits: callers stay below 8 GiB.
void tarOctal(uint8_t* field, size_t width, uint64_t value) {
    // Fills the digits from the right and leaves the last byte for the terminator: 0755 in a field
    // of 8 becomes "0000755" and a zero byte.
    for (size_t i = width - 1; i-- > 0; value >>= 3) field[i] = uint8_t('0' + (value & 7));
    field[width - 1] = 0;
}

// A ustar header; false when the name fits neither the name field nor prefix + name.
bool tarHeader(std::vector<uint8_t>* out, const std::string& name, uint32_t mode, char type, uint64_t size,
               int64_t when) {
    // Starting from zeros leaves the unused fields empty and ends every name shorter than its
    // field. A name of exactly 100 bytes fills the field without a terminator, which ustar allows.
    uint8_t header[kTarBlock] = {};
    std::string prefix, rest = name;
    if (rest.size() > 100) {
        // Split at a '/' so that the prefix takes at most 155 bytes and the rest at most 100.
        const size_t slash = name.rfind('/', std::min<size_t>(name.size() - 2, 155));
        // The last usable '/' leaves the shortest rest. For a 200-byte name with slashes at 90 and
        // 150 the one at 150 is taken: a prefix of 150 bytes and a rest of 49. The search starts
        // before the final character, so a folder's closing '/' is not chosen, which would leave
        // the rest empty.
        if (slash == std::string::npos || name.size() - slash - 1 > 100) return false;
        prefix = name.substr(0, slash);
        rest = name.substr(slash + 1);
    }
    std::memcpy(header, rest.data(), rest.size());
    tarOctal(header + 100, 8, mode);
    tarOctal(header + 108, 8, 0);   // uid
    tarOctal(header + 116, 8, 0);   // gid
    tarOctal(header + 124, 12, size);
    // A time before 1970 is written as 0, since the field has no sign.
    tarOctal(header + 136, 12, uint64_t(when < 0 ? 0 : when));
    // The checksum is defined over the header with its own field full of spaces, so they must be
    // in place before the sum is taken, and every other field must be written by then too.
    std::memset(header + 148, ' ', 8);
    header[156] = uint8_t(type);
    // Six bytes, so the terminator is copied as part of the magic; the version "00" that follows
    // has none.
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    std::memcpy(header + 345, prefix.data(), prefix.size());
    // The sum is at most 512 * 255 = 130560, or 377000 in octal, so six digits are enough.
    uint32_t sum = 0;
    for (uint8_t byte : header) sum += byte;
    tarOctal(header + 148, 7, sum);   // six digits, a terminator, and the space left from above
    putBytes(out, header, sizeof header);
    return true;
}

// A gzip stream into a file, fed as the archive is laid out.
struct GzipSink {
    FILE* file;
    z_stream stream;
    std::vector<uint8_t> buffer;
};

// Compresses one piece and writes whatever comes out. Without Z_FINISH zlib may hold output back
// for later calls, so the last piece must be fed with Z_FINISH, or the end of the archive and the
// gzip trailer are lost.
bool gzipFeed(GzipSink* sink, const uint8_t* bytes, size_t size, int flush) {
    sink->stream.next_in = const_cast<Bytef*>(bytes);
    sink->stream.avail_in = uInt(size);
    int status;
    // A full output buffer may mean that more is waiting, so the loop goes on until some room is
    // left, and for the last piece until zlib reports the end of the stream.
    do {
        sink->stream.next_out = sink->buffer.data();
        sink->stream.avail_out = uInt(sink->buffer.size());
        status = deflate(&sink->stream, flush);
        // Z_BUF_ERROR is not treated as a failure: it only says that there was nothing more to do,
        // which happens when the round before filled the buffer exactly.
        if (status == Z_STREAM_ERROR) return false;
        const size_t made = sink->buffer.size() - sink->stream.avail_out;
        if (made > 0 && std::fwrite(sink->buffer.data(), 1, made, sink->file) != made) return false;
    } while (sink->stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
}

// Lays the whole tar archive out in memory first and then compresses it, so a name that does not
// fit is found before anything is written to file. Type '5' marks a folder and '0' a regular file.
bool tarGzWrite(FILE* file, const Release& release, const std::vector<std::vector<uint8_t>>& contents,
                std::string* error) {
    std::vector<uint8_t> archive;
    // Once a header fails, named stays false: the && skips the headers after it and the file loop
    // stops.
    bool named = tarHeader(&archive, release.top + "/", 040755, '5', 0, release.time);
    for (const std::string& folder : releaseFolders(release))
        named = named && tarHeader(&archive, release.top + "/" + folder, 040755, '5', 0, release.time);
    for (size_t i = 0; i < release.files.size() && named; ++i) {
        named = tarHeader(&archive, release.top + "/" + release.files[i].name,
                          release.files[i].executable ? 0755 : 0644, '0', contents[i].size(), release.time);
        putBytes(&archive, contents[i].data(), contents[i].size());
        // Content is padded with zeros to whole blocks, where the next header must start. A first
        // header of 512 bytes and 700 bytes of content make 1212, rounded up to 1536; a size that
        // is already a multiple of 512 stays.
        archive.resize((archive.size() + kTarBlock - 1) / kTarBlock * kTarBlock, 0);
    }
    if (!named) {
        *error = "a name is too long for a tar archive";
        return false;
    }
    archive.resize(archive.size() + 2 * kTarBlock, 0);   // the end: two empty blocks

    GzipSink sink{file, {}, std::vector<uint8_t>(1 << 16)};
    // Adding 16 to the window bits makes zlib write the gzip header and trailer itself.
    if (deflateInit2(&sink.stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        *error = "out of memory";
        return false;
    }
    // Fed in pieces that fit zlib's 32-bit counts.
    bool written = true;
    size_t done = 0;
    // The archive holds at least the top folder's header and the two end blocks, so the loop runs
    // at least once and the stream is always given its Z_FINISH unless a write fails first.
    while (written && done < archive.size()) {
        const size_t piece = std::min<size_t>(archive.size() - done, 1u << 30);
        // Moved forward before the call, so that reaching the full size marks the last piece; the
        // pointer steps back by piece to make up for it. An archive of 2.5 GiB goes in as 1, 1 and
        // 0.5 GiB, and only the third carries Z_FINISH.
        done += piece;
        written = gzipFeed(&sink, archive.data() + done - piece, piece, done == archive.size() ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&sink.stream);
    if (!written) *error = std::strerror(errno);
    return written;
}

// ---------------------------------------------------------------------------------------------
// Folder
// ---------------------------------------------------------------------------------------------

bool folderWrite(const Release& release, const std::vector<std::vector<uint8_t>>& contents, const std::string& dir,
                 std::string* error) {
    const std::string top = pathJoin(dir, release.top);
    std::vector<std::string> folders = releaseFolders(release);
    // The empty string stands for the top folder and goes first, since every other folder is made
    // inside it.
    folders.insert(folders.begin(), std::string());
    for (const std::string& folder : folders) {
        // Folder names end in '/', which is cut off here: "lib/" becomes "lib" under the top
        // folder.
        const std::string path = folder.empty() ? top : pathJoin(top, folder.substr(0, folder.size() - 1));
        if (!fileMakeDirectory(path)) {
            *error = "cannot make the folder " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    for (size_t i = 0; i < release.files.size(); ++i) {
        const std::string path = pathJoin(top, release.files[i].name);
        FileReplace out;
        out.executable = release.files[i].executable;
        std::string reason;
        // The steps run in order and the first failure ends the write. writeBytes gives no reason
        // of its own, so an empty reason below means that errno has to explain it.
        if (!fileReplaceOpen(&out, path, &reason) || !writeBytes(out.file, contents[i]) ||
            !fileReplaceCommit(&out, &reason)) {
            *error = "cannot write " + path + ": " + (reason.empty() ? std::strerror(errno) : reason);
            return false;
        }
    }
    return true;
}

// Only text is folded to lower case, and only its ASCII letters, so end must be given in lower
// case.
bool endsWith(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

}   // namespace

// The whole ending counts: a path ending in a bare ".tar" or ".gz" asks for a folder.
ReleaseFormat releaseFormatOf(const std::string& path) {
    if (endsWith(path, ".zip")) return kReleaseZip;
    if (endsWith(path, ".tar.gz") || endsWith(path, ".tgz")) return kReleaseTarGz;
    return kReleaseFolder;
}

// Opens the package only to learn the music's name; the bytes to ship are read later by
// releaseWrite. Entries are added only after the last check, so each failure leaves the release as
// it was.
bool releaseAddDemo(Release* release, const std::string& package_path, const std::string& music_path,
                    std::string* error) {
    Package* package = packageOpen(package_path.c_str());
    if (!package) {
        *error = "cannot open " + package_path;
        return false;
    }
    TiXmlDocument demo;
    const bool loaded = loadDescriptionDocument(package, "demo.xmlz", &demo);
    // Closed before loaded is looked at, so that success and failure both release the package.
    packageClose(package);
    if (!loaded) {
        *error = package_path + ": its demo document \"demo.xmlz\" cannot be read";
        return false;
    }
    const TiXmlElement* music = descriptionMusicElement(&demo);
    // A missing music element and an element without a "file" attribute are treated alike, as a
    // demo without music. An empty attribute is not: it goes on to the name check and is refused
    // there.
    const char* name = music ? music->Attribute("file") : nullptr;
    if (!name) {
        if (music_path.empty()) {   // a demo without music runs on the system clock
            releaseAddFile(release, pathBaseName(package_path), package_path, false);
            return true;
        }
        *error = package_path + " names no music: " + music_path + " would never be played";
        return false;
    }
    // The music ships under the name the document gives it, beside the package.
    const std::string shipped = name;
    // The name becomes a path in the release, so it is held to the same rule that releaseLoad
    // applies later. A name such as "music/a.ogg" passes and brings its folder along.
    if (!releaseNameSound(shipped)) {
        *error = package_path + ": its music \"" + shipped + "\" cannot be shipped beside the package";
        return false;
    }
    // A music_path given by the caller wins over the search and must be a regular file. It may
    // have any name of its own, because the file ships under the document's name.
    std::string source = music_path;
    if (source.empty()) {
        source = musicFilePath(pathDirectory(package_path), shipped);
        if (source.empty()) {
            *error = package_path + ": its music \"" + shipped +
                     "\" is neither beside the package nor in its music/ directory (give it with --music)";
            return false;
        }
    } else if (!fileStat(source).regular) {
        *error = "cannot open the music " + source;
        return false;
    }
    releaseAddFile(release, pathBaseName(package_path), package_path, false);
    releaseAddFile(release, shipped, source, false);
    return true;
}

// Nothing is checked here: a bad or repeated name, or a source that cannot be read, shows up in
// releaseWrite. The source must not be empty, or the entry would count as one that holds its own
// bytes and ship as an empty file.
void releaseAddFile(Release* release, const std::string& name, const std::string& source, bool executable) {
    ReleaseFile file;
    file.name = name;
    file.source = source;
    file.executable = executable;
    release->files.push_back(std::move(file));
}

// Leaves source empty, which tells releaseLoad to take the bytes stored here.
void releaseAddText(Release* release, const std::string& name, const std::string& text, bool executable) {
    ReleaseFile file;
    file.name = name;
    file.bytes.assign(text.begin(), text.end());
    file.executable = executable;
    release->files.push_back(std::move(file));
}

bool releaseWrite(const Release& release, ReleaseFormat format, const std::string& path, std::string* error) {
    std::vector<std::vector<uint8_t>> contents;
    // Everything is loaded before an output is opened, so a missing source leaves the target
    // untouched. All contents are in memory at the same time while the writer runs.
    if (!releaseLoad(release, &contents, error)) return false;
    if (format == kReleaseFolder) return folderWrite(release, contents, path, error);

    FileReplace out;
    std::string reason;
    if (!fileReplaceOpen(&out, path, &reason)) {
        *error = "cannot write " + path + ": " + reason;
        return false;
    }
    bool written;
    switch (format) {
        case kReleaseZip: {
            std::vector<ZipMember> members;
            // The members must be complete before zipWrite starts, and it is skipped when listing
            // them failed, so reason keeps the first error.
            written = zipMembers(release, contents, &members, &reason) && zipWrite(out.file, &members, release.time, &reason);
            break;
        }
        case kReleaseTarGz:
            written = tarGzWrite(out.file, release, contents, &reason);
            break;
        default:   // no other kind is written
            reason = "unknown release format";
            written = false;
            break;
    }
    // The commit is tried only after the writer succeeded; a failure of either one leads to the
    // discard, and reason then holds the message of the step that failed.
    if (!written || !fileReplaceCommit(&out, &reason)) {
        fileReplaceDiscard(&out);
        *error = "cannot write " + path + ": " + reason;
        return false;
    }
    return true;
}

}   // namespace qx
