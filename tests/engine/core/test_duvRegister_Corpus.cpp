// Detection over every file of the shared corpus: tests/data/corpus_types.tsv
// says, for each file of MANIFEST.json, the type and start offset the rules
// give (with the reason wherever that is not the plain type of its format).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/duvRegister.h"
#include "platform/win32/Win32Files.h"
#include "support/CorpusManifest.h"
#include "support/TestSupport.h"
#include "test_duvDiskMan_Fake.h"

namespace {

// Holds a tab-separated table of expected results against the real files of the corpus. ReadTable
// parses the table into a map keyed by path, and both tests start from it. The first test makes
// sure that the table and the manifest name the same paths; the second runs detection on each
// listed file and compares type and start offset. The line number and the reason only feed the
// failure messages.
struct Expected {
    std::string type;
    std::int64_t start = 0;
    std::string reason;
    int line = 0;
};

std::map<std::string, Expected> ReadTable(const std::string &file) {
    std::ifstream in(file);
    EXPECT_TRUE(in) << file;
    std::map<std::string, Expected> table;
    std::string line;
    // n also counts blank lines and comments, so the number in a message matches the one an editor
    // shows.
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
        EXPECT_GE(cols.size(), 3u) << "line " << n;
        if (cols.size() < 3) continue;
        // Columns are path, type, start offset and an optional reason. std::stoll throws on a
        // start without digits, which ends the test at once.
        Expected e{cols[1], std::stoll(cols[2]), cols.size() > 3 ? cols[3] : "", n};
        // emplace keeps the first entry of a repeated path, so the duplicate is reported instead
        // of silently replacing it.
        EXPECT_TRUE(table.emplace(cols[0], e).second) << "duplicate line for " << cols[0];
    }
    return table;
}

const char *kTable = "/corpus_types.tsv";

} // namespace

TEST(CorpusDetection, EveryManifestFileHasALine) {
    const auto table = ReadTable(testsupport::TestDataDir() + kTable);
    std::vector<std::string> paths;
    for (const testsupport::CorpusFile &f : testsupport::CorpusFiles()) paths.push_back(f.path);
    // Without a floor, an empty manifest would let the loop over paths pass with nothing checked.
    ASSERT_GT(paths.size(), 300u);
    std::set<std::string> inManifest(paths.begin(), paths.end());
    EXPECT_EQ(inManifest.size(), paths.size()) << "duplicate paths in the manifest";
    for (const std::string &p : paths) EXPECT_TRUE(table.count(p)) << "no line for " << p;
    for (const auto &[p, e] : table) EXPECT_TRUE(inManifest.count(p)) << "line " << e.line << ": " << p << " is not in the manifest";
}

TEST(CorpusDetection, TypesAndStartOffsets) {
    testdrives::ScopedDrives drives;   // the corpus lies on a fixed disk
    drives->drives["\\"].type = win32::DRIVE_FIXED;
    drives->drives["\\"].space = {8, 512, 1000, 2000};
    testdrives::ScopedBoxes boxes;

    const auto table = ReadTable(testsupport::TestDataDir() + kTable);
    ASSERT_FALSE(table.empty());
    std::map<std::string, int> perType;
    for (const auto &[path, e] : table) {
        // A new component for each file, so no result can carry over from the previous one.
        TRegisterVovOR comp;
        comp.SetArchiveFile(win32::ToInsidePath(testsupport::CorpusDir() + "/" + path));
        EXPECT_EQ(ArcTypeTrimmedName(comp.ArcType()), e.type)
            << path << " (line " << e.line << ") " << e.reason;
        EXPECT_EQ(comp.StartOffset, e.start) << path << " (line " << e.line << ") " << e.reason;
        // Counts the expected type, not the detected one: the check below is about the table's
        // coverage.
        ++perType[e.type];
    }
    // The table covers the families it should (a guard against a truncated table).
    for (const char *t : {"ZIP", "ZIP SFX", "Java JAR", "LHA", "LHA SFX", "ARJ", "ARJ SFX", "ARC",
                          "ZOO", "RAR", "RAR SFX", "ACE", "CAB", "TAR", "GZip", "UUE", "HA",
                          "Zip MVol", "Unknown"})
        EXPECT_GT(perType[t], 0) << t;
    EXPECT_TRUE(boxes.boxes.empty());
}
