// The package module: reading named entries, the layout the builders write, refusing bad
// tables and ranges, safe extraction and the entry lists.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package.h"
#include "test_support.h"

namespace {

using qx::Package;
using qx::PackageEntryList;

// Where the data begins in a package of n entries: signature, table, end marker.
uint32_t dataStart(uint32_t n) { return 3 + 40 * n + 32; }

// Reads four bytes, most significant first, so 00 00 00 73 gives 115. Each byte is widened to
// uint32_t before the shift, because a promoted int moved 24 places could run into its sign bit.
// The index is not checked: at + 3 must lie inside the vector.
uint32_t bigEndianAt(const Bytes& bytes, size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           uint32_t(bytes[at + 3]);
}

// Inverse of bigEndianAt. It overwrites four existing bytes and leaves the size alone, so a test
// can patch one offset in a finished package without moving the data behind it. The bytes up to at
// + 3 must already exist.
void setBigEndianAt(Bytes* bytes, size_t at, uint32_t value) {
    (*bytes)[at] = uint8_t(value >> 24);
    (*bytes)[at + 1] = uint8_t(value >> 16);
    (*bytes)[at + 2] = uint8_t(value >> 8);
    (*bytes)[at + 3] = uint8_t(value);
}

// Stops at the node whose name is null, which ends the list, so an empty list gives an empty
// vector. The head itself must not be null. The names are copied, so the result outlives
// entryListFree.
std::vector<std::string> listNames(PackageEntryList* list) {
    std::vector<std::string> names;
    for (PackageEntryList* node = list; node->name; node = node->next) names.push_back(node->name);
    return names;
}

// Result of one read: the bytes (when found) and what the module printed.
struct ReadResult {
    bool found;
    // Empty both for a missing entry and for an entry of zero bytes; found tells the two apart.
    std::string bytes;
    std::string printed;
};

// Opens and closes the package on each call, so a test can rewrite the file between two reads. If
// the package does not open, the failure is recorded and an empty result comes back instead of a
// null package being used.
ReadResult readEntry(const std::string& package_path, const char* name) {
    Package* package = qx::packageOpen(package_path.c_str());
    EXPECT_NE(package, nullptr);
    ReadResult result{false, "", ""};
    if (!package) return result;
    // Capturing starts after the open and ends right after the read, so printed holds the output
    // of the read alone.
    testing::internal::CaptureStdout();
    // A start value that no test entry has as its length. If a read of an empty entry left it
    // untouched, the copy below would take 12345 bytes instead of none.
    uint32_t size = 12345;
    uint8_t* bytes = qx::packageReadEntry(package, name, &size);
    result.printed = testing::internal::GetCapturedStdout();
    // The pointer decides, not the size: an empty entry comes back as a non-null buffer with size
    // 0.
    result.found = bytes != nullptr;
    if (bytes) result.bytes.assign(reinterpret_cast<char*>(bytes), size);
    // The buffer belongs to the caller and is released with free. For a missing entry it is null,
    // which free accepts.
    std::free(bytes);
    qx::packageClose(package);
    return result;
}

// Files in a directory, to see that a failed build leaves no temporary file behind.
int countFiles(const std::string& dir) {
    // The -A option lists names beginning with a dot too, so a hidden temporary file would be
    // counted, but leaves out . and .. themselves. The count relies on one name per line, and the
    // directory path must hold no single quote.
    std::string listing;
    runCommand("ls -A '" + dir + "'", &listing);
    int lines = 0;
    for (char c : listing) lines += c == '\n';
    return lines;
}

// Googletest constructs a new fixture object for each test, so each has its own TempDir, and
// path() turns a bare name into one below it.
class PackageTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path(const std::string& name) const { return dir.file(name); }
};

// ---------------------------------------------------------------------------------------------
// Layout written by the builders
// ---------------------------------------------------------------------------------------------

