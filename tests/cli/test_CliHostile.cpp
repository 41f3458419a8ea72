// kvarn-cli on hostile and damaged archives, as tests/data/make_hostile.py
// builds them: overlapping entries, data longer or shorter than declared, a
// deflate stream without its final block, an end record alone, names that
// name no file. Each must be reported, never pass with exit status 0, and
// never leave more on disk than the archive declares. Where a real tool
// reads the same file it is run as the reference.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

using namespace testsupport;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out, err;
};

class CliHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Sh("python3 " + ShellQuote(TestDataDir() + "/make_hostile.py") + " ."), 0);
    }
    int Sh(const std::string &command, std::string *out = nullptr) {
        return testsupport::Run("cd " + ShellQuote(dir_.path()) + " && " + command, out);
    }
    Outcome Cli(const std::string &args) {
        Outcome o;
        o.status = Sh(ShellQuote(BinDir() + "/kvarn-cli") + " " + args + " </dev/null 2>.stderr", &o.out);
        const auto e = ReadBytes(dir_.file(".stderr"));
        o.err.assign(e.begin(), e.end());
        return o;
    }
    std::uintmax_t BytesBelow(const std::string &folder) {
        std::uintmax_t n = 0;
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(dir_.file(folder), ec))
            if (e.is_regular_file()) n += e.file_size();
        return n;
    }
    TempDir dir_;
};

struct Case {
    const char *archive;
    const char *command;   // "test" or "extract -d out"
    int status;
    const char *says;      // in the output or the error output
};

TEST_F(CliHostileTest, DamagedArchivesAreReportedAndFail) {
    const Case cases[] = {
        {"overlap.zip", "test", 2, "the data of two entries overlap"},
        {"overlap.zip", "extract -d out", 2, "the data of two entries overlap"},
        {"longer.zip", "test", 1, "the data are longer than the size stored"},
        {"longer.zip", "extract -d out", 1, "the data are longer than the size stored"},
        {"shorter.zip", "test", 1, "the data end before the size stored"},
        {"nofinal.zip", "test", 1, "the data end before the size stored"},
        {"nofinal.zip", "extract -d out", 1, "the data end before the size stored"},
        {"lh0short.lzh", "test", 1, "the data end before the size stored"},
        {"endonly.zip", "list", 2, "Bad file header"},
        {"endonly.zip", "test", 2, "Bad file header"},
        {"endonly.zip", "extract -d out", 2, "Bad file header"},
        {"emptyname.zip", "extract -d out", 1, "<entry without a name>: Invalid file name (25243)"},
        {"nocentral.zip", "test", 1, "1 entry tested, 0 failed; the archive itself is damaged"},
        {"dotdot.tar", "extract -d out", 1, "Invalid file name (25243)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.command);
        fs::remove_all(dir_.file("out"));
        const Outcome o = Cli(std::string(c.command) + " " + c.archive);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
        // Nothing beyond what the archive declares reaches the disk, and no
        // damaged file is left looking complete.
        if (fs::exists(dir_.file("out"))) {
            EXPECT_FALSE(fs::exists(dir_.file("out/big.bin")));
            EXPECT_FALSE(fs::exists(dir_.file("out/cut.txt")));
            EXPECT_LE(BytesBelow("out"), 100u);
        }
    }
}

TEST_F(CliHostileTest, ReferenceToolsAgreeTheArchivesAreDamaged) {
    ASSERT_TRUE(HaveTool("unzip") && HaveTool("lhasa"));
    for (const char *zip : {"overlap.zip", "nofinal.zip", "endonly.zip", "nocentral.zip"})
        EXPECT_NE(Sh(std::string("unzip -tqq ") + zip + " >/dev/null 2>&1"), 0) << zip;
    EXPECT_NE(Sh("lhasa t lh0short.lzh >/dev/null 2>&1"), 0);
}

TEST_F(CliHostileTest, UsableEntriesBesideUnusableNamesStillComeOut) {
    const Outcome tar = Cli("extract -d out dotdot.tar");
    EXPECT_EQ(tar.status, 1);
    for (const char *name : {"../", "/", "."})
        EXPECT_NE(tar.err.find(std::string(name) + ": Invalid file name (25243)"), std::string::npos)
            << name << "\n" << tar.err;
    EXPECT_EQ(BytesBelow("out"), 5u);   // good.txt alone
    EXPECT_TRUE(fs::exists(dir_.file("out/good.txt")));
}

TEST_F(CliHostileTest, RefusedPathsAreShownWithSlashes) {
    ASSERT_EQ(Sh("mkdir -p out elsewhere && ln -s ../elsewhere out/lnk"), 0);
    const Outcome o = Cli("extract -d out escape.zip");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("../../outside/victim.txt: Invalid file name (25243)"), std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("/out/lnk"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\\'), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(dir_.file("elsewhere")));
}

TEST_F(CliHostileTest, GzipMemberNamingNoFileTakesTheArchiveName) {
    // As gzip -d does: "dot.gz" gives "dot", "dotdot.gz" gives "dotdot".
    for (const char *gz : {"dot", "dotdot"}) {
        SCOPED_TRACE(gz);
        fs::remove_all(dir_.file("out"));
        const Outcome o = Cli(std::string("extract -d out ") + gz + ".gz");
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        std::string reference;
        ASSERT_EQ(Sh(std::string("gzip -dc ") + gz + ".gz", &reference), 0);
        const auto got = ReadBytes(dir_.file(std::string("out/") + gz));
        EXPECT_EQ(std::string(got.begin(), got.end()), reference);
    }
}

} // namespace
