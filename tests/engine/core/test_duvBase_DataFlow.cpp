// TZipCommon: the read and write procedures.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/zip/duvCrypt.h"
#include "support/TestSupport.h"
#include "test_duvBase_Util.h"

using testsupport::ReadBytes;
using testsupport::TempDir;

namespace {

// Drives the write and read procedures of a TTestComponent directly and compares the resulting
// bytes, counts and checksums with known ones. WriteData and ReadProc take their target or source
// from WriteAccess and ReadAccess, so a test sets these and the matching stream, pointer or handle
// first. Crc16Val, Crc32Val and the keys set by seed_keys live outside the component and carry on
// from call to call. A test must therefore reset them just before the call it measures.
std::vector<std::uint8_t> Bytes(const std::string &s) { return {s.begin(), s.end()}; }

// Returns the running CRC, started at CRC_MASK and not inverted at the end, so it can be compared
// with Crc32Val as it stands.
std::uint32_t Crc32Of(const std::string &s) {
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(s.data(), s.size(), crc);
    return crc;
}

TEST(TZipCommonWrite, AsciiTranslationTurnsBareLineFeedsIntoCrLf) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"}, {"a\r\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"},
        {"no breaks", "no breaks"}, {"x\r\r\n\ny", "x\r\r\n\r\ny"},
    };
    // In "x\r\r\n\ny" the first CR stays alone, the CR LF pair is kept, and the second LF has no
    // CR before it and so gets one.
    for (const auto &k : cases) {
        // A new component for each case keeps a CR remembered from one input from affecting the
        // next.
        TTestComponent c;
        TMemoryStream out;
        c.WriteAccess = faUserStream;
        c.UserStream = &out;
        c.AsciiTranslation = true;
        THandle h = INVALID_HANDLE;
        const std::string in = k.in;
        Crc32Val = CRC_MASK;
        // The result counts the bytes after translation: "a\nb\n" is 4 bytes in and 6 bytes out.
        EXPECT_EQ(c.WriteData(h, in.data(), true, static_cast<std::uint32_t>(in.size()), 32, nullptr),
                  std::strlen(k.out));
        EXPECT_EQ(out.Bytes(), Bytes(k.out)) << k.in;
        EXPECT_EQ(Crc32Val, Crc32Of(in)) << "the CRC is that of the data as stored";
    }
}

TEST(TZipCommonWrite, AsciiTranslationRemembersACrAtTheEndOfTheLastWrite) {
    TTestComponent c;
    TMemoryStream out;
    c.WriteAccess = faUserStream;
    c.UserStream = &out;
    c.AsciiTranslation = true;
    THandle h = INVALID_HANDLE;
    c.WriteData(h, "a\r", false, 2, 0, nullptr);
    // This LF belongs to the CR of the previous call. Seen by itself it would count as bare, and
    // the output would begin with "a\r\r\n".
    c.WriteData(h, "\nb\n", false, 3, 0, nullptr);
    EXPECT_EQ(out.Bytes(), Bytes("a\r\nb\r\n"));
}

