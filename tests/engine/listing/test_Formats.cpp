// The format table: its rows agree with each other and with the lookups that
// read them, so that a row added for a new format cannot shadow another,
// name a writer for a type it does not own, or leave a gap in the add
// dialog's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/listing/duvFormats.h"
#include "engine/listing/duvWriters.h"
#include "engine/listing/duvZipCheck.h"

namespace {

TEST(Formats, EveryTypeHasAtMostOneRowAndEveryRowOwnsWhatItExtractsAndWrites) {
    TArcTypeSet seen = 0;
    for (const TFormat &f : Formats()) {
        SCOPED_TRACE(f.name);
        ASSERT_NE(f.name, nullptr);
        EXPECT_NE(f.types, 0u);
        EXPECT_EQ(seen & f.types, 0u) << "a type in two rows";
        seen |= f.types;
        EXPECT_EQ(f.extracts & ~f.types, 0u);
        EXPECT_EQ(f.writes & ~f.types, 0u);
        EXPECT_EQ(f.extracts != 0, f.extractor != nullptr);
        EXPECT_EQ(f.writes != 0, f.writer != nullptr);
        for (const TWriteName &n : f.writeNames) {
            if (n.word) {
                EXPECT_TRUE(InArcSet(f.writes, n.type)) << n.word;
            }
        }
        if (f.open.word) {
            EXPECT_TRUE(f.open.note && f.open.patterns);
        }
    }
    EXPECT_EQ(seen & Invalid_ArcType, 0u);
}

TEST(Formats, TheLookupsAnswerByTheRows) {
    for (unsigned t = 0; t < ArcTypeCount; ++t) {
        const auto type = static_cast<TArcType>(t);
        SCOPED_TRACE(ArcTypeTrimmedName(t));
        const TFormat *f = FormatOf(type);
        const bool writes = f && InArcSet(f->writes, type);
        EXPECT_EQ(WriterExists(type), writes);
        EXPECT_EQ(CreateWriter(type) != nullptr, writes);
        EXPECT_EQ(TZipCheck::CreateExtractor(type) != nullptr, f && InArcSet(f->extracts, type));
    }
    // What the first formats promise: a spanned set and a JAR program are
    // read but not written, and the tester leaves JAR programs to kvarn-cli.
    EXPECT_FALSE(WriterExists(atZipMV));
    EXPECT_FALSE(WriterExists(atJarExe));
    EXPECT_EQ(TZipCheck::CreateExtractor(atJarExe), nullptr);
    EXPECT_NE(TZipCheck::CreateExtractor(atLzhExe), nullptr);
}

TEST(Formats, WriteNamesPickTypeAndGzip) {
    struct Case {
        const char *word;
        TArcType type;
        bool gzipTar;
    } const cases[] = {{"zip", atZip, false}, {"jar", atJar, false}, {"lha", atLha, false},
                       {"lzh", atLzh, false}, {"tar", atTar, false}, {"tgz", atTar, true},
                       {"gz", atGZip, false}, {"cab", atCab, false}, {"bh", atBh, false},
                       {"uue", atUue, false}, {"xxe", atUue, false}, {"b64", atUue, false}};
    for (const Case &c : cases) {
        const TWriteName *n = FindWriteName(c.word);
        ASSERT_NE(n, nullptr) << c.word;
        EXPECT_EQ(n->type, c.type) << c.word;
        EXPECT_EQ(n->gzipTar, c.gzipTar) << c.word;
    }
    EXPECT_EQ(FindWriteName(""), nullptr);
    EXPECT_EQ(FindWriteName("ZIP"), nullptr);   // the words are lower case, as typed
    EXPECT_EQ(FindWriteName("rar"), nullptr);   // listed, never written
}

TEST(Formats, AddSlotsRunWithoutGapsAndCarryTheirTexts) {
    const int n = AddSlotCount();
    ASSERT_EQ(n, 7);
    const char *const names[] = {"ZIP", "CAB", "LZH", "TAR", "BH", "JAR", "UUE"};
    for (int i = 0; i < n; ++i) {
        const TFormat *f = FormatAtAddSlot(i);
        ASSERT_NE(f, nullptr) << i;
        EXPECT_STREQ(f->name, names[i]);
        ASSERT_NE(f->add.item, nullptr);
        ASSERT_NE(f->add.extension, nullptr);
        EXPECT_EQ(f->add.extension[0], '.');
    }
    EXPECT_EQ(FormatAtAddSlot(-1), nullptr);
    EXPECT_EQ(FormatAtAddSlot(n), nullptr);
}

TEST(Formats, AssociableExtensionsAreSortedAndUnique) {
    const std::vector<std::string> ext = AssociableExtensions();
    EXPECT_TRUE(std::is_sorted(ext.begin(), ext.end()));
    EXPECT_EQ(std::set<std::string>(ext.begin(), ext.end()).size(), ext.size());
    const std::vector<std::string> expected = {".ACE", ".ARC", ".ARJ", ".BH",  ".CAB", ".GZ",
                                               ".GZIP", ".HA", ".JAR", ".LHA", ".LZH", ".PAK",
                                               ".RAR", ".TAR", ".TZ",  ".Z",   ".ZIP", ".ZOO"};
    EXPECT_EQ(ext, expected);
}

} // namespace