TEST_F(PackageTest, BuildLaysOutTwoFilesOfTenAndFiveBytes) {
    const Bytes ten = bytesOf("0123456789");
    const Bytes five = bytesOf("abcde");
    writeFileBytes(path("ten.bin"), ten);
    writeFileBytes(path("five.bin"), five);
    PackageEntryList* list = qx::entryListCreate();
    const std::string source_dir = dir.path + "/";
    qx::entryListAppend(list, "ten.bin", source_dir.c_str());
    qx::entryListAppend(list, "five.bin", source_dir.c_str());

    testing::internal::CaptureStdout();
    EXPECT_EQ(qx::packageBuild(list, path("out.dpk").c_str(), nullptr), 0);
    // The count covers nodes carried over from a source package, so two file nodes give 0. The
    // sizes of the files follow in list order.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "count = 0\nsize of the file: 10\nsize of the file: 5\n");

    const Bytes out = readFileBytes(path("out.dpk"));
    const uint32_t first = dataStart(2);   // 115
    ASSERT_EQ(out.size(), first + 10 + 5);
    EXPECT_EQ(out[0], 0x44);
    EXPECT_EQ(out[1], 0x50);
    EXPECT_EQ(out[2], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[3])), "ten.bin");
    // Offsets count from the beginning of the package, and the end offset names the last byte, not
    // the one after it. Here ten.bin takes bytes 115 to 124 and five.bin 125 to 129, which makes
    // 130 bytes in all.
    EXPECT_EQ(bigEndianAt(out, 3 + 32), first);
    EXPECT_EQ(bigEndianAt(out, 3 + 36), first + 10 - 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[43])), "five.bin");
    EXPECT_EQ(bigEndianAt(out, 43 + 32), first + 10);
    EXPECT_EQ(bigEndianAt(out, 43 + 36), first + 10 + 5 - 1);
    EXPECT_EQ(first, 115u);
    EXPECT_EQ(out.size(), 130u);
    // Name fields are zero-padded and the end marker is 32 zero bytes.
    for (size_t i = 3 + 7; i < 3 + 32; ++i) EXPECT_EQ(out[i], 0) << i;
    // The marker stands where a third slot would begin: 3 + 40 * 2 = 83. It runs to 114, directly
    // before the data at 115.
    for (size_t i = 83; i < 115; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(Bytes(out.begin() + first, out.begin() + first + 10), ten);
    EXPECT_EQ(Bytes(out.begin() + first + 10, out.end()), five);
    // The test fixture's writer lays packages out the same way.
    writeTestPackage(path("expected.dpk"), {{"ten.bin", ten}, {"five.bin", five}});
    EXPECT_EQ(out, readFileBytes(path("expected.dpk")));

    // A new package has the permissions of any file the user creates: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info;
    ASSERT_EQ(::stat(path("out.dpk").c_str(), &info), 0);
    // With a umask of 022 the expected value is 0644. Masking with 0777 drops the file type bits
    // that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
    qx::entryListFree(list);
}

// last_end is compared only when the layout fits and has at least one entry, so the zeros in the
// refused rows and in the empty row are placeholders.
struct LayoutCase {
    std::vector<uint64_t> sizes;   // entry lengths, named e0, e1, ...
    bool fits;                     // every offset stays within 32 bits
    uint32_t last_end;             // the last entry's end offset when it fits
};

TEST(PackageLayout, TheHeadHoldsOffsetsWithin32BitsOrIsRefused) {
    // The cast comes before the shift because 32 places do not fit in a 32-bit int.
    const uint64_t four_gib = uint64_t(1) << 32;
    const LayoutCase cases[] = {
        {{}, true, 0},
        {{0}, true, 74},                        // empty: end = start - 1, start 75
        {{10, 5}, true, 129},                   // 115 + 15 - 1
        {{four_gib - 75}, true, 0xFFFFFFFFu},   // the last byte at 4 GiB - 1
        {{four_gib - 74}, false, 0},            // one byte too many
        {{four_gib - 115, 0}, false, 0},        // an empty entry starting at 4 GiB
    };
    // The two-entry refusal turns on a start offset. The first entry ends at 115 + (4 GiB - 115) -
    // 1 = 4 GiB - 1, which fits. The empty second one would start at 4 GiB and end at 4 GiB - 1,
    // so a check of end offsets alone would let it through.
    for (const LayoutCase& c : cases) {
        std::vector<qx::PackageLayoutEntry> entries;
        // The middle field is null and only the length is filled in, so sizes near 4 GiB are tried
        // without allocating or writing that much data.
        for (size_t k = 0; k < c.sizes.size(); ++k) entries.push_back({"e" + std::to_string(k), nullptr, c.sizes[k]});
        std::vector<uint8_t> head;
        ASSERT_EQ(qx::packageLayoutHead(entries, &head), c.fits) << c.sizes.size() << " entries";
        if (!c.fits) continue;
        ASSERT_EQ(head.size(), qx::packageDataStart(entries.size()));
        EXPECT_EQ(head.size(), 35u + 40u * entries.size());
        EXPECT_EQ(Bytes(head.begin(), head.begin() + 3), (Bytes{0x44, 0x50, 0x01}));
        // The end offset of the last slot lies 36 bytes into it, after the 32-byte name and the
        // 4-byte start: 3 + 40 + 36 = 79 for two entries. An empty list has no slot, and size() -
        // 1 would wrap around, hence the test first.
        if (!entries.empty()) EXPECT_EQ(bigEndianAt(head, 3 + 40 * (entries.size() - 1) + 36), c.last_end);
    }
}

