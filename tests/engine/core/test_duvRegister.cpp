// Type detection of TRegisterVovOR on archives built in code: signature
// classification, self-extractor stubs, the signature searches, the ZIP end
// record and central directory, volume sets, property rules and errors.
#include <gtest/gtest.h>

#include <random>

#include "engine/core/Err_msgs.h"
#include "test_duvRegister_Util.h"

using namespace testzip;

namespace {

std::uint32_t Sig(const char (&s)[5]) {
    return static_cast<std::uint8_t>(s[0]) | static_cast<std::uint8_t>(s[1]) << 8 |
           static_cast<std::uint8_t>(s[2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24;
}

} // namespace

// --- signature classification -------------------------------------------------

TEST_F(DetectTest, TatTable) {
    struct Case {
        const char sig[5];
        TArcType atStart, inExe;
    } cases[] = {
        {"PK\x03\x04", atZip, atZipExe},   {"PK\x05\x06", atZip, atZipExe},
        {"PKG4", atNA, atNA},              {"MSCF", atCab, atUnsupported},
        {"BH\x05\x07", atBh, atBhExe},     {"\x13\x5D\x65\x8C", atMSGZ, atUnsupported},
        {"HA\x02\x00", atHA, atUnsupported},
        {"\x1F\x8B\x08\x00", atGZip, atUnsupported}, {"\x1F\x9D\x90\x00", atGZip, atUnsupported},
        {"\x1F\x9E\x00\x00", atGZip, atUnsupported}, {"\x1F\x1E\x00\x00", atGZip, atUnsupported},
        {"%!PS", atGZip, atUnsupported},   {"\x1F\xA0\x00\x00", atGZip, atUnsupported},
        {"\x60\xEA\x2A\x00", atArj, atArjExe}, {"ZOO ", atZoo, atUnsupported},
        {"\x20\x11-l", atLha, atLhaExe},   {"Rar!", atRar, atRarExe},
        {"\x1A\x0A\x00\x00", atPak, atPakExe}, {"\x1A\x0B\x00\x00", atPak, atPakExe},
        {"\x1A\x1E\x00\x00", atArc, atUnsupported}, {"\x1A\x02\x00\x00", atArc, atUnsupported},
        {"\x1A\x08\x00\x00", atArc, atArcExe}, {"\x1A\x09\x00\x00", atArc, atArcExe},
        // ARC archives that start with other methods, and an LHA level-0 header
        // whose size and checksum bytes read like a pack signature.
        {"\x1A\x03\x00\x00", atArc, atUnsupported}, {"\x1A\x04\x00\x00", atArc, atUnsupported},
        {"\x1A\x07\x00\x00", atArc, atUnsupported}, {"\x1F\x1E-l", atLha, atLhaExe},
        {"\x1A\x0C\x00\x00", atUnknown, atUnknown},
        {"Rar?", atUnknown, atUnknown},    {"\x20\x11-p", atUnknown, atUnknown},
        {"\x8B\x1F\x00\x00", atUnknown, atUnknown}, {"\0\0\0\0", atUnknown, atUnknown},
    };
    THandle h = INVALID_HANDLE;
    ASSERT_TRUE(comp_.OpenArchive(h, Write("any.bin", Bytes(100, 0x55))));
    for (const Case &c : cases) {
        const std::uint32_t sig = Sig(c.sig);
        comp_.StartOffset = 1;
        EXPECT_EQ(comp_.TAT(h, 1, sig), c.atStart) << c.sig;
        EXPECT_EQ(comp_.TAT(h, 0, sig), c.inExe) << c.sig;
        EXPECT_EQ(comp_.StartOffset, 1) << c.sig;
        // Where the table has two answers, any other mode has none.
        if (c.atStart != c.inExe) {
            EXPECT_EQ(comp_.TAT(h, 2, sig), atNA) << c.sig;
        }
    }
    comp_.CloseArchive(h);
}

TEST_F(DetectTest, TatSideEffectsAndRemovableDrives) {
    THandle h = INVALID_HANDLE;
    ASSERT_TRUE(comp_.OpenArchive(h, Write("any.bin", Bytes(100, 0x55))));
    comp_.HeaderStatus = 0;
    EXPECT_EQ(comp_.TAT(h, 1, Sig("PK\x07\x08")), atZip);
    EXPECT_EQ(comp_.HeaderStatus, HS_LOCAL_FOUND);
    EXPECT_EQ(comp_.TAT(h, 1, Sig("PK\x01\x02")), atNA);
    EXPECT_EQ(comp_.TAT(h, 0, Sig("PK\x01\x02")), atNA);
    comp_.StartOffset = 1;
    EXPECT_EQ(comp_.TAT(h, 0, Sig("\xB7\x92\x00\x00")), atArcExe);
    EXPECT_EQ(comp_.StartOffset, 7717);
    EXPECT_EQ(comp_.TAT(h, 1, Sig("\xB7\xDF\x00\x00")), atArcExe);
    comp_.CloseArchive(h);

    MakeRemovable();
    comp_.SetArchiveFile(Write("disk.bin", Bytes(100, 0x55)));   // examine the removable drive
    ASSERT_EQ(comp_.DiskMan().DriveType(), dtFloppy);
    ASSERT_TRUE(comp_.OpenArchive(h, dir_.inside("disk.bin")));
    EXPECT_EQ(comp_.TAT(h, 1, Sig("PK\x07\x08")), atZipMV);
    EXPECT_EQ(comp_.TAT(h, 0, Sig("PK\x07\x08")), atZipMV);
    comp_.StartOffset = 5;
    EXPECT_EQ(comp_.TAT(h, 1, Sig("PK\x01\x02")), atZipMV);
    EXPECT_EQ(comp_.StartOffset, 0);   // from the central directory search
    comp_.CloseArchive(h);
}

// --- whole-file detection: plain files -----------------------------------------

TEST_F(DetectTest, PlainArchivesByFirstBytes) {
    struct Case {
        const char *name;
        Bytes bytes;
        TArcType type;
        std::int64_t start;
    } cases[] = {
        {"a.rar", Concat(Text(std::string("Rar!\x1A\x07\x00", 7)), Bytes(40, 1)), atRar, 1},
        {"a.arj", Concat({0x60, 0xEA, 0x28, 0x00}, Bytes(40, 1)), atArj, 1},
        {"a.lzh", MakeLha0("x.txt", "hello"), atLha, 1},
        {"a.cab", Concat(Text("MSCF"), Bytes(40, 0)), atCab, 1},
        {"a.gz", Concat({0x1F, 0x8B, 8, 0}, Bytes(40, 0)), atGZip, 1},
        {"a.zoo", Concat(Text("ZOO 2.10 Archive.\x1A"), Bytes(40, 0)), atZoo, 1},
        {"a.ace", Concat(Text(std::string("\x12\x34\x31\x00\x00\x00\x90**ACE**", 14)),
                         Bytes(40, 0)),
         atAce, 1},
        {"a.uue", Text("begin 644 data.bin\nM86)C\n`\nend\n"), atUue, 1},
        {"b.uue", Text("From: somebody\nSubject: x\n\nbegin 755 run.sh\nM86)C\nend\n"), atUue, 1},
        {"a.b64", Text("begin-base64 644 data.bin\nYWJj\n====\n"), atUue, 1},   // decoded too
        {"c.uue", Text("begin 0644 data.bin\nM86)C\n`\nend\n"), atUnknown, 0},
        {"d.txt", Text("some text that ends in begin 6"), atUnknown, 0},
        {"e.txt", Text("some text that ends in\nbegin "), atUnknown, 0},
        {"noise.bin", Bytes(3000, 0xA5), atUnknown, 0},
    };
    for (const Case &c : cases) {
        const Result r = Detect(c.name, c.bytes);
        EXPECT_EQ(r.type, c.type) << c.name;
        EXPECT_EQ(r.start, c.start) << c.name;
    }
}

TEST_F(DetectTest, ZerosBeforeAnArchiveMoveItsStart) {
    Bytes rar = Concat(Bytes(4000, 0), Text(std::string("Rar!\x1A\x07\x00", 7)));
    rar.resize(rar.size() + 40, 1);
    Result r = Detect("z.rar", rar);
    EXPECT_EQ(r.type, atRar);
    EXPECT_EQ(r.start, 4001);
    r = Detect("z.lzh", Concat(Bytes(3, 0), MakeLha0("x.txt", "hello")));
    EXPECT_EQ(r.type, atLha);
    EXPECT_EQ(r.start, 4);
}

TEST_F(DetectTest, TarByChecksum) {
    Bytes block(512, 0);
    Poke(block, 0, "file.txt");
    Poke(block, 100, "0000644");
    Poke(block, 124, "00000000005");
    Poke(block, 156, "0");
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32 : block[i];
    char chk[8];
    std::snprintf(chk, sizeof chk, "%06o", sum);
    Poke(block, 148, chk);   // NUL and blank after the digits, as tar writes it
    block[155] = ' ';
    Bytes tar = Concat(block, Bytes(1024 + 512, 0));
    EXPECT_EQ(Detect("a.tar", tar).type, atTar);
    EXPECT_EQ(Detect("a.tar", tar).start, 1);

    // A volume header in front: the entry's header follows at 513.
    Bytes vol(512, 0);
    Poke(vol, 0, "VOLUME-1");
    vol[156] = 'V';
    EXPECT_EQ(Detect("v.tar", Concat(vol, tar)).type, atTar);
    EXPECT_EQ(Detect("v.tar", Concat(vol, tar)).start, 513);

    Bytes bad = tar;
    bad[20] ^= 1;
    EXPECT_EQ(Detect("bad.tar", bad).type, atUnknown);
    // 512 bytes are not enough for the test.
    EXPECT_EQ(Detect("short.tar", Bytes(tar.begin(), tar.begin() + 512)).type, atUnknown);
}

TEST_F(DetectTest, EmptyTinyAndMissingFiles) {
    std::vector<std::pair<std::string, std::int32_t>> errors;
    comp_.OnError = [&](TObject *sender, const std::string &file, const std::string &,
                        const std::string &, std::int32_t code) {
        EXPECT_EQ(sender, &comp_);
        errors.emplace_back(file, code);
    };
    // Files too small to be examined are unknown, not files that could not be opened.
    EXPECT_EQ(Detect("empty.zip", {}).type, atUnknown);
    EXPECT_EQ(Detect("tiny.zip", Text("PK\x03\x04")).type, atUnknown);
    EXPECT_EQ(Detect("nineteen.zip", Concat(Text("PK\x03\x04"), Bytes(15, 0))).type,
              atUnknown);
    // Twenty bytes are looked at: a local signature with nothing else is a ZIP
    // to be walked by its local headers.
    const Result r = Detect("twenty.zip", Concat(Text("PK\x03\x04"), Bytes(16, 0)));
    EXPECT_EQ(r.type, atZip);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.status, HS_LOCAL_FOUND);
    EXPECT_TRUE(errors.empty());

    comp_.SetArchiveFile(dir_.inside("missing.zip"));
    EXPECT_EQ(comp_.ArcType(), atFileOpenErr);
    EXPECT_EQ(comp_.ArchiveDate, 29221u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, dir_.inside("missing.zip"));
    EXPECT_EQ(errors[0].second, E_FOPEN);

    // A folder cannot be opened as an archive either.
    comp_.SetArchiveFile(dir_.inside());
    EXPECT_EQ(comp_.ArcType(), atFileOpenErr);
    EXPECT_EQ(errors.size(), 2u);

    comp_.SetArchiveFile("");
    EXPECT_EQ(comp_.ArcType(), atNA);
}

TEST_F(DetectTest, EveryTruncationOfAZipEndsAsAType) {
    const ZipLayout z = SmallZip();
    for (std::size_t len = 0; len <= z.bytes.size(); ++len) {
        const Result r = Detect("cut.zip", Bytes(z.bytes.begin(), z.bytes.begin() + len));
        SCOPED_TRACE(len);
        if (len <= 19) {
            EXPECT_EQ(r.type, atUnknown);
        } else if (len < z.bytes.size()) {
            // No end record yet: the local headers are walked from 0.
            EXPECT_EQ(r.type, atZip);
            EXPECT_EQ(r.start, 0);
            EXPECT_EQ(r.status, HS_LOCAL_FOUND);
        } else {
            EXPECT_EQ(r.type, atZip);
            EXPECT_EQ(r.start, static_cast<std::int64_t>(z.centralOffset));
            EXPECT_EQ(r.status, HS_END_FOUND | HS_CENTRAL_FOUND | HS_LOCAL_FOUND);
        }
    }
}

TEST_F(DetectTest, RandomFilesNeverCrash) {
    std::mt19937 rng(12345);
    const char *heads[] = {"MZ", "\x7F" "ELF\x02\x01", "\x7F" "ELF\x01\x01", "PK\x03\x04",
                           "PK\x01\x02", "", "Rar!", "\x60\xEA"};
    for (int i = 0; i < 150; ++i) {
        Bytes b(rng() % 70000);
        for (auto &x : b) x = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0);
        const std::string head = heads[i % 8];
        if (b.size() > head.size()) Poke(b, 0, head);
        const Result r = Detect("r.bin", b);
        EXPECT_LT(static_cast<int>(r.type), ArcTypeCount);
    }
}

