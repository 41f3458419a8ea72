// The PE string-resource reader on images built here, intact and damaged.
#include "platform/win32/Win32PEResources.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"
#include "support/TestSupport.h"

using namespace win32;

namespace {

// Writes a minimal PE image: headers, one ".rsrc" section holding a resource
// tree with an empty icon type (3) and the string table (6), and records where
// each structure went so that tests can damage it.
class TPEWriter {
  public:
    // The two bases differ, so addresses in the image must be converted: file offset = RVA -
    // 0x1000 + 0x200, for example 0x1010 becomes 0x210.
    static constexpr std::uint32_t kSectionRva = 0x1000;
    static constexpr std::uint32_t kSectionFileOffset = 0x200;

    // The tree and string offsets after the type directory describe the first block only. Zero
    // means not recorded: resourceRva stays 0 when the image is built without resources.
    struct TLayout { // file offsets
        std::size_t lfanewField = 0x3C, sections = 0, optionalSize = 0, magic = 0,
                    directoryCount = 0, resourceRva = 0, sectionTable = 0, root = 0,
                    rootEntries = 0, typeDir = 0, typeEntries = 0, languageDir = 0,
                    languageEntries = 0, dataEntry = 0, strings = 0;
    };

    explicit TPEWriter(bool pe32plus) : pe32plus_(pe32plus) {}
    // String ids are grouped in blocks of 16, numbered from 1. Id 17 goes to block 17 / 16 + 1 =
    // 2, slot 17 % 16 = 1; adding an id again replaces its text.
    void Add(std::uint32_t id, const std::u16string &s) { blocks_[id / 16 + 1][id % 16] = s; }
    // The section and its tree are still written; just the directory entry that leads to them is
    // left zero.
    void WithoutResources() { noResources_ = true; }

    // The resource section is built first because the header sizes depend on its length, then
    // copied in behind the headers. The writer is not changed, so repeated builds give the same
    // image.
    std::vector<std::uint8_t> Build(TLayout *layoutOut = nullptr) const {
        TLayout l;
        // Resource section, offsets from its start.
        const std::size_t n = blocks_.size();
        // A directory takes 16 bytes plus 8 per entry, a data entry 16. With two blocks this gives
        // icon 32, type 48, languages 80, data 128 and strings 160.
        const std::size_t root = 0, icon = root + 16 + 2 * 8, type = icon + 16,
                          languages = type + 16 + n * 8, data = languages + n * 24,
                          strings = data + n * 16;
        // Covers the fixed part of the tree; the strings are appended behind it, and the vector
        // grows as they are written.
        std::vector<std::uint8_t> rs(strings);
        std::size_t block = 0;
        Dir(rs, root, 2);
        // The high bit marks a target that is another directory. Language entries lack it because
        // they lead to a data entry.
        Entry(rs, root + 16, 3, 0x80000000u | icon);
        Entry(rs, root + 24, 6, 0x80000000u | type);
        Dir(rs, icon, 0);
        Dir(rs, type, n);
        // The map yields block ids in ascending order, as the format requires of directory
        // entries.
        for (const auto &[id, table] : blocks_) {
            const std::size_t lang = languages + block * 24, entry = data + block * 16;
            Entry(rs, type + 16 + block * 8, id, 0x80000000u | lang);
            Dir(rs, lang, 1);
            Entry(rs, lang + 16, 0x409, entry);
            const std::size_t start = rs.size();
            // The 16 slots are written one after another, an empty one as a bare zero length.
            // Slots have no index of their own, so a reader gets to slot k by stepping over the k
            // before it.
            for (const std::u16string &s : table) {
                Put16(rs, rs.size(), s.size());
                for (char16_t c : s)
                    Put16(rs, rs.size(), c);
            }
            // A data entry holds an RVA, while directory entries hold offsets from the start of
            // the section.
            Put32(rs, entry, kSectionRva + start);
            Put32(rs, entry + 4, rs.size() - start);
            ++block;
        }
        // Headers.
        const std::size_t optionalSize = pe32plus_ ? 240 : 224;
        // Rounds up to a multiple of 0x200. The sample's 254 bytes become 512, so the strings are
        // followed by zero padding.
        const std::size_t rawSize = (rs.size() + 0x1FF) & ~std::size_t(0x1FF);
        std::vector<std::uint8_t> img(kSectionFileOffset + rawSize);
        img[0] = 'M', img[1] = 'Z';
        Put32(img, 0x3C, 0x40);
        img[0x40] = 'P', img[0x41] = 'E';
        Put16(img, 0x44, pe32plus_ ? 0x8664 : 0x14C);
        // The signature fills 0x40 to 0x43 and the file header starts at 0x44, which puts the
        // section count at 0x46, the optional header's size at 0x54 and the optional header itself
        // at 0x58.
        l.sections = 0x46;
        l.optionalSize = 0x54;
        Put16(img, l.sections, 1);
        Put16(img, l.optionalSize, optionalSize);
        Put16(img, 0x56, 0x2102);
        const std::size_t opt = 0x58;
        l.magic = opt;
        Put16(img, l.magic, pe32plus_ ? 0x20B : 0x10B);
        // The directory count is the field just before the directories, whose position depends on
        // the format: they begin at 112 in PE32+ and at 96 in PE32.
        const std::size_t count = opt + (pe32plus_ ? 108 : 92);
        l.directoryCount = count;
        Put32(img, count, 16);
        if (!noResources_) {
            // Resources are data directory 2: skip the 4-byte count and two directories of 8
            // bytes. The address comes first, the size 4 bytes later.
            l.resourceRva = count + 4 + 16;
            Put32(img, l.resourceRva, kSectionRva);
            Put32(img, count + 4 + 20, rs.size());
        }
        // The section table has no pointer of its own; it follows the optional header, so a wrong
        // optional header size also misplaces it.
        const std::size_t section = l.sectionTable = opt + optionalSize;
        const char name[8] = {'.', 'r', 's', 'r', 'c'};
        std::copy(name, name + 8, img.begin() + static_cast<std::ptrdiff_t>(section));
        Put32(img, section + 8, rs.size());
        Put32(img, section + 12, kSectionRva);
        Put32(img, section + 16, rawSize);
        Put32(img, section + 20, kSectionFileOffset);
        Put32(img, section + 36, 0x40000040);
        std::copy(rs.begin(), rs.end(), img.begin() + kSectionFileOffset);

        l.root = kSectionFileOffset + root;
        l.rootEntries = l.root + 16;
        l.typeDir = kSectionFileOffset + type;
        l.typeEntries = l.typeDir + 16;
        l.languageDir = kSectionFileOffset + languages;
        l.languageEntries = l.languageDir + 16;
        l.dataEntry = kSectionFileOffset + data;
        l.strings = kSectionFileOffset + strings;
        if (layoutOut)
            *layoutOut = l;
        return img;
    }

