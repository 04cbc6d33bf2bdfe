// Package discovery: the first directory entry, in listing order, whose name ends in "dpk".
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "shell.h"
#include "test_support.h"

using namespace qx;

namespace {

// The directory as readdir lists it.
std::vector<std::string> listing(const std::string& path) {
    // Names stay in the order readdir gives them, unsorted, with "." and ".." among them. A
    // directory that cannot be opened gives an empty list.
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

}   // namespace

TEST(Discovery, NamesEndingInDpkAreTakenWhateverPrecedesIt) {
    struct Case {
        std::vector<std::string> files;
        std::string want;
    };
    // An empty want means no match. At most one name in a case matches, so these results do not
    // depend on listing order.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"demo.dpk"}, "demo.dpk"},
        {{"mydemodpk"}, "mydemodpk"},
        {{"dpk"}, "dpk"},
        {{"pk", "k"}, ""},                                  // shorter than three characters
        {{"demo.DPK", "demo.dpk.bak", "readme.txt"}, ""},   // case matters; the end only
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& name : c.files) writeFileBytes(dir.file(name), bytesOf("x"));
        EXPECT_EQ(shellFindPackage(dir.path.c_str()), c.want) << (c.files.empty() ? "empty" : c.files[0]);
    }
}

TEST(Discovery, ADirectoryNamedLikeAPackageIsTakenToo) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder.dpk").c_str(), 0755), 0);
    EXPECT_EQ(shellFindPackage(dir.path.c_str()), "folder.dpk");
}

TEST(Discovery, OfSeveralPackagesTheFirstListedWins) {
    TempDir dir;
    for (const char* name : {"b.dpk", "a.dpk", "notes.txt", "zzzdpk", "c.dpk"})
        writeFileBytes(dir.file(name), bytesOf("x"));
    // The file system decides the order, so neither creation order nor the alphabet tells whether
    // b.dpk, a.dpk, zzzdpk or c.dpk comes first. The expected name is therefore taken from a
    // listing of the same directory.
    std::string first;
    for (const std::string& name : listing(dir.path)) {
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, "dpk") == 0) {
            first = name;
            break;
        }
    }
    // With first empty, a search that finds nothing would pass the comparison below.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(shellFindPackage(dir.path.c_str()), first);
}

TEST(Discovery, AMissingDirectoryHasNoPackage) { EXPECT_EQ(shellFindPackage("/nonexistent-qx-directory"), ""); }