// --- ZIP --------------------------------------------------------------------------

TEST_F(DetectTest, ZipPlainJarAndPrecededByZeros) {
    const ZipLayout z = SmallZip();
    Result r = Detect("a.zip", z.bytes);
    EXPECT_EQ(r.type, atZip);
    EXPECT_EQ(r.start, static_cast<std::int64_t>(z.centralOffset));
    EXPECT_EQ(comp_.CommentPos, static_cast<std::int64_t>(z.endOffset + 22));
    EXPECT_EQ(comp_.EndRec.EntriesTotal, 2);
    EXPECT_EQ(comp_.CentralRec.FilenameLen, 5);
    EXPECT_EQ(comp_.LocalRec.Signature, LOCAL_FILE_HEADER_SIGNATURE);
    EXPECT_EQ(Detect("a.jar", z.bytes).type, atJar);
    EXPECT_EQ(Detect("A.JAR", z.bytes).type, atJar);
    EXPECT_EQ(Detect("a.jar.zip", z.bytes).type, atZip);

    // Zeros in front, offsets not moved: the central directory is not where the
    // end record says, so the walk starts at the first local header.
    ZipOptions o;
    o.prefix = Bytes(700, 0);
    o.offsetsCountPrefix = false;
    r = Detect("zeros.zip", MakeZip({{"x", "y"}}, o).bytes);
    EXPECT_EQ(r.type, atZip);
    EXPECT_EQ(r.start, 700);
    EXPECT_EQ(r.status, HS_LOCAL_FOUND);

    // Zeros and no end record at all: the zeros skipped give the start.
    o.withEnd = false;
    r = Detect("zeros2.zip", MakeZip({{"x", "y"}}, o).bytes);
    EXPECT_EQ(r.type, atZip);
    EXPECT_EQ(r.start, 700);
}

