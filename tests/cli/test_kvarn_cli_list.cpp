// "kvarn-cli list" as a user runs it: the table's columns, the JSON object's
// shape (parsed with nlohmann/json, also for names full of control
// characters), --all and entry patterns, errors and exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// Result of one run. The two streams are kept apart so that a test can demand an empty stderr
// beside a good table.
struct Outcome {
    int status;
    std::string out, err;
};

class CliListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveTool("zip"));
        // The call is qualified because testing::Test has a member named Run, which an unqualified
        // call in the fixture would find first. f.txt gets 5 bytes and g.txt 8893: 9 lines of 2
        // bytes, 90 of 3, 900 of 4 and 1001 of 5. The seconds are even because ZIP's DOS time
        // counts in steps of two. zip -z takes the comment from standard input.
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) +
                                   " && mkdir -p d/e && printf hello > d/e/f.txt && seq 1 2000 > d/g.txt"
                                   " && touch -d '2021-03-04 05:06:08' d/e/f.txt d/g.txt d/e d"
                                   " && echo 'the note' | zip -q -r -z t.zip d"),
                  0);
    }
    // Runs the tool inside the temporary directory through the shell, so args must already be
    // quoted for it. Standard error goes through a file that the next call overwrites.
    Outcome Cli(const std::string &args) {
        const std::string errFile = dir_.file(".stderr");
        Outcome o;
        o.status = testsupport::Run("cd " + ShellQuote(dir_.path()) + " && TZ=UTC0 " +
                                        ShellQuote(BinDir() + "/kvarn-cli") + " " + args + " 2>" +
                                        ShellQuote(errFile),
                                    &o.out);
        const auto err = ReadBytes(errFile);
        o.err.assign(err.begin(), err.end());
        return o;
    }
    TempDir dir_;
};

TEST_F(CliListTest, TableHasTheColumnsATotalsLineAndTheComment) {
    const Outcome o = Cli("list t.zip");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::istringstream in(o.out);
    std::string header, first;
    std::getline(in, header);
    std::istringstream h(header);
    // Reading word by word drops the padding, so the names and order of the columns are fixed here
    // but not their widths.
    std::vector<std::string> cols{std::istream_iterator<std::string>(h), {}};
    EXPECT_EQ(cols, (std::vector<std::string>{"Name", "Size", "Packed", "Ratio", "Date", "Time",
                                              "Method", "Attr", "CRC"}));
    std::getline(in, first);
    std::istringstream f(first);
    std::vector<std::string> row{std::istream_iterator<std::string>(f), {}};
    // Fatal, since the lines below index up to row[8]. Nine words also mean that no cell is blank
    // or holds a space.
    ASSERT_EQ(row.size(), 9u) << first;
    EXPECT_EQ(row[0], "d/e/f.txt");
    EXPECT_EQ(row[1], "5");
    EXPECT_EQ(row[4], "2021-03-04");
    EXPECT_EQ(row[5], "05:06:08");
    EXPECT_EQ(row[6], "Stored");
    EXPECT_EQ(row[8], "3610a686");   // CRC-32 of "hello"
    // The leading newline ties the text to the start of a line. 8898 is 5 + 8893; the packed total
    // behind it is left open, as it depends on how well zip deflated g.txt.
    EXPECT_NE(o.out.find("\n2 files, 8898 bytes, "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nComment:\nthe note\n"), std::string::npos) << o.out;
}

TEST_F(CliListTest, JsonObject) {
    const Outcome o = Cli("list --json --all t.zip");
    ASSERT_EQ(o.status, 0) << o.err;
    // parse throws on invalid JSON or on text behind the object, and either fails the test.
    const auto j = nlohmann::json::parse(o.out);
    EXPECT_EQ(j["archive"], "t.zip");
    EXPECT_EQ(j["type"], "ZIP");
    EXPECT_EQ(j["comment"], "the note");
    ASSERT_EQ(j["entries"].size(), 4u);   // two directories shown with --all
    // The index counts directories too: d/ is 0 and d/e/ is 1.
    const auto &f = j["entries"][2];
    EXPECT_EQ(f["name"], "d/e/f.txt");
    EXPECT_EQ(f["size"], 5);
    EXPECT_EQ(f["packed"], 5);
    EXPECT_EQ(f["ratio"], 0);
    EXPECT_EQ(f["method"], "Stored");
    EXPECT_EQ(f["crc"], "3610a686");
    EXPECT_EQ(f["time"], "2021-03-04T05:06:08");
    EXPECT_TRUE(f["attr"].is_string());
    EXPECT_EQ(f["encrypted"], false);
    EXPECT_EQ(f["dir"], false);
    EXPECT_TRUE(f["comment"].is_null());
    EXPECT_EQ(j["entries"][0]["name"], "d/");
    EXPECT_EQ(j["entries"][0]["dir"], true);
    EXPECT_EQ(j["totals"]["files"], 2);   // directories are never counted
    EXPECT_EQ(j["totals"]["size"], 8898);
    EXPECT_TRUE(j["totals"]["packed"].is_number());
    EXPECT_TRUE(j["totals"]["ratio"].is_number());
}

TEST_F(CliListTest, SpecsSelectEntries) {
    // The quotes keep the shell from expanding the pattern. It matches at both depths, and
    // d/e/f.txt, selected by both specs, is listed once: two entries, not three.
    const Outcome o = Cli("list --json t.zip '*.txt' d/e/f.txt");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(nlohmann::json::parse(o.out)["entries"].size(), 2u);
    const Outcome one = Cli("list --json t.zip d/g.txt");
    const auto j = nlohmann::json::parse(one.out);
    ASSERT_EQ(j["entries"].size(), 1u);
    EXPECT_EQ(j["entries"][0]["name"], "d/g.txt");
}

// The archive is a local header, one central record and the end record for a single empty entry.
// Its zero flags leave the name unmarked as UTF-8, so byte 0x81 is taken from the OEM code page
// and comes out as C3 BC.
TEST_F(CliListTest, HostileNamesAreEscaped) {
    // Control characters, quotes, backslashes and OEM bytes in names and comments.
    const std::string name = std::string("a\"b\x01\x1b[31m\t\x81") + "c";
    std::vector<std::uint8_t> zip;
    // Least significant byte first, as ZIP demands: 0x04034B50 becomes 50 4B 03 04.
    auto add16 = [&](std::uint16_t v) { zip.push_back(v & 0xFF), zip.push_back(v >> 8); };
    auto add32 = [&](std::uint32_t v) { add16(v & 0xFFFF), add16(v >> 16); };
    const std::string comment = "x\x02y";
    add32(0x04034B50);
    for (int i = 0; i < 5; ++i) add16(0);
    add32(0), add32(0), add32(0);
    add16(static_cast<std::uint16_t>(name.size()));
    add16(0);
    zip.insert(zip.end(), name.begin(), name.end());
    // Taken before the central signature is added: 30 bytes of local header and 12 of name give
    // 42.
    const auto centralStart = static_cast<std::uint32_t>(zip.size());
    add32(0x02014B50);
    for (int i = 0; i < 6; ++i) add16(0);
    add32(0), add32(0), add32(0);
    add16(static_cast<std::uint16_t>(name.size()));
    add16(0);
    add16(static_cast<std::uint16_t>(comment.size()));
    add16(0), add16(0), add32(0), add32(0);
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), comment.begin(), comment.end());
    const auto centralSize = static_cast<std::uint32_t>(zip.size()) - centralStart;
    add32(0x06054B50), add16(0), add16(0), add16(1), add16(1), add32(centralSize), add32(centralStart),
        add16(0);
    WriteBytes(dir_.file("h.zip"), zip);
    const Outcome o = Cli("list --json h.zip");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto j = nlohmann::json::parse(o.out);
    ASSERT_EQ(j["entries"].size(), 1u);
    // The literal is split before the c because a hex escape swallows every hex digit that follows
    // it.
    EXPECT_EQ(j["entries"][0]["name"], "a\"b\x01\x1b[31m\t\xC3\xBC" "c");
    EXPECT_EQ(j["entries"][0]["comment"], "x\x02y");
    const Outcome t = Cli("list h.zip");
    // Printed raw, ESC and the [31m behind it would change a terminal's colour.
    EXPECT_EQ(t.out.find('\x1b'), std::string::npos);
}

