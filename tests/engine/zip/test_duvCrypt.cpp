// The traditional ZIP cipher against Info-ZIP: archives made by zip -P are
// read with decrypt_pw, and an archive encrypted here is read by unzip -P.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/duvGbls.h"
#include "engine/core/duvTypes.h"
#include "engine/zip/duvCrypt.h"
#include "support/TestSupport.h"

using testsupport::HaveTool;
using testsupport::ReadBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteBytes;
using testsupport::WriteText;

namespace {

// CRC-32 of the plain text as ZIP stores it: the running value starts at CRC_MASK and is inverted
// at the end. Without either step the result would not match an entry's CRC32 field.
std::uint32_t Crc32Of(const std::string &s) {
    std::uint32_t crc = CRC_MASK;
    Crc32_buf(s.data(), s.size(), crc);
    return ~crc;
}

// The one entry of an archive without comment: its central record and where
// its data (encryption header first) begin. Every offset is checked.
struct Entry {
    TCentral central;
    std::size_t dataAt = 0;
};

// Works backwards as a ZIP reader does: end record, central record, local header, data. The end
// record is taken from the last TEnd::Size bytes, which holds only while the archive has no
// comment. False means a record is out of bounds or has the wrong signature.
bool ReadSingleEntry(const std::vector<std::uint8_t> &zip, Entry &entry) {
    if (zip.size() < TEnd::Size) return false;
    TEnd end;
    if (!end.Read(zip.data() + zip.size() - TEnd::Size, TEnd::Size) ||
        end.Signature != END_OF_CENTRAL_SIGNATURE)
        return false;
    // The offset is compared with the size first, so the unsigned subtraction cannot wrap round to
    // a huge value.
    if (end.CentralOffset > zip.size() || zip.size() - end.CentralOffset < TCentral::Size)
        return false;
    if (!entry.central.Read(zip.data() + end.CentralOffset, TCentral::Size) ||
        entry.central.Signature != CENTRAL_FILE_HEADER_SIGNATURE)
        return false;
    const std::size_t localAt = entry.central.LocalOffset;
    TLocal local;
    if (localAt > zip.size() || zip.size() - localAt < TLocal::Size ||
        !local.Read(zip.data() + localAt, TLocal::Size) ||
        local.Signature != LOCAL_FILE_HEADER_SIGNATURE)
        return false;
    // The lengths come from the local header, not the central record, because the two may carry
    // extra fields of different length.
    entry.dataAt = localAt + TLocal::Size + local.FilenameLen + local.ExtraLen;
    // PackedSize counts the encryption header too. Requiring at least RAND_HEAD_LEN lets Check
    // copy a whole header without reading past the archive.
    return entry.dataAt <= zip.size() && zip.size() - entry.dataAt >= entry.central.PackedSize &&
           entry.central.PackedSize >= RAND_HEAD_LEN;
}

class InfoZipCipher : public ::testing::Test {
protected:
    // Option -0 stores the data uncompressed, so deciphering alone must give back the contents.
    // Fills zip and entry, which Check and the tests read afterwards.
    void MakeArchive(const std::string &contents, const std::string &options) {
        ASSERT_TRUE(HaveTool("zip")) << "Info-ZIP zip is needed";
        WriteText(dir.file("plain.txt"), contents);
        const std::string cmd = "cd " + ShellQuote(dir.path()) + " && zip -q -0 -P secret " +
                                options + " enc.zip plain.txt";
        ASSERT_EQ(testsupport::Run(cmd), 0) << cmd;
        zip = ReadBytes(dir.file("enc.zip"));
        ASSERT_TRUE(ReadSingleEntry(zip, entry));
        ASSERT_NE(entry.central.BitFlag & 1, 0) << "encrypted";
    }
    // decrypt_pw finds the stored header in the second half of the buffer and puts the deciphered
    // one in the first. A new buffer for each call keeps attempts independent, but the cipher keys
    // are shared state and stay as the last call left them.
    bool Check(const std::string &password) {
        std::uint8_t buf[2 * RAND_HEAD_LEN] = {};
        std::memcpy(buf + RAND_HEAD_LEN, zip.data() + entry.dataAt, RAND_HEAD_LEN);
        return decrypt_pw(buf, RAND_HEAD_LEN, entry.central.BitFlag, password,
                          entry.central.FileDate, entry.central.CRC32);
    }
    TempDir dir;
    std::vector<std::uint8_t> zip;
    Entry entry;
};

TEST_F(InfoZipCipher, PasswordCheckAndStoredData) {
    const std::string contents = "Stored data, encrypted by Info-ZIP.\n";
    MakeArchive(contents, "");
    // The header holds one check byte and zip draws its other bytes at random,
    // so a wrong password passes the check about once in 256: count, never expect none.
    int passed = Check("") ? 1 : 0;
    // With the empty password this makes 65 wrong attempts, about 0.25 expected passes at 1 in
    // 256, so the limit of 6 leaves ample room for chance.
    for (int i = 0; i < 64; ++i) passed += Check("Secret" + std::to_string(i)) ? 1 : 0;
    EXPECT_LE(passed, 6) << "wrong passwords pass the check far more often than by chance";
    // The right password has to come last: another attempt after it would replace the keys the
    // loop below depends on.
    ASSERT_TRUE(Check("secret"));
    // The keys are now set for the data after the header.
    std::string plain;
    // Each zdecode advances the keys, so bytes must be taken once and in order. Here PackedSize is
    // 48: 12 header bytes, then the 36 of the contents.
    for (std::size_t i = RAND_HEAD_LEN; i < entry.central.PackedSize; ++i)
        plain += static_cast<char>(zdecode(zip[entry.dataAt + i]));
    EXPECT_EQ(plain, contents);
    EXPECT_EQ(entry.central.CRC32, Crc32Of(contents));
}

// With flag 0 the last two header bytes hold the high half of the CRC, low byte first: 0xA1B2C3D4
// gives B2 at index 10 and A1 at index 11. The bytes before them are random, so equal arguments
// still give different headers.
TEST(Cipher, HeaderCheckBytesAndFreshRandomBytes) {
    const std::uint32_t crc = 0xA1B2C3D4u;
    const std::string h1 = crypthead("pw", 0, crc), h2 = crypthead("pw", 0, crc);
    ASSERT_EQ(h1.size(), RAND_HEAD_LEN);
    EXPECT_NE(h1, h2) << "two headers in a row differ";
    for (const std::string &h : {h1, h2}) {
        std::uint8_t buf[24];
        std::memcpy(buf + 12, h.data(), 12);
        ASSERT_TRUE(decrypt_pw(buf, 12, 0, "pw", 0, crc));
        EXPECT_EQ(buf[10], 0xB2);
        EXPECT_EQ(buf[11], 0xA1);
        EXPECT_EQ(std::memcmp(buf + 12, h.data(), 12), 0) << "the stored copy stays untouched";
    }
}

// Bit 3 of the flags (value 8) marks an entry whose CRC follows the data, so the check byte comes
// from the time instead. The CRC's high byte is 11 here, unlike 9C, so each flag value can accept
// only its own source.
TEST(Cipher, DataDescriptorEntriesCheckTheTimesHighByte) {
    const std::uint32_t dosDateTime = 0x5A21'9C40u;   // time word 9C40: check byte 9C
    const std::uint32_t crc = 0x11000000u;
    // Builds the header by hand. Seeding must come first, and the eleven filler bytes must be
    // enciphered before the check byte, since every zencode changes the keys for the next.
    seed_keys("pw");
    std::uint8_t buf[24];
    for (int i = 0; i < 11; ++i) buf[12 + i] = zencode(static_cast<std::uint8_t>(i * 37));
    buf[23] = zencode(0x9C);
    EXPECT_TRUE(decrypt_pw(buf, 12, 8, "pw", dosDateTime, crc));
    EXPECT_FALSE(decrypt_pw(buf, 12, 0, "pw", dosDateTime, crc));
    // A header length of 0 is refused even though the password and check byte are right.
    EXPECT_FALSE(decrypt_pw(buf, 0, 8, "pw", dosDateTime, crc));
}

TEST(Cipher, EncryptedHereReadsWithInfoZipUnzip) {
    ASSERT_TRUE(HaveTool("unzip")) << "Info-ZIP unzip is needed";
    TempDir dir;
    const std::string contents = "Made by the engine's cipher.\nSecond line.\n";
    const std::uint32_t crc = Crc32Of(contents);
    // DOS date and time packed as year since 1980, month, day and hour: 17 May 2024, 10:00.
    const std::uint32_t dosDateTime = (44u << 25) | (5u << 21) | (17u << 16) | (10u << 11);

    // crypthead leaves the keys positioned just after the header, so the contents must be
    // enciphered right away with no other cipher call in between.
    std::string data = crypthead("open sesame", dosDateTime, crc);
    for (char ch : contents) data += static_cast<char>(zencode(static_cast<std::uint8_t>(ch)));

    const std::string name = "msg.txt";
    TLocal l;
    l.Signature = LOCAL_FILE_HEADER_SIGNATURE;
    l.VersionNeeded = 20;
    // Only the encryption bit is set. Bit 3 stays clear, so unzip takes the CRC and sizes from the
    // header and checks the password against the CRC's high byte.
    l.BitFlag = 1;
    l.FileDate = dosDateTime;
    l.CRC32 = crc;
    l.PackedSize = static_cast<std::uint32_t>(data.size());
    l.UnpackedSize = static_cast<std::uint32_t>(contents.size());
    l.FilenameLen = static_cast<std::uint16_t>(name.size());
    TCentral c;
    c.Signature = CENTRAL_FILE_HEADER_SIGNATURE;
    c.VersionMadeBy = 20;
    c.VersionNeeded = 20;
    c.BitFlag = 1;
    c.FileDate = dosDateTime;
    c.CRC32 = crc;
    c.PackedSize = l.PackedSize;
    c.UnpackedSize = l.UnpackedSize;
    c.FilenameLen = l.FilenameLen;
    c.LocalOffset = 0;
    TEnd e;
    e.Signature = END_OF_CENTRAL_SIGNATURE;
    e.EntriesThisDisk = e.EntriesTotal = 1;
    e.CentralSize = static_cast<std::uint32_t>(TCentral::Size + name.size());
    // The central directory starts after the local header, name and data: 30 + 7 + 54 = 91, where
    // 54 is the 12-byte header plus 42 bytes of contents.
    e.CentralOffset = static_cast<std::uint32_t>(TLocal::Size + name.size() + data.size());

    std::vector<std::uint8_t> zip(TLocal::Size);
    l.Write(zip.data(), zip.size());
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), data.begin(), data.end());
    std::vector<std::uint8_t> rec(TCentral::Size);
    c.Write(rec.data(), rec.size());
    zip.insert(zip.end(), rec.begin(), rec.end());
    zip.insert(zip.end(), name.begin(), name.end());
    rec.assign(TEnd::Size, 0);
    e.Write(rec.data(), rec.size());
    zip.insert(zip.end(), rec.begin(), rec.end());
    WriteBytes(dir.file("ours.zip"), zip);

    std::string out;
    EXPECT_EQ(testsupport::Run("unzip -p -P 'open sesame' " + ShellQuote(dir.file("ours.zip")) + " 2>/dev/null",
                  &out),
              0);
    EXPECT_EQ(out, contents);
    // A wrong password that happens to match the check byte still fails, because the garbled data
    // then misses the CRC.
    EXPECT_NE(testsupport::Run("unzip -t -P wrong " + ShellQuote(dir.file("ours.zip")) + " >/dev/null 2>&1"), 0);
}

} // namespace