TEST_F(DetectTest, CentralRecordFirstOnAFixedDiskIsNotAvailable) {
    Bytes b = Text("PK\x01\x02");
    b.resize(200, 0x11);
    EXPECT_EQ(Detect("disk2.zip", b).type, atNA);
}

TEST_F(DetectTest, RemovableDiskWithoutEndRecordIsSpanned) {
    ZipOptions o;
    o.withEnd = false;
    const Bytes firstDisk = SmallZip(o).bytes;
    EXPECT_EQ(Detect("fixed.zip", firstDisk).type, atZip);

    MakeRemovable();
    EXPECT_EQ(Detect("span.zip", firstDisk).type, atZipMV);
    // With its end record the same disk is a whole archive.
    EXPECT_EQ(Detect("whole.zip", SmallZip().bytes).type, atZip);

    // A later disk of a set starts with a central record.
    Bytes later = Text("PK\x01\x02");
    later.resize(200, 0x11);
    EXPECT_EQ(Detect("disk2.zip", later).type, atZipMV);
}

TEST_F(DetectTest, LabelledDiskOfASpannedSet) {
    MakeRemovable("PKBACK# 002");
    const Result r = Detect("part.zip", Bytes(5000, 0x5A));
    EXPECT_EQ(comp_.DiskMan().ZipDiskNumber(), 2);
    EXPECT_EQ(r.type, atZipMV);
    EXPECT_EQ(r.start, 0);
}