TEST_F(PackageTest, QuietBuildWritesTheSameBytesWithoutMessages) {
    writeTestPackage(path("source.dpk"), {{"a", bytesOf("alpha")}, {"empty", {}}, {"c", bytesOf("charlie")}});
    writeFileBytes(path("b"), bytesOf("bravo!"));
    const std::string source_dir = dir.path + "/";
    PackageEntryList* list = qx::entryListCreate();
    // A null directory marks a node whose bytes come from the source package; a node with a
    // directory is read from disk. The file node b sits between carried ones, so the output must
    // follow the list and not group the entries by where they come from.
    qx::entryListAppend(list, "a", nullptr);
    qx::entryListAppend(list, "b", source_dir.c_str());
    qx::entryListAppend(list, "empty", nullptr);
    qx::entryListAppend(list, "c", nullptr);
    Package* source = qx::packageOpen(path("source.dpk").c_str());
    ASSERT_NE(source, nullptr);

    testing::internal::CaptureStdout();
    EXPECT_EQ(qx::packageBuild(list, path("verbose.dpk").c_str(), source), 0);
    // The messages come in two rounds. First the count and the names of the three carried nodes,
    // without b; then one size line per node in list order, where b has the wording for files.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "count = 3\nNAME: a\nNAME: empty\nNAME: c\nsize=5\nsize of the file: 6\nsize=0\nsize=7\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(qx::packageBuildQuiet(list, path("quiet.dpk").c_str(), source), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The source has to stay open until both builds have copied their carried entries from it.
    qx::packageClose(source);

    writeTestPackage(path("expected.dpk"),
                     {{"a", bytesOf("alpha")}, {"b", bytesOf("bravo!")}, {"empty", {}}, {"c", bytesOf("charlie")}});
    const Bytes expected = readFileBytes(path("expected.dpk"));
    EXPECT_EQ(readFileBytes(path("verbose.dpk")), expected);
    EXPECT_EQ(readFileBytes(path("quiet.dpk")), expected);
    // The empty entry ends one byte before it starts.
    EXPECT_EQ(bigEndianAt(expected, 3 + 80 + 36) + 1, bigEndianAt(expected, 3 + 80 + 32));
    qx::entryListFree(list);
}