    // Writes little-endian and drops bits above the low 16. Writing at b.size() appends, which is
    // how the strings are added; writing inside the vector overwrites without changing its length,
    // which is how the tests do damage.
    static void Put16(std::vector<std::uint8_t> &b, std::size_t at, std::uint64_t v) {
        if (b.size() < at + 2)
            b.resize(at + 2);
        b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8);
    }
    static void Put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint64_t v) {
        Put16(b, at, v & 0xFFFF);
        Put16(b, at + 2, v >> 16);
    }

  private:
    // Writes the count of id entries only. The count of named entries, at offset 12, stays zero.
    static void Dir(std::vector<std::uint8_t> &b, std::size_t at, std::size_t ids) {
        Put16(b, at + 14, ids);
    }
    static void Entry(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t id,
                      std::uint32_t target) {
        Put32(b, at, id);
        Put32(b, at + 4, target);
    }

    bool pe32plus_;
    bool noResources_ = false;
    std::map<std::uint32_t, std::array<std::u16string, 16>> blocks_;
};

// The literal is split because a hex escape takes as many hex digits as follow: an e right after
// \x9F would become part of it.
const std::string kGreeting = "Gr\xC3\xBC\xC3\x9F"
                              "e \xF0\x9F\x98\x80"; // "Grüße 😀", 7 characters

// Ids 1 and 2 share a block and 17 lies in the next, so both stepping over earlier strings and
// choosing a block are exercised.
TPEWriter SampleWriter(bool pe32plus) {
    TPEWriter w(pe32plus);
    w.Add(1, u"12345");
    w.Add(2, u"ab");
    w.Add(17, u"Gr\u00FC\u00DFe \U0001F600");
    return w;
}

// What a damaged image may answer for the sample's strings: nothing, or the truth.
void ExpectNothingOrTheTruth(const std::optional<TPEResources> &r) {
    // An image refused outright counts as answering nothing.
    if (!r)
        return;
    const struct {
        std::uint32_t id;
        std::string text;
    } strings[] = {{1, "12345"}, {2, "ab"}, {17, kGreeting}};
    for (const auto &s : strings) {
        // A shortened text is not accepted: "123" for id 1 would fail.
        const std::string got = r->LoadString(s.id);
        EXPECT_TRUE(got.empty() || got == s.text) << s.id << ": " << got;
    }
}

} // namespace

