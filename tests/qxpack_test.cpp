// The qxpack tool, run as the real binary: build, list, extract, add, remove, compress and
// decompress, its exit statuses, and what it says about bad packages.
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Drives the built qxpack binary through shell commands and checks its exit status, its printed
// text and the files it leaves on disk. A fresh fixture per test means a new temporary directory;
// relative names in the commands resolve there because the runner changes into it first, while the
// checks reach the same files through path(). Expected packages come from writeTestPackage and are
// compared byte for byte. In the round trip each step works on files that earlier steps left, so
// their order matters.
class QxpackTest : public ::testing::Test {
protected:
    TempDir dir;

    std::string path(const std::string& name) const { return dir.file(name); }

    // Runs qxpack with the arguments in the temporary directory; output has stdout and stderr.
    int qxpack(const std::string& arguments, std::string* output = nullptr) {
        // Takes the output when the caller passes no string, so runCommand gets a valid pointer
        // either way.
        std::string ignored;
        return runCommand("cd '" + dir.path + "' && '" + binaryPath("qxpack") + "' " + arguments,
                          output ? output : &ignored, true);
    }

    // Runs qxpack and expects the exit status and a text somewhere in what it printed.
    void expectRun(const std::string& arguments, int status, const char* text) {
        // The trace names the command line in a failure message, and the EXPECT checks let a
        // caller's loop go on to its remaining cases.
        SCOPED_TRACE(arguments);
        std::string output;
        EXPECT_EQ(qxpack(arguments, &output), status);
        EXPECT_NE(output.find(text), std::string::npos) << output;
    }
};

TEST_F(QxpackTest, RoundTripThroughEveryCommand) {
    const Bytes ten = bytesOf("0123456789");
    const Bytes five = bytesOf("abcde");
    const Bytes chosen = bytesOf("named apart");
    ASSERT_EQ(::mkdir(path("in").c_str(), 0700), 0);
    writeFileBytes(path("in/ten.bin"), ten);
    writeFileBytes(path("in/five.bin"), five);
    writeFileBytes(path("in/file.dat"), chosen);

    // build: argument order, base names, NAME=FILE; the layout of the package builder.
    ASSERT_EQ(qxpack("build p.dpk in/ten.bin in/five.bin dir/chosen=in/file.dat"), 0);
    // The reference package lists the entries in argument order; the third is stored under the
    // name left of the equals sign, not as file.dat.
    writeTestPackage(path("expected.dpk"), {{"ten.bin", ten}, {"five.bin", five}, {"dir/chosen", chosen}});
    EXPECT_EQ(readFileBytes(path("p.dpk")), readFileBytes(path("expected.dpk")));
    // 3 + 120 + 32 + 26 = 181 bytes, with 40 for each entry and 10, 5 and 11 for the contents.
    // Plain numbers catch a layout change that the tool and writeTestPackage might share.
    EXPECT_EQ(readFileBytes(path("p.dpk")).size(), 3u + 40 * 3 + 32 + 10 + 5 + 11);

    // list: one line per entry in table order with its size and name.
    std::string listing;
    ASSERT_EQ(qxpack("list p.dpk", &listing), 0);
    // Sizes are right-aligned in ten columns and followed by two blanks, so the comparison also
    // fixes the spacing.
    EXPECT_EQ(listing, "        10  ten.bin\n         5  five.bin\n        11  dir/chosen\n");

    // extract: every entry, sub-directories made for names with slashes.
    ASSERT_EQ(qxpack("extract p.dpk out"), 0);
    EXPECT_EQ(readFileBytes(path("out/ten.bin")), ten);
    EXPECT_EQ(readFileBytes(path("out/five.bin")), five);
    EXPECT_EQ(readFileBytes(path("out/dir/chosen")), chosen);
    // Without a directory argument, extract writes into the current directory, so this run starts
    // inside "here" and reaches the package through "..".
    ASSERT_EQ(::mkdir(path("here").c_str(), 0700), 0);
    ASSERT_EQ(runCommand("cd '" + path("here") + "' && '" + binaryPath("qxpack") + "' extract ../p.dpk", nullptr), 0);
    EXPECT_EQ(readFileBytes(path("here/five.bin")), five);

    // add: a new name goes to the end, an existing one is replaced in place.
    const Bytes replaced = bytesOf("FIVE, bigger now");
    const Bytes added = bytesOf("+");
    writeFileBytes(path("in/new.txt"), added);
    writeFileBytes(path("five.bin"), replaced);
    // The new name is given first, yet new.txt must end up last while five.bin keeps its second
    // place. Its contents grow from 5 to 16 bytes, so the data after it has to move.
    ASSERT_EQ(qxpack("add p.dpk in/new.txt five.bin"), 0);
    writeTestPackage(path("expected.dpk"),
                     {{"ten.bin", ten}, {"five.bin", replaced}, {"dir/chosen", chosen}, {"new.txt", added}});
    EXPECT_EQ(readFileBytes(path("p.dpk")), readFileBytes(path("expected.dpk")));

    // remove: the others are carried over unchanged.
    ASSERT_EQ(qxpack("remove p.dpk ten.bin new.txt"), 0);
    writeTestPackage(path("expected.dpk"), {{"five.bin", replaced}, {"dir/chosen", chosen}});
    EXPECT_EQ(readFileBytes(path("p.dpk")), readFileBytes(path("expected.dpk")));

    // compress: 4-byte little-endian size, then a zlib stream; decompress gives the bytes back.
    std::string text;
    for (int i = 0; i < 200; ++i) text += "<record value=\"" + std::to_string(i * 7) + "\"/>\r\n";
    writeFileBytes(path("doc.xml"), bytesOf(text));
    ASSERT_EQ(qxpack("compress doc.xml doc.xmlz"), 0);
    const Bytes entry = readFileBytes(path("doc.xmlz"));
    ASSERT_GT(entry.size(), 6u);
    // The text is 4640 bytes long, or 0x1220, so the prefix is 20 12 00 00 in hex and a wrong byte
    // order would show. The top byte is cast before its shift because 0x80 or more shifted by 24
    // does not fit a signed int.
    const uint32_t stated = entry[0] | (entry[1] << 8) | (entry[2] << 16) | (uint32_t(entry[3]) << 24);
    EXPECT_EQ(stated, text.size());
    EXPECT_EQ(entry[4], 0x78);          // deflate, 32 KiB window
    EXPECT_EQ(entry[5] & 0xC0, 0xC0);   // level field: best compression
    Bytes inflated(text.size());
    // uncompress reads this as the room in the buffer and overwrites it with the number of bytes
    // produced.
    uLongf inflated_size = uLongf(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &inflated_size, entry.data() + 4, uLong(entry.size() - 4)), Z_OK);
    EXPECT_EQ(inflated, bytesOf(text));
    ASSERT_EQ(qxpack("decompress doc.xmlz back.xml"), 0);
    EXPECT_EQ(readFileBytes(path("back.xml")), bytesOf(text));
    // Zero bytes is the edge case: the stated size is 0, and decompress must still succeed and
    // write an empty file.
    writeFileBytes(path("empty"), {});
    ASSERT_EQ(qxpack("compress empty empty.z"), 0);
    ASSERT_EQ(qxpack("decompress empty.z empty.back"), 0);
    EXPECT_EQ(readFileBytes(path("empty.back")), Bytes{});
}