TEST_F(PackageTest, EmptyListBuildsThePackageWithoutEntries) {
    PackageEntryList* list = qx::entryListCreate();
    testing::internal::CaptureStdout();
    EXPECT_EQ(qx::packageBuild(list, path("empty.dpk").c_str(), nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "count = 0\n");
    Bytes expected = {0x44, 0x50, 0x01};
    // dataStart(0) is 3 + 0 + 32 = 35, so the whole package is the signature followed by the end
    // marker.
    expected.resize(dataStart(0), 0);
    EXPECT_EQ(readFileBytes(path("empty.dpk")), expected);
    qx::entryListFree(list);
}

// The output path names the very file the source package is reading, and the entries change
// places. The old file has "1" at byte 115 and "22" at 116 to 117; the new one begins its data
// with "22" at 115. Writing straight over the old file would destroy "1" before it was copied, so
// the old contents must stay readable until the copy is complete.
TEST_F(PackageTest, VerboseBuildMayRewriteItsOwnSource) {
    writeTestPackage(path("p.dpk"), {{"one", bytesOf("1")}, {"two", bytesOf("22")}});
    PackageEntryList* list = qx::entryListCreate();
    qx::entryListAppend(list, "two", nullptr);
    qx::entryListAppend(list, "one", nullptr);
    Package* source = qx::packageOpen(path("p.dpk").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(qx::packageBuild(list, path("p.dpk").c_str(), source), 0);
    testing::internal::GetCapturedStdout();
    qx::packageClose(source);
    writeTestPackage(path("expected.dpk"), {{"two", bytesOf("22")}, {"one", bytesOf("1")}});
    EXPECT_EQ(readFileBytes(path("p.dpk")), readFileBytes(path("expected.dpk")));
    qx::entryListFree(list);
}

// ---------------------------------------------------------------------------------------------
// Failed builds leave the output as it was
// ---------------------------------------------------------------------------------------------

TEST_F(PackageTest, FailedBuildsWriteNothing) {
    const std::string source_dir = dir.path + "/";
    writeFileBytes(path("present"), bytesOf("here"));
    // The name field has 32 bytes and needs one for the terminating zero, so 32 characters are one
    // too many and 31 are the limit.
    const std::string long_name(32, 'n');
    const std::string longest_name(31, 'n');
    writeFileBytes(path(longest_name), bytesOf("fits"));
    struct Case {
        const char* what;
        std::vector<std::string> files;     // names of file nodes, in order
        std::vector<std::string> carried;   // names carried over from a source package
        const char* message;                // expected in the output
    };
    const std::vector<Case> cases = {
        {"name of 32 bytes", {"present", long_name}, {}, "a name must be 1 to 31 bytes; nothing written"},
        {"empty name", {""}, {}, "a name must be 1 to 31 bytes"},
        {"missing source file", {"present", "missing"}, {}, "could not read"},
        {"entry missing from the source", {"present"}, {"absent"}, "End of object table reached!"},
    };
    // These bytes are no package at all, which does not matter: the test only compares them before
    // and after, and a failed build must not touch them.
    const Bytes original = bytesOf("the package before");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are written again for each case, so no case depends on what an earlier one
        // left behind.
        writeFileBytes(path("out.dpk"), original);
        writeTestPackage(path("src.dpk"), {{"x", bytesOf("x")}});
        PackageEntryList* list = qx::entryListCreate();
        // File nodes go in before carried ones. In several cases a good node precedes the bad one,
        // so the failure turns up after part of the list could already have been handled.
        for (const std::string& name : c.files) qx::entryListAppend(list, name.c_str(), source_dir.c_str());
        for (const std::string& name : c.carried) qx::entryListAppend(list, name.c_str(), nullptr);
        Package* source = qx::packageOpen(path("src.dpk").c_str());
        // Counted once out.dpk and src.dpk exist and before either build runs, so the same number
        // afterwards means that no temporary file remained.
        const int files_before = countFiles(dir.path);
        // The quiet and the verbose build run on the same list and the same open source, so the
        // first failure must leave both usable for the second.
        for (int verbose = 0; verbose < 2; ++verbose) {
            testing::internal::CaptureStdout();
            const int status = verbose ? qx::packageBuild(list, path("out.dpk").c_str(), source)
                                       : qx::packageBuildQuiet(list, path("out.dpk").c_str(), source);
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(status, 1);
            // Checked for the quiet build as well: it leaves out the progress lines but still
            // reports why it failed.
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
            EXPECT_EQ(readFileBytes(path("out.dpk")), original);
            EXPECT_EQ(countFiles(dir.path), files_before);
        }
        qx::packageClose(source);
        qx::entryListFree(list);
    }
    // A name of 31 bytes is the longest that fits.
    PackageEntryList* list = qx::entryListCreate();
    // The only node is a file, so the build below needs no source package and gets null. It also
    // replaces the out.dpk that the loop left in place.
    qx::entryListAppend(list, longest_name.c_str(), source_dir.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(qx::packageBuildQuiet(list, path("out.dpk").c_str(), nullptr), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readEntry(path("out.dpk"), longest_name.c_str()).bytes, "fits");
    qx::entryListFree(list);
}

// The file to pack exists and can be read, so the missing parent directories are the one cause of
// failure. The build is expected to report them, not to create them.
TEST_F(PackageTest, OutputThatCannotBeCreatedFails) {
    writeFileBytes(path("f"), bytesOf("data"));
    const std::string source_dir = dir.path + "/";
    PackageEntryList* list = qx::entryListCreate();
    qx::entryListAppend(list, "f", source_dir.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(qx::packageBuild(list, path("no/such/dir/out.dpk").c_str(), nullptr), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("could not create"), std::string::npos) << printed;
    qx::entryListFree(list);
}

// ---------------------------------------------------------------------------------------------
// Reading entries
// ---------------------------------------------------------------------------------------------

TEST_F(PackageTest, ReadEntryMatchesNamesExactly) {
    writeTestPackage(path("p.dpk"), {{"demo.xmlz", bytesOf("document")},
                                     {"demo", bytesOf("short")},
                                     {"twin", bytesOf("first")},
                                     {"twin", bytesOf("second")},
                                     {"hollow", {}},
                                     {"dir/with/slashes", bytesOf("path")}});
    const std::string end_message = "End of object table reached!\n";
    struct Case {
        const char* requested;
        bool found;
        const char* bytes;
    };
    const Case cases[] = {
        {"demo.xmlz", true, "document"},
        {"demo", true, "short"},              // a prefix of an earlier name does not stop at it
        {"dem", false, ""},                   // a proper prefix of a stored name
        {"demo.xmlzz", false, ""},            // a stored name extended by more characters
        {"Demo", false, ""},                  // case matters
        {"twin", true, "first"},              // the first of two equal names wins
        {"", true, "document"},               // an empty name takes entry 0
        {"hollow", true, ""},                 // an empty entry reads as 0 bytes
        {"dir/with/slashes", true, "path"},   // a path is just a name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const ReadResult result = readEntry(path("p.dpk"), c.requested);
        EXPECT_EQ(result.found, c.found);
        EXPECT_EQ(result.bytes, c.bytes);
        // A read that succeeds prints nothing, and one that fails for a missing name prints
        // exactly the end message, so the whole output is compared and not just searched.
        EXPECT_EQ(result.printed, c.found ? "" : end_message);
    }
}

TEST_F(PackageTest, PackageWithoutEntriesAnswersEveryLookupWithTheEnd) {
    Bytes empty = {0x44, 0x50, 0x01};
    empty.resize(3 + 32, 0);
    writeFileBytes(path("empty.dpk"), empty);
    // The empty name takes entry 0 when there is one. Here the first name field is already the end
    // marker, so it must fail like the others.
    for (const char* name : {"demo.xmlz", "x", ""}) {
        SCOPED_TRACE(name);
        const ReadResult result = readEntry(path("empty.dpk"), name);
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.printed, "End of object table reached!\n");
    }
    Package* package = qx::packageOpen(path("empty.dpk").c_str());
    PackageEntryList* list = qx::packageListEntries(package);
    EXPECT_TRUE(listNames(list).empty());
    qx::entryListFree(list);
    qx::packageClose(package);
}

TEST_F(PackageTest, NameFieldOfThirtyTwoBytesMatchesNothing) {
    writeTestPackage(path("p.dpk"), {{"x", bytesOf("x")}});
    Bytes bytes = readFileBytes(path("p.dpk"));
    for (int i = 0; i < 32; ++i) bytes[3 + i] = 'q';   // no terminator in the field
    writeFileBytes(path("p.dpk"), bytes);
    const std::string prefix(31, 'q');
    const std::string whole(32, 'q');
    // The 31-character name fails because the field goes on where the name ends. The 32-character
    // one equals all the stored bytes and still must not match, since no zero byte closes the
    // field.
    EXPECT_FALSE(readEntry(path("p.dpk"), prefix.c_str()).found);
    EXPECT_FALSE(readEntry(path("p.dpk"), whole.c_str()).found);
    Package* package = qx::packageOpen(path("p.dpk").c_str());
    PackageEntryList* list = qx::packageListEntries(package);
    // The listing still reports the name with its full 32 bytes, so a listed name is not
    // necessarily one that a lookup can find.
    EXPECT_EQ(listNames(list), std::vector<std::string>{whole});
    qx::entryListFree(list);
    qx::packageClose(package);
}

// ---------------------------------------------------------------------------------------------
// Bad packages
// ---------------------------------------------------------------------------------------------

TEST_F(PackageTest, TableCutByTheEndOfTheFileEndsThere) {
    writeTestPackage(path("whole.dpk"), {{"a", bytesOf("aaaa")}, {"b", bytesOf("bb")}});
    const Bytes whole = readFileBytes(path("whole.dpk"));
    // Cut inside the second name field, and inside the end marker.
    for (size_t cut : {size_t(3 + 40 + 20), size_t(3 + 80 + 10)}) {
        SCOPED_TRACE(cut);
        writeFileBytes(path("cut.dpk"), Bytes(whole.begin(), whole.begin() + cut));
        // No slot holds this name, so the search runs on until the file ends. It must then report
        // the cut, not the normal end of the table.
        const ReadResult missing = readEntry(path("cut.dpk"), "zzz");
        EXPECT_FALSE(missing.found);
        EXPECT_EQ(missing.printed, "unexpected error\n");
        // Entry a is in the table, but its bytes are not in the file any more.
        const ReadResult a = readEntry(path("cut.dpk"), "a");
        // The slot of a covers bytes 3 to 42 and survives both cuts, so the name is found. The
        // read then fails on its range, 115 to 118, and the message names the entry.
        EXPECT_FALSE(a.found);
        EXPECT_NE(a.printed.find("entry \"a\""), std::string::npos) << a.printed;

        Package* package = qx::packageOpen(path("cut.dpk").c_str());
        testing::internal::CaptureStdout();
        PackageEntryList* list = qx::packageListEntries(package);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "unexpected error\n");
        // The slot of b covers bytes 43 to 82. The cut at 63 falls inside it, so only a remains;
        // the cut at 93 falls in the end marker, so both entries are still listed.
        const std::vector<std::string> expected =
            cut < 3 + 80 ? std::vector<std::string>{"a"} : std::vector<std::string>{"a", "b"};
        EXPECT_EQ(listNames(list), expected);
        std::vector<qx::PackageEntry> table;
        testing::internal::CaptureStdout();
        // The result is false for a cut table, yet the entries before the cut are still delivered.
        // A caller has to look at the result, because a filled vector does not mean a complete
        // table.
        EXPECT_FALSE(qx::packageReadTable(package, &table));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(table.size(), expected.size());
        qx::entryListFree(list);
        qx::packageClose(package);
    }
    // A file shorter than one name field.
    writeFileBytes(path("tiny.dpk"), {0x44, 0x50});
    // Two bytes do not even hold the signature. The empty name, which would otherwise take entry
    // 0, gets the error too.
    EXPECT_EQ(readEntry(path("tiny.dpk"), "").printed, "unexpected error\n");
}

TEST_F(PackageTest, RangesOutsideTheFileAreRefused) {
    writeTestPackage(path("good.dpk"), {{"first", bytesOf("12345")}, {"second", bytesOf("678")}});
    const Bytes good = readFileBytes(path("good.dpk"));
    const uint32_t length = uint32_t(good.size());
    const size_t slot = 3 + 40;   // the second entry
    struct Case {
        const char* what;
        uint32_t start;
        uint32_t end;
        const char* message;
    };
    // The file has 115 + 5 + 3 = 123 bytes, and "second" rightly lies at 120 to 122. An end of 123
    // is one byte too far. An end of 118 for start 120 is below 119, the value an empty entry
    // would have. For start 0 and end 0xFFFFFFFF, the length end - start + 1 wraps to 0 in 32
    // bits, so it must not pass for an empty entry.
    const Case cases[] = {
        {"end past the file", length - 3, length, "lie outside the package"},
        {"start and end far past the file", 0xFFFFFFF0u, 0xFFFFFFFEu, "lie outside the package"},
        {"end before start - 1", length - 3, length - 5, "lies before its start"},
        {"end wraps below start 0", 0, 0xFFFFFFFFu, "lie outside the package"},
        {"everything up to the end", 0xFFFFFFFFu, 0xFFFFFFFFu, "lie outside the package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        setBigEndianAt(&bad, slot + 32, c.start);
        setBigEndianAt(&bad, slot + 36, c.end);
        writeFileBytes(path("bad.dpk"), bad);
        const ReadResult result = readEntry(path("bad.dpk"), "second");
        EXPECT_FALSE(result.found);
        EXPECT_NE(result.printed.find("entry \"second\""), std::string::npos) << result.printed;
        EXPECT_NE(result.printed.find(c.message), std::string::npos) << result.printed;
        // One line break means one message: a refused range must not be followed by the end
        // message as if the name were missing.
        EXPECT_EQ(std::count(result.printed.begin(), result.printed.end(), '\n'), 1);
        // The bad offsets of one slot must not keep the other entries from being read.
        EXPECT_EQ(readEntry(path("bad.dpk"), "first").bytes, "12345");
    }
    // The last byte of the file is still inside; an empty entry may start just past it.
    Bytes edge = good;
    // The length works out as 122 - 123 + 1 = 0, with the start equal to the file size. This is
    // the furthest start that is accepted.
    setBigEndianAt(&edge, slot + 32, length);
    setBigEndianAt(&edge, slot + 36, length - 1);
    writeFileBytes(path("edge.dpk"), edge);
    const ReadResult empty = readEntry(path("edge.dpk"), "second");
    EXPECT_TRUE(empty.found);
    EXPECT_EQ(empty.bytes, "");
}

TEST_F(PackageTest, AnEntryADamagedPackageCannotGiveIsNamedWithItsCause) {
    writeTestPackage(path("whole.dpk"), {{"a", bytesOf("aaaa")}, {"b", bytesOf("bb")}});
    const Bytes whole = readFileBytes(path("whole.dpk"));
    struct Case {
        const char* what;
        size_t length;        // bytes of the whole package kept
        const char* name;     // asked for
        int lookup;           // PackageLookup
        std::string fault;    // packageReadFault: empty for a name that is simply missing
    };
    // Comes to 115. The data of a lies at 115 to 118 and that of b at 119 to 120, so a cut at data
    // + 3 = 118 takes the last byte of a and the whole of b.
    const size_t data = 3 + 80 + 32;
    // The second row asks for a fault where there is none: the name is found and its range is
    // inside, so only the general wording is left. The text is therefore meaningful only after a
    // read has failed. The rows cut at 63 bytes differ by position: a stands before the cut and is
    // found, while b can be neither found nor called missing.
    const std::vector<Case> cases = {
        {"whole, missing name", whole.size(), "zzz", qx::kPackageEntryMissing, ""},
        {"whole, entry inside", whole.size(), "b", qx::kPackageEntryFound, "entry \"b\": could not be read"},
        {"cut in the data", data + 3, "b", qx::kPackageEntryFound,
         "entry \"b\": bytes 119..120 lie outside the package (118 bytes)"},
        {"cut in the table", 3 + 40 + 20, "b", qx::kPackageTableCut,
         "the package's table runs past the end of the file before \"b\": the package is cut short"},
        {"cut in the table, name before the cut", 3 + 40 + 20, "a", qx::kPackageEntryFound,
         "entry \"a\": bytes 115..118 lie outside the package (63 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(path("cut.dpk"), Bytes(whole.begin(), whole.begin() + c.length));
        Package* package = qx::packageOpen(path("cut.dpk").c_str());
        ASSERT_NE(package, nullptr);
        testing::internal::CaptureStdout();
        qx::PackageEntry entry;
        // Found means that the name has a complete slot, not that its bytes exist: the row cut in
        // the data expects it although b lies wholly outside the file.
        EXPECT_EQ(qx::packageLookup(package, c.name, &entry), c.lookup);
        EXPECT_EQ(qx::packageReadFault(package, c.name), c.fault);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");   // asking says nothing
        qx::packageClose(package);
    }
}

// ---------------------------------------------------------------------------------------------
// Extracting
// ---------------------------------------------------------------------------------------------

TEST_F(PackageTest, ExtractWritesEveryEntryInsideTheDirectory) {
    // The process id keeps this absolute name from matching a file that happens to exist already,
    // which would spoil the check that nothing was written there.
    const std::string outside_name = "/qxpack-abs-" + std::to_string(::getpid());
    writeTestPackage(path("p.dpk"), {{"plain", bytesOf("p")},
                                     {"../escape", bytesOf("e")},
                                     {"sub/deeper/file", bytesOf("nested")},
                                     {outside_name, bytesOf("a")},
                                     {"sub/../../up", bytesOf("u")},
                                     {"..dots", bytesOf("d")},
                                     {"empty", {}}});
    // The target is a subdirectory so that escapes would land where the test can see them:
    // out/../escape and out/sub/../../up both lead into the fixture's directory.
    ASSERT_EQ(::mkdir(path("out").c_str(), 0700), 0);
    Package* package = qx::packageOpen(path("p.dpk").c_str());
    const std::string prefix = path("out") + "/";
    testing::internal::CaptureStdout();
    // The result counts the entries not written: the two that climb out and the absolute one. The
    // rest are still extracted, including those that come after a refused entry. The name ..dots
    // merely begins with two dots and is an ordinary file name.
    EXPECT_EQ(qx::packageExtractAll(package, prefix.c_str()), 3);
    const std::string printed = testing::internal::GetCapturedStdout();
    qx::packageClose(package);

    EXPECT_EQ(readFileBytes(path("out/plain")), bytesOf("p"));
    // The test creates only out, so the directories sub and sub/deeper must come from the
    // extraction.
    EXPECT_EQ(readFileBytes(path("out/sub/deeper/file")), bytesOf("nested"));
    EXPECT_EQ(readFileBytes(path("out/..dots")), bytesOf("d"));
    // An entry without bytes must still produce a file, so its existence is checked as well as its
    // length.
    EXPECT_TRUE(fileExists(path("out/empty")));
    EXPECT_EQ(readFileBytes(path("out/empty")), Bytes{});
    EXPECT_FALSE(fileExists(path("escape")));
    EXPECT_FALSE(fileExists(path("up")));
    EXPECT_FALSE(fileExists(outside_name));
    for (const std::string& name : {std::string("../escape"), outside_name, std::string("sub/../../up")}) {
        const std::string line = "entry \"" + name + "\": refused";
        EXPECT_NE(printed.find(line), std::string::npos) << printed;
    }
    struct stat info;
    ASSERT_EQ(::stat(path("out/plain").c_str(), &info), 0);
    // Extracted files are open to their owner alone, unlike a built package, which gets 0666 less
    // the umask.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PackageTest, ExtractListTakesEntriesFromThePackageOrFromFiles) {
    writeTestPackage(path("p.dpk"), {{"in.pkg", bytesOf("from the package")}});
    ASSERT_EQ(::mkdir(path("src").c_str(), 0700), 0);
    writeFileBytes(path("src/on.disk"), bytesOf("from a file"));
    ASSERT_EQ(::mkdir(path("out").c_str(), 0700), 0);
    const std::string source_dir = path("src") + "/";
    PackageEntryList* list = qx::entryListCreate();
    qx::entryListAppend(list, "in.pkg", nullptr);
    qx::entryListAppend(list, "on.disk", source_dir.c_str());
    // The name is refused even though the node has a source directory, so the rule on names holds
    // for files from disk as well as for package entries. It is the one failure in the expected
    // result of 1.
    qx::entryListAppend(list, "../bad", source_dir.c_str());
    Package* package = qx::packageOpen(path("p.dpk").c_str());
    const std::string prefix = path("out") + "/";
    testing::internal::CaptureStdout();
    EXPECT_EQ(qx::packageExtractList(list, package, prefix.c_str()), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("entry \"../bad\": refused"), std::string::npos) << printed;
    EXPECT_EQ(readFileBytes(path("out/in.pkg")), bytesOf("from the package"));
    EXPECT_EQ(readFileBytes(path("out/on.disk")), bytesOf("from a file"));
    qx::packageClose(package);
    qx::entryListFree(list);
}

// ---------------------------------------------------------------------------------------------
// Entry lists
// ---------------------------------------------------------------------------------------------

TEST(EntryList, RemoveAtUnlinksTheNodeOrReportsAMissingIndex) {
    struct Case {
        int index;
        std::vector<std::string> left;   // names after the removal
        bool error;
    };
    const std::vector<std::string> all = {"a", "b", "c"};
    const Case cases[] = {
        {0, {"b", "c"}, false}, {1, {"a", "c"}, false},
        {2, {"a", "b"}, false}, {3, all, true},   // the end node is not an entry
        {7, all, true},         {-1, all, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        PackageEntryList* list = qx::entryListCreate();
        for (const std::string& name : all) qx::entryListAppend(list, name.c_str(), "dir/");
        testing::internal::CaptureStdout();
        // Removing index 0 changes the head, so the returned pointer must replace the old one.
        // With an index that names no entry, the list comes back unchanged next to the message.
        list = qx::entryListRemoveAt(list, c.index);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.error ? "Error: index not found!\n" : "");
        EXPECT_EQ(listNames(list), c.left);
        qx::entryListFree(list);
    }
}

TEST(EntryList, AppendCopiesAndClearKeepsAnEmptyList) {
    PackageEntryList* list = qx::entryListCreate();
    EXPECT_EQ(list->name, nullptr);
    EXPECT_EQ(list->next, nullptr);
    char name[] = "entry";
    // The list is read through the same pointer afterwards, so appending to an empty list keeps
    // the caller's head valid and there is no new head to pick up.
    qx::entryListAppend(list, name, nullptr);
    qx::entryListAppend(list, "file", "some/dir/");
    // Changing the caller's buffer after the append must not show in the list, which proves that
    // the node holds its own copy of the name.
    name[0] = 'E';
    EXPECT_EQ(listNames(list), (std::vector<std::string>{"entry", "file"}));
    EXPECT_EQ(list->source_dir, nullptr);
    EXPECT_STREQ(list->next->source_dir, "some/dir/");
    EXPECT_EQ(list->next->next->name, nullptr);   // the end node
    // From here on only the returned head is used, since the node that list points to has been
    // removed.
    PackageEntryList* only = qx::entryListRemoveAt(list, 0);
    only = qx::entryListRemoveAt(only, 0);
    EXPECT_EQ(only->name, nullptr);   // an empty list is the end node alone
    qx::entryListAppend(only, "again", nullptr);
    // Clearing works in place: the same pointer remains a usable empty list, and it still has to
    // be freed.
    qx::entryListClear(only);
    EXPECT_EQ(only->name, nullptr);
    EXPECT_EQ(only->next, nullptr);
    qx::entryListFree(only);
}

}   // namespace