TEST_F(DetectTest, EndRecordSearchDependsOnCommentBufferSize) {
    ZipOptions o;
    o.comment = std::string(5000, 'c');
    const ZipLayout z = SmallZip(o);
    Result r = Detect("comment.zip", z.bytes);
    // 2023 bytes from the end do not reach the end record: local headers only.
    EXPECT_EQ(r.type, atZip);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(comp_.CommentPos, 0);

    comp_.SetZipCmntBufSize(6000);
    r = Detect("comment.zip", z.bytes);
    EXPECT_EQ(r.start, static_cast<std::int64_t>(z.centralOffset));
    EXPECT_EQ(comp_.CommentPos, static_cast<std::int64_t>(z.endOffset + 22));
}

TEST_F(DetectTest, ZipOfExactlyTheSearchSizeFindsItsEndRecord) {
    ZipOptions o;
    const std::size_t plain = SmallZip().bytes.size();
    o.comment = std::string(2023 - plain, 'c');
    const ZipLayout z = SmallZip(o);
    ASSERT_EQ(z.bytes.size(), 2023u);
    const Result r = Detect("exact.zip", z.bytes);
    EXPECT_EQ(r.start, static_cast<std::int64_t>(z.centralOffset));
    EXPECT_EQ(r.status, HS_END_FOUND | HS_CENTRAL_FOUND | HS_LOCAL_FOUND);
}

TEST_F(DetectTest, CentralDirOffsetCases) {
    THandle h = INVALID_HANDLE;
    auto gcdo = [&](const std::string &name, const Bytes &b) {
        EXPECT_TRUE(comp_.OpenArchive(h, Write(name, b)));
        const std::int64_t off = comp_.GetCentralDirOffset(h);
        comp_.CloseArchive(h);
        return off;
    };

    // A stub with offsets fixed: found directly.
    ZipOptions o;
    o.prefix = Bytes(4096, 0x90);
    ZipLayout z = SmallZip(o);
    EXPECT_EQ(gcdo("stub.zip", z.bytes), static_cast<std::int64_t>(z.centralOffset));
    EXPECT_EQ(comp_.HeaderStatus, HS_END_FOUND | HS_CENTRAL_FOUND | HS_LOCAL_FOUND);

    // Offsets not fixed: the first local header instead, status exactly 16.
    o.offsetsCountPrefix = false;
    z = SmallZip(o);
    EXPECT_EQ(gcdo("stub2.zip", z.bytes), 4096);
    EXPECT_EQ(comp_.HeaderStatus, HS_LOCAL_FOUND);

    // An end record whose central directory and local headers are nowhere:
    // nothing to walk, and the status says only what was found.
    Bytes lone = Bytes(300, 0x33);
    Put32(lone, 0x06054B50);
    lone.resize(lone.size() + 18, 0);
    lone[lone.size() - 18 + 12] = 0x10;   // central directory offset 16
    EXPECT_EQ(gcdo("lone.zip", lone), 0);
    EXPECT_EQ(comp_.HeaderStatus, HS_END_FOUND);

    // No end record: 0 and status 0.
    EXPECT_EQ(gcdo("none.zip", Bytes(5000, 0x44)), 0);
    EXPECT_EQ(comp_.HeaderStatus, 0);

    // An end record at the very first byte is never tested.
    EXPECT_EQ(gcdo("empty.zip", Concat(Text("PK\x05\x06"), Bytes(18, 0))), 0);

    // A central directory offset beyond the file is not followed.
    Bytes wild = SmallZip().bytes;
    wild[wild.size() - 6] = 0xFF;
    wild[wild.size() - 5] = 0xFF;
    wild[wild.size() - 4] = 0xFF;
    wild[wild.size() - 3] = 0x7F;
    EXPECT_EQ(gcdo("wild.zip", wild), 0);
    EXPECT_EQ(comp_.HeaderStatus, HS_LOCAL_FOUND);
}