TEST(TZipCommonWrite, AShortWriteRaises25136) {
    TempDir dir;
    TTestComponent c;
    THandle closed = INVALID_HANDLE;
    // The plain and the translating path both have to notice that fewer bytes went out than were
    // given.
    for (bool ascii : {false, true}) {
        c.AsciiTranslation = ascii;
        try {
            c.WriteData(closed, "abc\n", false, 4, 0, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const E_RAISE &e) {
            EXPECT_EQ(e.Code(), E_WRITEERROR);
        }
    }
    // A handle opened for reading takes no bytes either.
    testsupport::WriteText(dir.file("r.txt"), "x");
    THandle readOnly = duvOpenFileRead(nullptr, dir.inside("r.txt"));
    ASSERT_NE(readOnly, INVALID_HANDLE);
    c.AsciiTranslation = false;
    EXPECT_THROW(c.WriteData(readOnly, "abc", false, 3, 0, nullptr), E_RAISE);
    duvCloseFile(readOnly);
    c.WriteAccess = faPointer;   // nothing writes to a pointer
    EXPECT_THROW(c.WriteData(readOnly, "abc", false, 3, 0, nullptr), E_RAISE);
}

TEST(TZipCommonWrite, FileOutputAndNoOutputModes) {
    TempDir dir;
    TTestComponent c;
    THandle h = duvOpenFileWrite(nullptr, dir.inside("o.bin"), true);
    ASSERT_NE(h, INVALID_HANDLE);
    // The 16-bit CRC starts at 0 here, not at a mask. The argument 16 in the next call selects
    // Crc16Val, as 32 selects Crc32Val.
    Crc16Val = 0;
    EXPECT_EQ(c.WriteData(h, "hello", true, 5, 16, nullptr), 5u);
    std::uint16_t crc16 = 0;
    Crc16_buf("hello", 5, crc16);
    EXPECT_EQ(Crc16Val, crc16);
    TStream *none = nullptr;
    EXPECT_TRUE(c.WriteToFile());
    // For file output the handle is what gets closed, so the stream argument may be null. The
    // handle is passed by reference and comes back as INVALID_HANDLE.
    EXPECT_TRUE(c.Close_OutFile(h, none));
    EXPECT_EQ(h, INVALID_HANDLE);
    EXPECT_FALSE(c.Close_OutFile(h, none)) << "a closed handle cannot close again";
    EXPECT_EQ(ReadBytes(dir.file("o.bin")), Bytes("hello"));

    c.WriteAccess = faNul;   // testing: the data pass for their CRC only
    EXPECT_FALSE(c.WriteToFile());
    Crc32Val = CRC_MASK;
    // The handle is already invalid here, yet 5 is returned: in this mode the bytes count as
    // written without reaching a file.
    EXPECT_EQ(c.WriteData(h, "hello", true, 5, 32, nullptr), 5u);
    EXPECT_EQ(Crc32Val, Crc32Of("hello"));
    EXPECT_FALSE(c.Close_OutFile(h, none));

    c.WriteAccess = faFileStream;
    // Close_OutFile takes over this stream: it frees the object and clears the pointer, so the
    // test must not delete it.
    TStream *owned = new TFileStream(dir.inside("s.bin"), TFileStream::fmCreate);
    EXPECT_EQ(c.WriteData(h, "xy", false, 2, 0, owned), 2u);
    EXPECT_TRUE(c.Close_OutFile(h, owned));
    EXPECT_EQ(owned, nullptr) << "the file stream is freed";
    EXPECT_EQ(ReadBytes(dir.file("s.bin")), Bytes("xy"));
}

TEST(TZipCommonWrite, ZipTypesEncryptAndDecryptOnTheWay) {
    const std::string plain = "The quick brown fox";
    const auto n = static_cast<std::uint32_t>(plain.size());
    TTestComponent c;
    TMemoryStream out;
    c.WriteAccess = faUserStream;
    c.UserStream = &out;
    c.SetType(atZip);
    THandle h = INVALID_HANDLE;

    // The procedure takes a writable buffer, so it gets a copy and the plain text stays intact for
    // the comparisons.
    std::string buf = plain;
    seed_keys("pw");
    c.CompressWriteProc(h, nullptr, true, n, 0, true, buf.data());
    const std::vector<std::uint8_t> cipher = out.Bytes();
    // The cipher works byte by byte, so the length does not change.
    ASSERT_EQ(cipher.size(), plain.size());
    EXPECT_NE(cipher, Bytes(plain));

    out.Clear();
    std::string back(cipher.begin(), cipher.end());
    // The keys change with each byte processed. Decryption gives the plain text back only from the
    // same starting state, so they are seeded again.
    seed_keys("pw");
    Crc32Val = CRC_MASK;
    c.ExtractWriteProc(h, nullptr, true, n, 32, true, back.data());
    EXPECT_EQ(out.Bytes(), Bytes(plain));
    EXPECT_EQ(Crc32Val, Crc32Of(plain)) << "the CRC runs over the plain bytes";

    // Other types and writes without CRC pass the bytes through untouched.
    out.Clear();
    c.SetType(atLha);
    std::string same = plain;
    // The arguments are those of the first call; the archive type alone turns the encryption off.
    c.CompressWriteProc(h, nullptr, true, n, 0, true, same.data());
    EXPECT_EQ(out.Bytes(), Bytes(plain));
}

// ---------------------------------------------------------------------------

TEST(TZipCommonRead, PointerAccessAdvancesAndStopsAtTheEnd) {
    const std::string data = "0123456789";
    TTestComponent c;
    c.ReadAccess = faPointer;
    c.ReadPointer = reinterpret_cast<const std::uint8_t *>(data.data());
    // Ten bytes read in steps of four give 4, 4, 2 and then 0. The position is kept in the
    // component between the calls.
    c.ReadPointerSize = data.size();
    THandle h = INVALID_HANDLE;
    char buf[16] = {};
    Crc32Val = CRC_MASK;
    EXPECT_EQ(c.ReadProc(h, nullptr, buf, false, 32, 4, dtData), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(c.ReadProc(h, nullptr, buf, false, 32, 4, dtData), 4u);
    EXPECT_EQ(std::string(buf, 4), "4567");
    EXPECT_EQ(c.ReadProc(h, nullptr, buf, false, 32, 4, dtData), 2u) << "never past the block";
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(c.ReadProc(h, nullptr, buf, false, 32, 4, dtData), 0u);
    // The CRC was set once before the first read, so it has to add up over the whole sequence to
    // that of the full block.
    EXPECT_EQ(Crc32Val, Crc32Of(data));
}

TEST(TZipCommonRead, StreamsAndFailingStreamsRead) {
    // A stream whose Read throws; ReadProc has to turn that into a count of 0 instead of passing
    // the exception on.
    struct Failing : TStream {
        std::uint32_t Read(void *, std::uint32_t) override { throw E_RAISE(E_FREAD); }
        std::uint32_t Write(const void *, std::uint32_t) override { return 0; }
        std::int64_t Seek(std::int64_t, std::uint16_t) override { return 0; }
    } failing;
    TMemoryStream mem;
    mem.Write("abcdef", 6);
    mem.SetPosition(0);
    TTestComponent c;
    THandle h = INVALID_HANDLE;
    char buf[8] = {};
    c.ReadAccess = faFileStream;
    EXPECT_EQ(c.ReadProc(h, &mem, buf, false, 0, 3, dtData), 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(c.ReadProc(h, &failing, buf, false, 0, 3, dtData), 0u);
    c.ReadAccess = faUserStream;
    // In this mode the stream comes from the UserStream field, so the stream argument is null.
    c.UserStream = &failing;
    EXPECT_EQ(c.ReadProc(h, nullptr, buf, false, 0, 3, dtData), 0u);
    c.ReadAccess = faMemoryStream;   // no memory stream set
    EXPECT_EQ(c.ReadProc(h, nullptr, buf, false, 0, 3, dtData), 0u);
}

TEST(TZipCommonRead, ReadFilenameClearsTheBufferAndSkipsCrc) {
    const std::string data = "name.txt";
    TTestComponent c;
    c.ReadAccess = faPointer;
    c.ReadPointer = reinterpret_cast<const std::uint8_t *>(data.data());
    c.ReadPointerSize = data.size();
    char buf[256];
    // The filler makes uncleared bytes visible. Zeroes are expected up to index 255, although 4
    // bytes are read, so a caller's buffer needs room for 256.
    std::memset(buf, 'Z', sizeof buf);
    Crc32Val = 1234;
    c.ReadFilename(INVALID_HANDLE, buf, 4);
    EXPECT_STREQ(buf, "name");
    EXPECT_EQ(buf[255], '\0');
    EXPECT_EQ(Crc32Val, 1234u);
}

TEST(TZipCommonRead, ArjGarbleWrapsThePassword) {
    const std::string data = "ABCDEFG";
    TTestComponent c;
    c.SetType(atArj);
    c.Password = "xyz";
    c.ReadAccess = faPointer;
    c.ReadPointer = reinterpret_cast<const std::uint8_t *>(data.data());
    c.ReadPointerSize = data.size();
    THandle h = INVALID_HANDLE;
    char buf[8] = {};
    EXPECT_EQ(c.ReadProc(h, nullptr, buf, true, 0, 5, dtData), 5u);
    // The place in the password carries over between reads. The first five bytes use x, y, z, x,
    // y, so these two go on with z and x.
    EXPECT_EQ(c.ReadProc(h, nullptr, buf + 5, true, 0, 2, dtData), 2u);
    const std::string pw = "xyzxyzx";
    for (int i = 0; i < 7; ++i) EXPECT_EQ(buf[i], data[i] ^ pw[i]) << i;

    c.Password.clear();   // no password: nothing to undo
    std::string plain = "abc";
    c.UpdateEncryptBuffer(true, plain.data(), 3);
    EXPECT_EQ(plain, "abc");
}

TEST(TZipCommonRead, TarHeaderChecksum) {
    std::uint8_t block[512] = {};
    std::memcpy(block, "file.txt", 8);
    // The checksum field, bytes 148 to 155, counts as eight spaces, or 256. The name adds 814,
    // which makes 1070.
    unsigned sum = 8 * ' ';
    for (int i = 0; i < 512; ++i)
        if (i < 148 || i >= 156) sum += block[i];
    // Six octal digits and a NUL fill bytes 148 to 154, here "002056"; the space after them
    // completes the field.
    std::snprintf(reinterpret_cast<char *>(block + 148), 8, "%06o", sum);
    block[155] = ' ';
    EXPECT_TRUE(TZipCommon::ValidateTarHeader(block));
    // Raising one byte by 1 makes the sum 1071 while the field still says 1070.
    block[0] = 'g';
    EXPECT_FALSE(TZipCommon::ValidateTarHeader(block));
}

} // namespace