// The parameter chooses the format: false for PE32, true for PE32+.
class Win32PEResourcesTest : public testing::TestWithParam<bool> {};

TEST_P(Win32PEResourcesTest, ReadsStringsOfAnIntactImage) {
    const auto r = TPEResources::FromBytes(SampleWriter(GetParam()).Build());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->LoadString(1), "12345");
    EXPECT_EQ(r->LoadString(2), "ab");
    EXPECT_EQ(r->LoadString(17), kGreeting);
    // The second argument limits characters, not UTF-16 units or bytes. String 17 has 8 units but
    // 7 characters, so a limit of 6 stops before the emoji and 7 takes it whole.
    EXPECT_EQ(r->LoadString(1, 3), "123");
    EXPECT_EQ(r->LoadString(17, 6), "Gr\xC3\xBC\xC3\x9F"
                                    "e "); // the surrogate pair is one character
    EXPECT_EQ(r->LoadString(17, 7), kGreeting);
    EXPECT_EQ(r->LoadString(0), "");   // an empty slot of an existing block
    EXPECT_EQ(r->LoadString(100), ""); // a block that is not there
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_P(Win32PEResourcesTest, LoadsFromAFile) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.file("sfx.exe"), SampleWriter(GetParam()).Build());
    const auto r = TPEResources::Load(dir.inside("sfx.exe"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->LoadString(17), kGreeting);

    // These 23 bytes carry the right first signature but end before offset 0x3C, where the
    // position of the PE header would be read.
    testsupport::WriteText(dir.file("text.exe"), "MZ but nothing after it");
    EXPECT_FALSE(TPEResources::Load(dir.inside("text.exe")));
    EXPECT_FALSE(TPEResources::Load(dir.inside("missing.exe")));
    // Its headers are well formed, so the missing resource directory is the reason for the
    // refusal.
    TPEWriter bare(GetParam());
    bare.WithoutResources();
    testsupport::WriteBytes(dir.file("bare.exe"), bare.Build());
    EXPECT_FALSE(TPEResources::Load(dir.inside("bare.exe")));
}

TEST_P(Win32PEResourcesTest, TruncatedImagesAnswerNothingOrTheTruth) {
    const std::vector<std::uint8_t> image = SampleWriter(GetParam()).Build();
    // Runs through the lengths from empty to one byte short. Cuts that fall in the padding lose no
    // string data, which is why the true text is also accepted.
    for (std::size_t n = 0; n < image.size(); ++n) {
        SCOPED_TRACE(n);
        // An exact-size copy, so that a sanitizer build sees any overrun.
        ExpectNothingOrTheTruth(
            TPEResources::FromBytes(std::vector<std::uint8_t>(image.begin(), image.begin() + n)));
    }
}

TEST_P(Win32PEResourcesTest, DamagedHeadersMeanNoResources) {
    TPEWriter::TLayout l;
    const std::vector<std::uint8_t> image = SampleWriter(GetParam()).Build(&l);
    // Unlike damage inside the tree, these faults mean that no object is made. Two directories are
    // too few because resources are number 2, counted from zero; an optional header of 64 bytes
    // ends before the directories start; 0x9000 lies outside the single section at 0x1000.
    const struct {
        const char *what;
        std::size_t at;
        int width;
        std::uint32_t value;
    } cases[] = {
        {"no MZ signature", 0, 2, 0x5A4E},
        {"no PE signature", 0x40, 4, 0x00005850},
        {"e_lfanew far past the end", l.lfanewField, 4, 0xFFFFFFF0},
        {"e_lfanew at the last bytes", l.lfanewField, 4, std::uint32_t(image.size() - 2)},
        {"no sections", l.sections, 2, 0},
        {"absurd section count", l.sections, 2, 0xFFFF},
        {"optional header past the end", l.optionalSize, 2, 0xFFFF},
        {"optional header too short for the directories", l.optionalSize, 2, 64},
        {"unknown optional header", l.magic, 2, 0x999},
        {"two data directories only", l.directoryCount, 4, 2},
        {"resources in no section", l.resourceRva, 4, 0x9000},
        {"section data past the end", l.sectionTable + 20, 4, 0xFFFFFF00},
        {"section without file data", l.sectionTable + 16, 4, 0},
    };
    for (const auto &c : cases) {
        // Each case starts from an intact copy, so one changed field accounts for the result.
        std::vector<std::uint8_t> damaged = image;
        if (c.width == 2)
            TPEWriter::Put16(damaged, c.at, c.value);
        else
            TPEWriter::Put32(damaged, c.at, c.value);
        EXPECT_FALSE(TPEResources::FromBytes(damaged)) << c.what;
    }
}