TEST_F(DetectTest, Zip64EndRecordsAndFlagBit6) {
    ZipOptions o;
    o.zip64 = true;
    ZipLayout z = SmallZip(o);
    Result r = Detect("z64.zip", z.bytes);
    EXPECT_EQ(r.type, atZip);
    EXPECT_EQ(r.start, static_cast<std::int64_t>(z.centralOffset));
    EXPECT_EQ(r.status, HS_END_FOUND | HS_CENTRAL_FOUND | HS_LOCAL_FOUND);

    // The local offset in the ZIP64 extra field, behind a stub.
    o.zip64LocalOffset = true;
    o.prefix = Bytes(1000, 0x90);
    z = SmallZip(o);
    r = Detect("z64b.zip", z.bytes);
    EXPECT_EQ(r.start, static_cast<std::int64_t>(z.centralOffset));
    EXPECT_EQ(r.status, HS_END_FOUND | HS_CENTRAL_FOUND | HS_LOCAL_FOUND);

    // Bit 6: the records go to the 64 copies and are read the same way.
    o = {};
    o.flags = ZIP_FLAG_HEADER64;
    z = SmallZip(o);
    comp_.LocalRec = TLocal{};
    r = Detect("bit6.zip", z.bytes);
    EXPECT_EQ(r.status, HS_END_FOUND | HS_CENTRAL_FOUND | HS_LOCAL_FOUND);
    EXPECT_EQ(comp_.Central64Rec.BitFlag, ZIP_FLAG_HEADER64);
    EXPECT_EQ(comp_.Local64Rec.Signature, LOCAL_FILE_HEADER_SIGNATURE);
    EXPECT_EQ(comp_.Local64Rec.FilenameLen, 5);
    EXPECT_EQ(comp_.LocalRec.Signature, 0u);
}

// --- executables ---------------------------------------------------------------

namespace {

// A DOS program of the given image size (header values only).
Bytes DosStub(std::uint32_t imageSize, std::size_t fileSize) {
    Bytes b(fileSize, 0xCC);
    b[0] = 'M';
    b[1] = 'Z';
    const std::uint32_t last = imageSize % 512, pages = imageSize / 512 + 1;
    b[2] = last & 0xFF;
    b[3] = last >> 8;
    b[4] = pages & 0xFF;
    b[5] = pages >> 8;
    return b;
}

// A PE image with one string table block (strings 0..15) in a .rsrc section.
Bytes PeWithStrings(const std::vector<std::string> &strings, std::size_t fileSize) {
    Bytes rsrc;
    // Root -> type 6 -> block 1 -> language 0x409 -> data entry -> data.
    auto dir = [&](std::uint32_t id, std::uint32_t target) {
        rsrc.resize(rsrc.size() + 12, 0);
        Put16(rsrc, 0);
        Put16(rsrc, 1);
        Put32(rsrc, id);
        Put32(rsrc, target);
    };
    const std::uint32_t va = 0x1000;
    dir(6, 0x80000000u | 24);
    dir(1, 0x80000000u | 48);
    dir(0x409, 72);
    Put32(rsrc, va + 88);   // data entry at 72: RVA, size, code page, reserved
    Bytes table;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::string s = i < strings.size() ? strings[i] : "";
        Put16(table, static_cast<std::uint32_t>(s.size()));
        for (char c : s) Put16(table, static_cast<std::uint8_t>(c));
    }
    Put32(rsrc, static_cast<std::uint32_t>(table.size()));
    Put32(rsrc, 0);
    Put32(rsrc, 0);
    rsrc = Concat(rsrc, table);

    Bytes b(64, 0);
    b[0] = 'M';
    b[1] = 'Z';
    b[2] = 0x40;   // an image of 64 bytes: "PE\0\0" behind it classifies as nothing
    b[4] = 1;
    b[0x3C] = 64;
    PutText(b, std::string("PE\0\0", 4));
    Put16(b, 0x14C);
    Put16(b, 1);       // sections
    b.resize(b.size() + 12, 0);
    Put16(b, 224);     // optional header size
    Put16(b, 0x102);
    Bytes opt(224, 0);
    opt[0] = 0x0B;
    opt[1] = 0x01;
    opt[92] = 16;      // data directories
    const std::uint32_t rsrcOffset = 512;
    for (int k = 0; k < 4; ++k) opt[112 + k] = (va >> (8 * k)) & 0xFF;
    for (int k = 0; k < 4; ++k) opt[116 + k] = (rsrc.size() >> (8 * k)) & 0xFF;
    b = Concat(b, opt);
    PutText(b, std::string(".rsrc\0\0\0", 8));
    Put32(b, static_cast<std::uint32_t>(rsrc.size()));
    Put32(b, va);
    Put32(b, static_cast<std::uint32_t>(rsrc.size()));
    Put32(b, rsrcOffset);
    b.resize(b.size() + 16, 0);
    b.resize(rsrcOffset, 0);
    b = Concat(b, rsrc);
    if (b.size() < fileSize) b.resize(fileSize, 0xCC);
    return b;
}

} // namespace

TEST_F(DetectTest, KnownStubSizes) {
    Bytes arc = DosStub(100, 9000);
    Poke(arc, 7716, "\x1A\x09");
    Result r = Detect("arcsfx.exe", arc);
    EXPECT_EQ(r.type, atArcExe);
    EXPECT_EQ(r.start, 7717);

    for (std::size_t at : {std::size_t{7612}, std::size_t{25661}}) {
        ZipOptions o;
        o.prefix = DosStub(100, at);
        const ZipLayout z = SmallZip(o);
        r = Detect("zipsfx.exe", z.bytes);
        EXPECT_EQ(r.type, atZipExe) << at;
        EXPECT_EQ(r.start, static_cast<std::int64_t>(at));
        EXPECT_EQ(r.status, HS_LOCAL_FOUND);   // local headers only
        EXPECT_EQ(comp_.EndRec.EntriesTotal, 2);
    }

    // The signature exactly at the end of a file of 7616 bytes is not a stub.
    THandle h = INVALID_HANDLE;
    Bytes edge = DosStub(100, 7612);
    PutText(edge, "PK\x03\x04");
    ASSERT_TRUE(comp_.OpenArchive(h, Write("edge.exe", edge)));
    EXPECT_FALSE(comp_.IsSFXZipped(h));
    EXPECT_EQ(comp_.ArcType(), atNA);
    comp_.CloseArchive(h);
}