TEST_F(CliListTest, ErrorsAndExitStatuses) {
    const Outcome missing = Cli("list nope.zip");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "kvarn-cli: nope.zip: File not found (25172)\n");
    EXPECT_EQ(missing.out, "");

    WriteText(dir_.file("text.txt"), "no archive at all, just some words\n");
    const Outcome unknown = Cli("list text.txt");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "kvarn-cli: text.txt: Unknown file type (25327)\n");

    // Damaged before the first entry: an error and status 2.
    auto bytes = ReadBytes(dir_.file("t.zip"));
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end());
    // Finds the first central record by its signature. Both returns must be size_t for the
    // lambda's type to be deduced. 0 can stand for "not found" because the entries lie in front of
    // the directory.
    const std::size_t central = [&] {
        for (std::size_t i = 0; i + 4 <= cut.size(); ++i)
            if (cut[i] == 'P' && cut[i + 1] == 'K' && cut[i + 2] == 1 && cut[i + 3] == 2) return i;
        return std::size_t{0};
    }();
    ASSERT_GT(central, 0u);
    cut[central + 28] = 0xFF, cut[central + 29] = 0xFF;   // first name runs past the end
    WriteBytes(dir_.file("bad.zip"), cut);
    const Outcome bad = Cli("list bad.zip");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("kvarn-cli: bad.zip: "), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("(25236)"), std::string::npos) << bad.err;

    // Wrong usage shares status 2 with archive errors: first no archive, then an unknown option.
    EXPECT_EQ(Cli("list").status, 2);
    EXPECT_EQ(Cli("list --bogus t.zip").status, 2);
}

TEST_F(CliListTest, Help) {
    const Outcome main = Cli("--help");
    EXPECT_NE(main.out.find("list [--json] [--all] ARCHIVE [SPEC...]"), std::string::npos);
    const Outcome list = Cli("list --help");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("--json"), std::string::npos);
    EXPECT_NE(list.out.find("--all"), std::string::npos);
}

} // namespace