TEST_P(Win32PEResourcesTest, DamagedResourceTreesHaveNoStrings) {
    TPEWriter::TLayout l;
    const std::vector<std::uint8_t> image = SampleWriter(GetParam()).Build(&l);
    // Targets inside the tree count from the section's start, not the file's, hence the
    // subtraction.
    const std::uint32_t typeDirOffset = std::uint32_t(l.typeDir - TPEWriter::kSectionFileOffset);
    // Offset 12 from rootEntries is the target of the second root entry, the string type: 8 bytes
    // for the icon entry, then 4 for the id. Offset 2 from strings is the length of string 1,
    // because slot 0 is empty and takes just its own length field.
    const struct {
        const char *what;
        std::size_t at;
        int width;
        std::uint32_t value;
    } cases[] = {
        {"root entry count beyond the section", l.root + 14, 2, 0xFFFF},
        {"root named and id counts at their maximum", l.root + 12, 4, 0xFFFFFFFF},
        {"string type leads past the end", l.rootEntries + 12, 4, 0xFFFFFFF0},
        {"string type leads to data, not a directory", l.rootEntries + 12, 4, typeDirOffset},
        {"string type leads back to the root", l.rootEntries + 12, 4, 0x80000000},
        {"block leads back to its own directory", l.typeEntries + 4, 4, 0x80000000 | typeDirOffset},
        {"language leads to a directory", l.languageEntries + 4, 4, 0x80000000},
        {"language leads past the end", l.languageEntries + 4, 4, 0x7FFFFFFF},
        {"data before the section", l.dataEntry, 4, 0x10},
        {"data after the section", l.dataEntry, 4, TPEWriter::kSectionRva + 0x100000},
        {"data size huge", l.dataEntry + 4, 4, 0xFFFFFFFF},
        {"an earlier string longer than the block", l.strings, 2, 0xFFFF},
        {"the string itself longer than the block", l.strings + 2, 2, 0xFFFF},
        // The block holds 46 bytes: 21 units follow the length of string 1.
        {"the string itself one unit too long", l.strings + 2, 2, 22},
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> damaged = image;
        if (c.width == 2)
            TPEWriter::Put16(damaged, c.at, c.value);
        else
            TPEWriter::Put32(damaged, c.at, c.value);
        const auto r = TPEResources::FromBytes(damaged);
        // The headers are intact, so the object must exist; the damage has to come out as an empty
        // string, without endless descent where a directory leads back to itself.
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->LoadString(1), "") << c.what;
    }
    // A string that ends exactly at the block's end is read whole.
    std::vector<std::uint8_t> exact = image;
    TPEWriter::Put16(exact, l.strings + 2, 21);
    // The 21 units are "12345", the length and two letters of "ab", and 13 empty lengths: 5 + 1 +
    // 2 + 13. Each is below 0x80 and takes one byte in UTF-8, zeros included, so the size is 21.
    EXPECT_EQ(TPEResources::FromBytes(exact)->LoadString(1).size(), 21u);
}

TEST_P(Win32PEResourcesTest, EveryDamagedStructureByteIsSurvived) {
    TPEWriter::TLayout l;
    const std::vector<std::uint8_t> image = SampleWriter(GetParam()).Build(&l);
    // Every byte of the headers and the tree, set to each of a few values.
    for (std::size_t at = 0; at < l.strings; ++at) {
        // Zero, the largest value without the high bit, the high bit alone and all bits set: the
        // high bit matters in directory targets, the extremes in counts and offsets.
        for (std::uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
            std::vector<std::uint8_t> damaged = image;
            damaged[at] = value;
            const auto r = TPEResources::FromBytes(damaged);
            if (!r)
                continue;
            // Covers the first slot of block 1 and the last of block 2 (31 / 16 + 1 = 2, slot 15)
            // besides the three strings in use.
            for (std::uint32_t id : {0u, 1u, 2u, 17u, 31u}) {
                const std::string s = r->LoadString(id, 64);
                // The true text can't be demanded here: a changed address or id may lead to other
                // bytes that read as a string. Whatever comes back must still be valid UTF-8, even
                // if those bytes hold half a surrogate pair.
                ASSERT_TRUE(IsValidUtf8(s)) << at;
            }
        }
    }
}

// testing::Bool() supplies both formats, so each test of the fixture runs twice; the lambda gives
// the two runs readable names.
INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, Win32PEResourcesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "Pe32Plus" : "Pe32";
                         });