TEST_F(DetectTest, DosImageSizeFindsTheArchiveBehindIt) {
    Bytes lha = DosStub(1636, 1636);
    lha = Concat(lha, MakeLha0("x.txt", "hello"));
    Result r = Detect("lhasfx.exe", lha);
    EXPECT_EQ(r.type, atLhaExe);
    EXPECT_EQ(r.start, 1637);

    // An ARJ ID two bytes after the image moves the start by two.
    Bytes arj = DosStub(2000, 2000);
    arj = Concat(arj, {0x00, 0x00, 0x60, 0xEA, 0x28, 0x00});
    arj.resize(arj.size() + 100, 0x11);
    r = Detect("arjsfx.exe", arj);
    EXPECT_EQ(r.type, atArjExe);
    EXPECT_EQ(r.start, 2003);

    // A GZIP signature behind the image is not usable and is not taken.
    Bytes gz = DosStub(3000, 3000);
    gz = Concat(gz, {0x1F, 0x8B, 8, 0});
    gz.resize(gz.size() + 100, 0);
    EXPECT_EQ(Detect("gzsfx.exe", gz).type, atUnknown);
}

TEST_F(DetectTest, ResourceStringsNameTheOffset) {
    Bytes gz = PeWithStrings({"", "4096"}, 4096);
    gz = Concat(gz, {0x1F, 0x8B, 8, 0});
    gz.resize(gz.size() + 100, 0);
    Result r = Detect("gzip.exe", gz);
    EXPECT_EQ(r.type, atUnsupported);
    EXPECT_EQ(r.start, 4096);
    EXPECT_EQ(r.status, HS_LOCAL_FOUND);

    ZipOptions o;
    o.prefix = PeWithStrings({"", "5000"}, 5000);
    const ZipLayout z = SmallZip(o);
    r = Detect("zip.exe", z.bytes);
    EXPECT_EQ(r.type, atZipExe);
    EXPECT_EQ(r.start, 5000);

    // Text that is not a number, or an offset past the end, ends the step.
    for (const char *s : {"abc", "99999"}) {
        Bytes b = PeWithStrings({"", s, "4096"}, 4096);
        b = Concat(b, {0x1F, 0x8B, 8, 0});
        b.resize(b.size() + 100, 0);
        EXPECT_EQ(Detect("x.exe", b).type, atUnknown) << s;
    }
}

TEST_F(DetectTest, ByteSearchInsideExecutables) {
    struct Case {
        std::string sig;
        std::size_t at;   // from 17000
        TArcType type;
        std::int64_t start;   // relative to 17000 + at
    } cases[] = {
        {"**ACE**", 100, atAceExe, -6},
        {"-lh5-", 200, atLhaExe, -1},
        {"BH\x05\x07", 300, atBhExe, 1},
        {std::string("BH\x05\x07\x0F\x94\xC3\x84", 8), 300, atUnknown, 0},
        {"PK\x03\x04", 400, atZipExe, 0},
        {std::string("PK\x03\x04\x74\x0B\x3D\x00", 8), 400, atUnknown, 0},
        {"Rar!", 500, atRarExe, 1},
        {"Rar!", 32766, atRarExe, 1},          // across the first block border
        {"Rar!", 6 * 32768 - 4, atRarExe, 1},  // the last place in the window
        {"Rar!", 6 * 32768, atUnknown, 0},     // beyond six blocks
    };
    for (const Case &c : cases) {
        Bytes b = PeWithStrings({}, 17000 + c.at);
        PutText(b, c.sig);
        b.resize(b.size() + 64, 0xCC);
        const Result r = Detect("search.exe", b);
        EXPECT_EQ(r.type, c.type) << c.sig << " at " << c.at;
        const std::int64_t expect = c.type == atUnknown ? 0 : 17000 + c.at + c.start;
        EXPECT_EQ(r.start, expect) << c.sig << " at " << c.at;
    }
    // Before 17000 nothing is searched; the first hit wins.
    Bytes early = PeWithStrings({}, 16000);
    PutText(early, "Rar!");
    early.resize(30000, 0xCC);
    Poke(early, 20000, "**ACE**");
    Poke(early, 20010, "Rar!");
    EXPECT_EQ(Detect("early.exe", early).type, atAceExe);
    EXPECT_EQ(comp_.StartOffset, 20000 - 6);
    // "**ACE" in the last five bytes is not taken.
    Bytes tail = PeWithStrings({}, 20000);
    PutText(tail, "**ACE");
    EXPECT_EQ(Detect("tail.exe", tail).type, atUnknown);

    THandle h = INVALID_HANDLE;
    TArcType t = atZip;
    ASSERT_TRUE(comp_.OpenArchive(h, Write("small.exe", Bytes(1000, 0))));
    EXPECT_EQ(comp_.doByteSearch(h, t, 17000), 0);
    EXPECT_EQ(t, atUnknown);
    comp_.CloseArchive(h);
}