TEST_F(QxpackTest, BuildIsQuietUnlessAskedAndWritesFilesAsTheUserCreatesThem) {
    writeFileBytes(path("a.bin"), bytesOf("0123456789"));
    std::string output;
    ASSERT_EQ(qxpack("build quiet.dpk a.bin", &output), 0);
    EXPECT_EQ(output, "");
    ASSERT_EQ(qxpack("build -v loud.dpk a.bin", &output), 0);
    EXPECT_EQ(output, "count = 0\nsize of the file: 10\n");
    // The -v option may change only what is printed, not the package.
    EXPECT_EQ(readFileBytes(path("quiet.dpk")), readFileBytes(path("loud.dpk")));

    // A new package: 0666 less the umask. A replaced one keeps its permissions.
    struct Case {
        const char* umask;
        mode_t mode;
    };
    // The modes follow from 0666 with the umask bits cleared: 022 gives 0644, 077 gives 0600 and
    // 002 gives 0664. The old package is unlinked each time, since a replaced file would keep the
    // mode of the previous case.
    for (const Case& c : {Case{"022", 0644}, Case{"077", 0600}, Case{"002", 0664}}) {
        SCOPED_TRACE(c.umask);
        ::unlink(path("new.dpk").c_str());
        ASSERT_EQ(runCommand(std::string("cd '") + dir.path + "' && umask " + c.umask + " && '" + binaryPath("qxpack") +
                                 "' build new.dpk a.bin",
                             nullptr),
                  0);
        struct stat info;
        ASSERT_EQ(::stat(path("new.dpk").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode);
    }
    // A file created afresh under umask 077 would get 0600, so finding 0640 after the add shows
    // that the old mode was carried over.
    ASSERT_EQ(::chmod(path("new.dpk").c_str(), 0640), 0);
    ASSERT_EQ(runCommand(std::string("cd '") + dir.path + "' && umask 077 && '" + binaryPath("qxpack") +
                             "' add new.dpk b=a.bin",
                         nullptr),
              0);
    struct stat info;
    ASSERT_EQ(::stat(path("new.dpk").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(QxpackTest, UsageHelpAndVersion) {
    struct Case {
        const char* arguments;
        int status;
        const char* output;   // expected somewhere in the output
    };
    // Usage errors exit with 2, unlike failed operations, which exit with 1. The files named here
    // do not exist, so a command that opened them before counting its arguments would give the
    // wrong status.
    const Case cases[] = {
        {"", 2, "usage: qxpack"},
        {"--help", 0, "usage: qxpack"},
        {"--version", 0, "qxpack 0.256"},
        {"frobnicate", 2, "unknown command \"frobnicate\""},
        {"list", 2, "usage"},
        {"list a b", 2, "usage"},
        {"extract", 2, "usage"},
        {"build out.dpk", 2, "usage"},
        {"add p.dpk", 2, "usage"},
        {"remove p.dpk", 2, "usage"},
        {"compress in", 2, "usage"},
        {"decompress in out extra", 2, "usage"},
    };
    for (const Case& c : cases) expectRun(c.arguments, c.status, c.output);
}

TEST_F(QxpackTest, FailedOperationsSayWhyAndLeaveThePackageAlone) {
    writeFileBytes(path("a"), bytesOf("aaa"));
    writeTestPackage(path("p.dpk"), {{"a", bytesOf("old")}});
    const Bytes before = readFileBytes(path("p.dpk"));
    // One byte over the longest permitted name of 31.
    const std::string long_name(32, 'n');
    struct Case {
        std::string arguments;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"list missing.dpk", "cannot open package"},
        {"build p.dpk a missing", "could not read"},
        {"build p.dpk " + long_name + "=a", "a name must be 1 to 31 bytes"},
        {"build p.dpk =a", "a name must be 1 to 31 bytes"},
        {"add p.dpk missing", "could not read"},
        {"add missing.dpk a", "cannot open package"},
        {"remove p.dpk b", "no entry named \"b\""},
        {"compress missing out", "cannot read"},
        {"decompress a out", "a: compressed entry"},
    };
    // The package is compared after each command, so a case that damages it is named directly. The
    // failing builds matter most, as p.dpk is their output file.
    for (const Case& c : cases) {
        expectRun(c.arguments, 1, c.message);
        EXPECT_EQ(readFileBytes(path("p.dpk")), before) << c.arguments;
    }
    std::string listing;
    // With -A, names starting with a dot are listed too, so a hidden temporary file would also be
    // noticed, as would a stray "out" or missing.dpk.
    runCommand("ls -A '" + dir.path + "'", &listing);
    EXPECT_EQ(listing, "a\np.dpk\n");   // no temporary file left behind
}

TEST_F(QxpackTest, BadPackagesGetTheirMessageAndNoCrash) {
    writeTestPackage(path("good.dpk"), {{"first", bytesOf("1111")}, {"second", bytesOf("22")}});
    const Bytes good = readFileBytes(path("good.dpk"));
    // Keeps 55 bytes, which ends the file 12 bytes into the second 40-byte table entry.
    writeFileBytes(path("cut.dpk"), Bytes(good.begin(), good.begin() + 3 + 40 + 12));
    Bytes past = good;
    past[3 + 40 + 36] = 0x7F;   // second entry ends far past the file
    writeFileBytes(path("past.dpk"), past);
    Bytes garbled = compressText("<demo/>");
    // Starting at 6 leaves the 4-byte size and the 2-byte zlib header intact, so the failure has
    // to come from the compressed data itself.
    for (size_t i = 6; i < garbled.size(); ++i) garbled[i] = uint8_t(~garbled[i]);
    writeFileBytes(path("garbled.xmlz"), garbled);
    Bytes oversized = compressText("<demo/>");
    // Byte 3 is the highest of the little-endian size, so the stated 7 bytes become 0x40000007.
    oversized[3] = 0x40;   // a size of about 1 GiB from a few bytes of stream
    writeFileBytes(path("oversized.xmlz"), oversized);
    writeTestPackage(path("names.dpk"), {{"../x", bytesOf("up")}, {"/abs", bytesOf("root")}, {"kept", bytesOf("k")}});

    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"list cut.dpk", "unexpected error"},
        {"extract cut.dpk out-cut", "unexpected error"},
        {"list past.dpk", "entry \"second\": bytes"},
        {"extract past.dpk out-past", "entry \"second\": bytes"},
        {"add past.dpk good.dpk", "entry \"second\": bytes"},
        {"remove cut.dpk first", "runs past the end of the file"},
        {"decompress garbled.xmlz out.xml", "garbled.xmlz: compressed entry does not inflate"},
        {"decompress oversized.xmlz out.xml", "more than its"},
        {"extract names.dpk out-names", "entry \"../x\": refused"},
        {"extract names.dpk out-names", "entry \"/abs\": refused"},
    };
    // A run is searched for one text only, so extracting names.dpk appears twice to check both
    // refusals; the second run meets an existing out-names.
    for (const Case& c : cases) expectRun(c.arguments, 1, c.message);
    // Extraction exits with 1 here but still writes the good entries: "first" comes before the
    // damaged one, and "kept" follows two refused names.
    EXPECT_EQ(readFileBytes(path("out-past/first")), bytesOf("1111"));
    EXPECT_EQ(readFileBytes(path("out-names/kept")), bytesOf("k"));
    struct stat info;
    // This is where "../x" would land if it were joined to out-names.
    EXPECT_NE(::stat(path("x").c_str(), &info), 0);
    EXPECT_NE(::stat("/abs", &info), 0);
    EXPECT_EQ(readFileBytes(path("past.dpk")), past);
}

}   // namespace
