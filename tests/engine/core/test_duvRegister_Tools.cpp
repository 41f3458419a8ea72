// Detection of archives made by the real tools of each format: each must get
// its type and start offset. A missing tool fails the test: these are the
// peers the engine must agree with.
#include <gtest/gtest.h>

#include "platform/win32/Win32Files.h"
#include "test_duvRegister_Util.h"

using namespace testsupport;
using testzip::Bytes;

namespace {

class ToolsTest : public DetectTest {
protected:
    void SetUp() override {
        DetectTest::SetUp();
        WriteText(dir_.file("a.txt"), "Hello from the detection tests.\n");
        std::string big;
        for (int i = 0; i < 4000; ++i) big += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
        WriteText(dir_.file("b.txt"), big);
    }

    // Runs a command in the scratch folder; the tool must exist and succeed.
    void Make(const std::string &tool, const std::string &command) {
        ASSERT_TRUE(HaveTool(tool)) << tool << " is not installed (scripts/setup.sh installs it)";
        std::string out;
        ASSERT_EQ(testsupport::Run("cd " + ShellQuote(dir_.path()) + " && " + command + " 2>&1", &out), 0)
            << command << "\n" << out;
    }

    Result DetectFile(const std::string &name) {
        comp_.SetArchiveFile(dir_.inside(name));
        return {comp_.ArcType(), comp_.StartOffset, comp_.HeaderStatus};
    }

    // The central directory offset of a ZIP file without comment, from its last 22 bytes.
    std::int64_t CentralOffsetOf(const std::string &name) {
        const Bytes b = ReadBytes(dir_.file(name));
        EXPECT_GE(b.size(), 22u);
        if (b.size() < 22) return -1;
        const std::size_t e = b.size() - 22;
        EXPECT_TRUE(b[e] == 'P' && b[e + 1] == 'K' && b[e + 2] == 5 && b[e + 3] == 6) << name;
        return b[e + 16] | b[e + 17] << 8 | b[e + 18] << 16 | std::int64_t{b[e + 19]} << 24;
    }

    void ExpectZip(const std::string &name, TArcType type) {
        const Result r = DetectFile(name);
        EXPECT_EQ(r.type, type) << name;
        EXPECT_EQ(r.start, CentralOffsetOf(name)) << name;
        EXPECT_EQ(r.status, HS_END_FOUND | HS_CENTRAL_FOUND | HS_LOCAL_FOUND) << name;
    }

    void Expect(const std::string &name, TArcType type, std::int64_t start) {
        const Result r = DetectFile(name);
        EXPECT_EQ(r.type, type) << name;
        EXPECT_EQ(r.start, start) << name;
    }
};

} // namespace

TEST_F(ToolsTest, ZipAndJar) {
    Make("zip", "zip -q -X a.zip a.txt b.txt && zip -q -X a.jar a.txt && zip -q -X U.JAR a.txt");
    ExpectZip("a.zip", atZip);
    ExpectZip("a.jar", atJar);
    ExpectZip("U.JAR", atJar);
    Make("7zz", "7zz a -tzip -bd -bso0 c.zip a.txt b.txt && 7zz a -t7z -bd -bso0 d.7z a.txt");
    ExpectZip("c.zip", atZip);
    Expect("d.7z", atUnknown, 0);
    Make("bsdtar", "bsdtar --format zip -cf e.zip a.txt b.txt");
    ExpectZip("e.zip", atZip);
}

TEST_F(ToolsTest, ZipBehindAnElfStub) {
    Make("zip", "zip -q -X a.zip a.txt b.txt && cp /bin/true stub && cat stub a.zip > sfx && "
                "cp sfx raw && zip -q -A sfx");
    ExpectZip("sfx", atZipExe);
    EXPECT_GT(CentralOffsetOf("sfx"), static_cast<std::int64_t>(ReadBytes(dir_.file("stub")).size()));
    // Offsets not moved: the walk starts at the first local header, right after the stub.
    const Result r = DetectFile("raw");
    EXPECT_EQ(r.type, atZipExe);
    EXPECT_EQ(r.start, static_cast<std::int64_t>(ReadBytes(dir_.file("stub")).size()));
    EXPECT_EQ(r.status, HS_LOCAL_FOUND);
}

TEST_F(ToolsTest, GzipTarCompress) {
    Make("gzip", "gzip -c b.txt > b.txt.gz");
    Expect("b.txt.gz", atGZip, 1);
    Make("tar", "tar cf t.tar a.txt b.txt && tar czf t.tgz a.txt");
    Expect("t.tar", atTar, 1);
    Expect("t.tgz", atGZip, 1);
    Make("bsdtar", "bsdtar -cf u.tar --format ustar a.txt && bsdtar -cf p.tar --format pax b.txt");
    Expect("u.tar", atTar, 1);
    Expect("p.tar", atTar, 1);
    Make("compress", "compress -c b.txt > b.txt.Z");
    Expect("b.txt.Z", atGZip, 1);
}

TEST_F(ToolsTest, ArjArchivesVolumesAndSelfExtractor) {
    Make("arj", "arj a -y a.arj a.txt b.txt >/dev/null");
    Expect("a.arj", atArj, 1);
    EXPECT_EQ(comp_.VolumeNumber, 1);
    EXPECT_EQ(comp_.VolumeLetter, 'a');

    Make("arj", "head -c 60000 /dev/urandom > r.bin && arj a -y -v30k m.arj r.bin >/dev/null");
    Expect("m.arj", atArj, 1);
    Expect("m.a01", atArj, 1);
    EXPECT_EQ(comp_.VolumeNumber, 2);

    Make("arj", "arj a -y -je s a.txt >/dev/null");
    const std::string sfx = "s";   // arj names its ELF self-extractor without an extension
    const Bytes b = ReadBytes(dir_.file(sfx));
    ASSERT_GE(b.size(), 4u);
    ASSERT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x7F, 'E', 'L', 'F'}));
    const Result r = DetectFile(sfx);
    EXPECT_EQ(r.type, atArjExe);
    ASSERT_GT(r.start, 0);
    ASSERT_LT(static_cast<std::size_t>(r.start) + 1, b.size());
    EXPECT_EQ(b[r.start - 1], 0x60);   // the archive's first header
    EXPECT_EQ(b[r.start], 0xEA);
}

TEST_F(ToolsTest, LhaCabinetUue) {
    Make("jlha", "jlha a l.lzh a.txt b.txt >/dev/null");
    Expect("l.lzh", atLha, 1);
    Make("gcab", "gcab -c -z c.cab a.txt b.txt");
    Expect("c.cab", atCab, 1);
    Make("uuencode", "uuencode b.txt b.txt > b.uue && uuencode -m b.txt b.txt > b.b64");
    Expect("b.uue", atUue, 1);
    Expect("b.b64", atUue, 1);   // begin-base64 is a text-encoded file too
}