TEST_F(DetectTest, ElfStubs) {
    // 64-bit: the section table ends the image.
    Bytes elf = MakeElf64(3000, 0, 2000);
    elf.resize(3000 + 128, 0x90);
    ZipOptions o;
    o.prefix = elf;
    ZipLayout z = SmallZip(o);
    Result r = Detect("sfx", z.bytes);
    EXPECT_EQ(r.type, atZipExe);
    EXPECT_EQ(r.start, static_cast<std::int64_t>(z.centralOffset));

    // A program header reaching further ends it there; an ARJ archive behind.
    Bytes arj = MakeElf64(1000, 0, 4000);
    arj.resize(4000, 0x90);
    arj = Concat(arj, {0x60, 0xEA, 0x28, 0x00});
    arj.resize(arj.size() + 200, 0x11);
    r = Detect("arjsfx", arj);
    EXPECT_EQ(r.type, atArjExe);
    EXPECT_EQ(r.start, 4001);

    // 32-bit, with an LHA archive behind.
    Bytes lha = MakeElf32(2000, 0, 100);
    lha.resize(2000 + 3 * 40, 0x90);
    lha = Concat(lha, MakeLha0("x", "data"));
    r = Detect("lhasfx", lha);
    EXPECT_EQ(r.type, atLhaExe);
    EXPECT_EQ(r.start, 2121);

    // A short descriptor between the image and the archive (as arj's stub of
    // this platform writes): a header whose CRC holds is found behind it.
    Bytes desc = MakeElf64(2000, 0, 100);
    desc.resize(2128, 0x90);
    PutText(desc, std::string("\x02\x00\x02\x00\xBD\x6E\xBD\xCB", 8));
    Bytes basic(30, 0);
    basic[0] = 30;   // first header size
    basic[4] = 2;    // main header
    PutText(basic, std::string("name\0\0", 6));
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(basic.data(), basic.size(), crc);
    desc = Concat(desc, {0x60, 0xEA, static_cast<std::uint8_t>(basic.size()), 0});
    desc = Concat(desc, basic);
    Put32(desc, crc ^ CRC_MASK);
    desc.resize(desc.size() + 40, 0);
    r = Detect("arjstub", desc);
    EXPECT_EQ(r.type, atArjExe);
    EXPECT_EQ(r.start, 2128 + 8 + 1);
    desc[2128 + 8 + 4 + 10] ^= 1;   // the CRC no longer holds
    EXPECT_EQ(Detect("arjstub", desc).type, atUnknown);

    // A header naming tables far beyond the file leads nowhere, and an ELF
    // gets no embedded search.
    Bytes wild = MakeElf64(0xFFFFFFFFFFFF0000ull, 0x7FFFFFFF, 0xFFFFFFFF);
    wild.resize(5000, 0x90);
    wild = Concat(wild, MakeLha0("x", "data"));
    EXPECT_EQ(Detect("wild", wild).type, atUnknown);
}

TEST_F(DetectTest, EmbeddedArchivesInOtherStubs) {
    // A DOS .COM stub, zeros, or a program of another system before the archive.
    Bytes com = {0xEB, 0x60};
    com.resize(1263, 0x90);
    com = Concat(com, MakeLha0("readme.txt", "hello"));
    Result r = Detect("sfx.com", com);
    EXPECT_EQ(r.type, atLhaExe);
    EXPECT_EQ(r.start, 1264);

    // Zeros beyond the first block read: nothing but the search finds the archive.
    Bytes zeros(40000, 0);
    zeros = Concat(zeros, Text(std::string("Rar!\x1A\x07\x01\x00", 8)));
    zeros.resize(zeros.size() + 100, 0x11);
    r = Detect("rar.sfx", zeros);
    EXPECT_EQ(r.type, atRarExe);
    EXPECT_EQ(r.start, 40001);

    Bytes ace = {'H', 'U'};
    ace.resize(900, 0x4E);
    ace = Concat(ace, {0x12, 0x34, 0x31, 0x00, 0x00, 0x00, 0x90});
    PutText(ace, "**ACE**");
    ace.resize(ace.size() + 100, 0);
    r = Detect("ace.x", ace);
    EXPECT_EQ(r.type, atAceExe);
    EXPECT_EQ(r.start, 901);

    // Text that only looks like a header is not taken: a broken header
    // checksum, a marker cut short, a block header of the wrong type.
    Bytes badSum = com;
    badSum[1263 + 1] ^= 0x40;
    EXPECT_EQ(Detect("bad.com", badSum).type, atUnknown);
    Bytes shortRar = Text("xx Rar!\x1A\x07 and more text follows here");
    EXPECT_EQ(Detect("a.txt", shortRar).type, atUnknown);
    Bytes badAce = ace;
    badAce[900 + 4] = 1;
    EXPECT_EQ(Detect("bad.x", badAce).type, atUnknown);

    // A PE program is searched from 17000 only, so an early LHA stays unknown.
    Bytes pe = PeWithStrings({}, 2000);
    pe = Concat(pe, MakeLha0("x", "y"));
    EXPECT_EQ(Detect("pe.exe", pe).type, atUnknown);
}

// --- volume sets, properties, errors --------------------------------------------------

