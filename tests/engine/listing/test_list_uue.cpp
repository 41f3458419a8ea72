// Listing of uuencoded and xxencoded text: the corpus, a file uuencode makes
// here, and the "begin" line rules (where it may stand, what the name is).
#include "test_list_recorder.h"

using namespace listtest;
using testsupport::ShellQuote;
using testsupport::TempDir;

TEST(ListUue, CorpusListsTheEncodedName) {
    // The size is what the section decodes to, over all its volumes; the
    // packed size is the text it takes.
    for (const std::string format : {"uue", "xxe"}) {
        for (const auto &f : testsupport::CorpusFilesOf(format)) {
            SCOPED_TRACE(f.path);
            if (!f.firstVolume.empty() && f.firstVolume != f.path) continue;
            Listing l = List(f.AbsolutePath());
            EXPECT_EQ(l.type, atUue);
            EXPECT_TRUE(l.ok);
            ASSERT_EQ(l.entries.size(), 1u);
            ASSERT_EQ(f.entries.size(), 1u);
            EXPECT_EQ(l.entries[0].name, f.entries[0].name);
            EXPECT_EQ(l.entries[0].unpacked, f.entries[0].size);
            if (f.firstVolume.empty()) {
                EXPECT_LE(l.entries[0].packed, f.size);
            }
            EXPECT_EQ(l.entries[0].filenum, 1);
            EXPECT_EQ(l.totalUnpacked, static_cast<std::int32_t>(f.entries[0].size));
        }
    }
}

TEST(ListUue, UuencodeOutput) {
    TempDir t;
    ASSERT_EQ(testsupport::Run("cd " + ShellQuote(t.path()) +
                               " && seq 1 500 > in.txt && (echo 'Subject: a posting'; echo; "
                               "uuencode in.txt stored-name.txt) > post.uue"
                               " && touch -d '2001-02-03 04:05:06' post.uue"),
              0);
    Listing l = List(t.file("post.uue"));
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "stored-name.txt");
    EXPECT_EQ(l.readFiles, std::vector<std::string>{"stored-name.txt"});
    EXPECT_TRUE(SameSecond(l.entries[0].date, EncodeDateTime(2001, 2, 3, 4, 5, 6)));
    EXPECT_EQ(l.entries[0].method, "");
    // FileSpec does not apply: the one encoded file is always listed.
    Listing other = List(t.file("post.uue"), {.specs = {"*.none"}});
    EXPECT_EQ(other.entries.size(), 1u);
}

TEST(ListUue, BeginLineRules) {
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> names;
    };
    const std::string body = "M86)C9&5F9VAI:FML;6YO<'%R<W1U=G=X>7I!0D-$149'2$E*2TQ-3D]045)3\nend\n";
    const std::vector<Case> cases = {
        {"first line", "begin 644 one.bin\n" + body, {"one.bin"}},
        {"carriage return ends the name", "begin 644 crlf.bin\r\n" + body, {"crlf.bin"}},
        {"the name is all that follows the mode", "begin 644 two words.bin\n" + body, {"two words.bin"}},
        {"every encoded file, one after the other",
         "x\nbegin 600 a.bin\n" + body + "begin 600 b.bin\n" + body, {"a.bin", "b.bin"}},
        {"not at a line start", "text begin 644 no.bin\nbegin 755 yes.bin\n" + body, {"yes.bin"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        testsupport::WriteText(t.file("f.uue"), c.text + std::string(40, '\n'));
        Listing l = List(t.file("f.uue"));
        EXPECT_EQ(l.type, atUue);
        EXPECT_EQ(l.Names(), c.names);
    }
}