TEST_F(DetectTest, VolumeSets) {
    const Bytes rar = Concat(Text(std::string("Rar!\x1A\x07\x00", 7)), Bytes(40, 1));
    const Bytes arj = Concat({0x60, 0xEA, 0x28, 0x00}, Bytes(40, 1));
    const Bytes ace = Concat(Text(std::string("\x12\x34\x31\x00\x00\x00\x90**ACE**", 14)),
                             Bytes(40, 0));
    struct Case {
        const char *name;
        const Bytes &bytes;
        std::int32_t number;
        char letter;
    } cases[] = {
        {"set.rar", rar, 0, 'q'}, {"set.r00", rar, 1, 'r'}, {"set.r05", rar, 6, 'r'},
        {"set.r99", rar, 100, 'r'}, {"set", rar, 0, 'q'}, {"set.r5x", rar, 0, 'q'},
        {"set.arj", arj, 1, 'a'}, {"set.a01", arj, 2, 'a'}, {"set.ace", ace, 0, 'C'},
        {"set.c00", ace, 1, 'c'}, {"set.c12", ace, 13, 'c'},
        {"set.r99999999999", rar, 1000000000, 'r'},   // digits that overflow end the run
    };
    for (const Case &c : cases) {
        comp_.VolumeLetter = 0;
        Detect(c.name, c.bytes);
        EXPECT_EQ(comp_.VolumeNumber, c.number) << c.name;
        EXPECT_EQ(comp_.VolumeLetter, c.letter) << c.name;
    }
    Detect("set.z01", SmallZip().bytes);
    EXPECT_EQ(comp_.VolumeNumber, 0);
}

TEST_F(DetectTest, PropertyRules) {
    comp_.SetZipCmntBufSize(100);
    EXPECT_EQ(comp_.ZipCmntBufSize(), 2000);
    comp_.SetZipCmntBufSize(40000);
    EXPECT_EQ(comp_.ZipCmntBufSize(), 32767);
    comp_.SetZipCmntBufSize(5000);
    EXPECT_EQ(comp_.ZipCmntBufSize(), 5000);

    // '/' become '\'; the walk state is reset.
    const std::string name = Write("a.zip", SmallZip().bytes);
    comp_.FileCount = 7;
    comp_.CurrentPosition = 9;
    comp_.SetArchiveFile(DOSToUnixFilename(name));
    EXPECT_EQ(comp_.ArchiveFile(), name);
    EXPECT_EQ(comp_.FileCount, 0);
    EXPECT_EQ(comp_.CurrentPosition, 1);
    EXPECT_EQ(comp_.ArcType(), atZip);

    // Assigning a type detects again.
    Write("a.zip", Concat({0x60, 0xEA, 0x28, 0x00}, Bytes(40, 1)));
    comp_.SetArcType(atCab);
    EXPECT_EQ(comp_.ArcType(), atArj);

    // While loading, a missing file is dropped and nothing is detected.
    comp_.SetLoading(true);
    comp_.SetArchiveFile(dir_.inside("missing.zip"));
    EXPECT_EQ(comp_.ArchiveFile(), name);
    comp_.SetLoading(false);
}

TEST_F(DetectTest, ArchiveDate) {
    const std::string name = Write("a.zip", SmallZip().bytes);
    THandle h = duvOpenFileRead(nullptr, name);
    const std::uint32_t created = duvGetFileDate(h, dtCreate);
    duvCloseFile(h);
    comp_.SetArchiveFile(name);
    EXPECT_EQ(comp_.ArchiveDate, created != 0 ? created : 29221u);
    EXPECT_NE(created, 0u);
    Detect("noise.bin", Bytes(100, 0x99));
    EXPECT_EQ(comp_.ArchiveDate, 29221u);
}

namespace {

class TimedComponent : public TRegisterVovOR {
public:
    int paused = 0, resumed = 0;

protected:
    void PauseTimers() override { ++paused; }
    void ResumeTimers() override { ++resumed; }
};

} // namespace

TEST(RegisterErrors, RaiseErrorAndCancel) {
    TimedComponent comp;
    std::vector<std::int32_t> codes;
    comp.OnError = [&](TObject *, const std::string &file, const std::string &extra,
                       const std::string &volume, std::int32_t code) {
        EXPECT_EQ(file, "f.zip");
        EXPECT_EQ(extra, "OnGetPassword");
        EXPECT_EQ(volume, "0");
        codes.push_back(code);
    };
    comp.RaiseErrorStr("f.zip", "OnGetPassword", "0", E_REQUIREDEVENT);
    try {
        comp.RaiseError("f.zip", "OnGetPassword", "0", E_FREAD);
        FAIL() << "no exception";
    } catch (const E_RAISE &e) {
        EXPECT_EQ(e.Code(), E_FREAD);
        EXPECT_EQ(std::string(e.what()), LoadErrorStr(E_FREAD));
    }
    comp.SetCancel(true);
    EXPECT_NO_THROW(comp.RaiseError("f.zip", "OnGetPassword", "0", E_FREAD));
    comp.RaiseErrorStr("f.zip", "OnGetPassword", "0", E_FOPEN);
    EXPECT_EQ(codes, (std::vector<std::int32_t>{E_REQUIREDEVENT, E_FREAD, E_USERCANCEL,
                                                E_USERCANCEL}));
    EXPECT_EQ(comp.paused, 4);
    EXPECT_EQ(comp.resumed, 4);
}
