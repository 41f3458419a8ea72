// Header records: every field sits at its on-disk offset with its width,
// records survive a read/write round trip byte for byte, short buffers are
// refused without touching anything, and the TAR checksum rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/core/duvGbls.h"
#include "engine/core/duvTypes.h"
#include "support/TestSupport.h"

namespace {

// A buffer in which every byte differs from its neighbours, so that a field
// read from a wrong offset shows.
std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    // Gives 11, 48, 85, 122, 159, 196 and so on, modulo 256. As 37 is odd, a value comes back only
    // after 256 bytes.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
}

// The value of a field as the little-endian number of its first (up to 8) bytes.
template <class T>
std::uint64_t Val(const T &v) {
    if constexpr (std::is_integral_v<T>) {
        // Going through the unsigned type of the same width prevents sign extension: a 32-bit -1
        // becomes 0xFFFFFFFF, with the upper half zero as CheckLayout requires.
        return static_cast<std::make_unsigned_t<T>>(v);
    } else {
        std::uint64_t r = 0;
        // Array fields longer than 8 bytes are compared by their first 8 only. The inner cast to
        // uint8_t matters for char arrays, where a byte above 0x7F could be negative and set all
        // the higher bits.
        for (std::size_t i = 0; i < std::min<std::size_t>(8, v.size()); ++i)
            r |= std::uint64_t{static_cast<std::uint8_t>(v[i])} << (8 * i);
        return r;
    }
}

template <class R>
struct Field {
    // Both in bytes, as the record lies on disk and not as the compiler lays out the struct.
    std::size_t offset, width;
    std::function<std::uint64_t(const R &)> get;
};
// The lambda is generic because the macro does not know the record type; it is fixed when the
// lambda is stored in Field<R>::get. The member may be a nested one, such as Block.HeadSize.
#define F(off, width, member) \
    { off, width, [](const auto &r) { return Val(r.member); } }

template <class R>
void CheckLayout(const std::vector<Field<R>> &fields) {
    // Exactly Size bytes, so a listed field that reached beyond the record would index outside
    // this buffer.
    const auto buf = Pattern(R::Size);
    R r;
    ASSERT_TRUE(r.Read(buf.data(), buf.size()));
    for (const Field<R> &f : fields) {
        // Built from the raw bytes, independently of the record's own reading code. A field at
        // offset 4 with width 2 covers 0x9F and 0xC4, so 0xC49F is expected.
        std::uint64_t expected = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(8, f.width); ++i)
            expected |= std::uint64_t{buf[f.offset + i]} << (8 * i);
        EXPECT_EQ(f.get(r), expected) << "field at offset " << f.offset;
        // For a width of 2 the value is shifted by 16 and must leave zero. Fields of 8 bytes or
        // more are skipped, since shifting a 64-bit number by 64 or more is undefined.
        if (f.width < 8) {   // and nothing of the next byte
            EXPECT_EQ(f.get(r) >> (8 * f.width), 0u) << "field at offset " << f.offset;
        }
    }
}

// TLocal64 and TCentral64 have the layouts of TLocal and TCentral.
template <class R>
std::vector<Field<R>> LocalFields() {
    // The fields adjoin without gaps and end at 28 + 2 = 30, where the variable part of a local
    // header begins.
    return {F(0, 4, Signature),    F(4, 2, VersionNeeded), F(6, 2, BitFlag),
            F(8, 2, Method),       F(10, 4, FileDate),     F(14, 4, CRC32),
            F(18, 4, PackedSize),  F(22, 4, UnpackedSize), F(26, 2, FilenameLen),
            F(28, 2, ExtraLen)};
}
template <class R>
std::vector<Field<R>> CentralFields() {
    // Also free of gaps, ending at 42 + 4 = 46.
    return {F(0, 4, Signature),     F(4, 2, VersionMadeBy), F(6, 2, VersionNeeded),
            F(8, 2, BitFlag),       F(10, 2, Method),       F(12, 4, FileDate),
            F(16, 4, CRC32),        F(20, 4, PackedSize),   F(24, 4, UnpackedSize),
            F(28, 2, FilenameLen),  F(30, 2, ExtraLen),     F(32, 2, CommentLen),
            F(34, 2, DiskStart),    F(36, 2, InternalAttr), F(38, 4, ExternalAttr),
            F(42, 4, LocalOffset)};
}

TEST(RecordLayout, Zip) {
    CheckLayout(LocalFields<TLocal>());
    CheckLayout(LocalFields<TLocal64>());
    CheckLayout(CentralFields<TCentral>());
    CheckLayout(CentralFields<TCentral64>());
    CheckLayout<TEnd>({F(0, 4, Signature), F(4, 2, DiskNumber), F(6, 2, CentralDisk),
                       F(8, 2, EntriesThisDisk), F(10, 2, EntriesTotal), F(12, 4, CentralSize),
                       F(16, 4, CentralOffset), F(20, 2, CommentLen)});
}

TEST(RecordLayout, LhaArjRarAce) {
    CheckLayout<TLZH>({F(0, 1, HeadSize), F(1, 1, HeadSizeHigh), F(2, 5, Method),
                       F(7, 4, PackedSize), F(11, 4, UnpackedSize), F(15, 4, TimeStamp),
                       F(19, 1, Attr), F(20, 1, Level), F(21, 1, NameLen)});
    CheckLayout<TLzhExtended>({F(0, 2, ExtSize), F(2, 1, Type)});
    // Bytes 7, 11, 28 and 29 have no entry here. RoundTripIsByteExact still demands that they
    // survive.
    CheckLayout<TArjHeader>({F(0, 2, HeaderId), F(2, 2, BasicHdrSize), F(4, 1, FirstHdrSize),
                             F(5, 1, ArjVersion), F(6, 1, MinVersion), F(8, 1, Flags),
                             F(9, 1, Method), F(10, 1, FileType), F(12, 4, FileDate),
                             F(16, 4, PackedSize), F(20, 4, UnpackedSize), F(24, 4, CRC32),
                             F(30, 2, FileMode)});
    CheckLayout<TRAR1>({F(0, 2, HeadCRC), F(2, 1, HeadType), F(3, 2, Flags), F(5, 2, HeadSize)});
    CheckLayout<TRAR>({F(0, 2, HeadCRC), F(2, 1, HeadType), F(3, 2, Flags), F(5, 2, HeadSize),
                       F(7, 4, PackedSize), F(11, 4, UnpackedSize), F(15, 1, HostOS),
                       F(16, 4, FileCRC), F(20, 4, FileDate), F(24, 1, UnpVer), F(25, 1, Method),
                       F(26, 2, NameLen), F(28, 4, FileAttr)});
    CheckLayout<TAceBlockHeader>(
        {F(0, 2, HeadCRC), F(2, 2, HeadSize), F(4, 1, HeadType), F(5, 2, HeadFlags)});
    // The common block header takes the first seven bytes (2 + 2 + 1 + 2), so the fields specific
    // to this record start at offset 7.
    CheckLayout<TAceMainHeader>({F(2, 2, Block.HeadSize), F(5, 2, Block.HeadFlags),
                                 F(7, 7, Signature), F(30, 1, AdvLen)});
    CheckLayout<TAceFileHeader>({F(4, 1, Block.HeadType), F(7, 4, PackedSize),
                                 F(11, 4, UnpackedSize), F(15, 4, FileDate), F(19, 4, Attr),
                                 F(23, 4, CRC32), F(28, 1, Method), F(33, 2, NameLen)});
}

TEST(RecordLayout, ZooPakHaTarGzipBh) {
    // Offsets such as 35 and 39 are unaligned, so a plain copy of a padded struct would not give
    // this layout. Bytes 20 to 23 and 32 to 34 have no entry.
    CheckLayout<TZooDir>({F(0, 20, Text), F(24, 4, FirstEntry), F(28, 4, MinusFirst),
                          F(35, 4, CommentPos), F(39, 2, CommentLen)});
    CheckLayout<TZooDirEntry>({F(5, 1, Method), F(6, 4, Next), F(10, 4, Offset), F(14, 2, Date),
                               F(16, 2, Time), F(18, 2, CRC16), F(20, 4, UnpackedSize),
                               F(24, 4, PackedSize), F(28, 1, MajorVer), F(29, 1, MinorVer),
                               F(32, 4, CommentPos), F(36, 2, CommentLen), F(38, 13, FName),
                               F(57, 1, DirLen)});
    CheckLayout<TPAK>({F(0, 1, Marker), F(1, 1, Method), F(2, 13, Name), F(15, 4, PackedSize),
                       F(19, 2, Date), F(21, 2, Time), F(23, 2, CRC16), F(25, 4, UnpackedSize)});
    CheckLayout<THA>({F(0, 1, VerMethod), F(1, 4, PackedSize), F(5, 4, UnpackedSize),
                      F(9, 4, CRC32), F(13, 4, Time)});
    // The listed fields run without a gap up to 345 + 155 = 500; the remaining 12 bytes of the
    // 512-byte block are covered by the round trip alone. Of long text fields like Name, only the
    // first 8 bytes are compared.
    CheckLayout<TTarHeader>({F(0, 100, Name), F(100, 8, Mode), F(108, 8, Uid), F(116, 8, Gid),
                             F(124, 12, FileSize), F(136, 12, MTime), F(148, 8, ChkSum),
                             F(156, 1, TypeFlag), F(157, 100, LinkName), F(257, 6, Magic),
                             F(263, 2, Version), F(265, 32, UName), F(297, 32, GName),
                             F(329, 8, DevMajor), F(337, 8, DevMinor), F(345, 155, Prefix)});
    CheckLayout<TGZipHeader>({F(0, 2, Magic), F(2, 1, Method), F(3, 1, Flags), F(4, 4, MTime),
                              F(8, 1, ExtraFlags), F(9, 1, OS)});
    CheckLayout<TGZipTrailer>({F(0, 4, CRC32), F(4, 4, ISize)});
    CheckLayout<TBhHeader>({F(0, 4, Signature), F(4, 2, HeadSize), F(6, 1, FixedSize),
                            F(7, 1, VerMade), F(8, 1, VerNeed), F(9, 1, Flags), F(10, 1, Method),
                            F(11, 4, FileDate), F(15, 4, PackedSize), F(19, 4, UnpackedSize),
                            F(23, 4, CRC32), F(27, 2, Attr), F(33, 2, NameLen),
                            F(35, 2, CommentLen)});
}

TEST(RecordLayout, CabinetAndMsgz) {
    // Bytes 4 to 7, 12 to 15 and 20 to 23 are not listed, which is why the offsets jump.
    CheckLayout<CFHEADER>({F(0, 4, Signature), F(8, 4, CbCabinet), F(16, 4, CoffFiles),
                           F(24, 1, VersionMinor), F(25, 1, VersionMajor), F(26, 2, CFolders),
                           F(28, 2, CFiles), F(30, 2, Flags), F(32, 2, SetID),
                           F(34, 2, ICabinet)});
    CheckLayout<CFFOLDER>({F(0, 4, CoffCabStart), F(4, 2, CCFData), F(6, 2, TypeCompress)});
    CheckLayout<CFFILE>({F(0, 4, CbFile), F(4, 4, UoffFolderStart), F(8, 2, IFolder),
                         F(10, 2, Date), F(12, 2, Time), F(14, 2, Attribs)});
    CheckLayout<TMSGZMain>({F(41, 4, DirTableOffset)});
    CheckLayout<TMSGZ>({F(0, 2, DirIndex), F(2, 4, UnpackedSize), F(6, 4, PackedSize),
                        F(10, 4, Offset), F(14, 4, DateTime), F(18, 4, Attr), F(22, 2, RecLen),
                        F(28, 1, NameLen)});
    CheckLayout<TMSGZ_DIR>({F(2, 1, RecLen)});
}

#undef F

// ---------------------------------------------------------------------------
// Properties every record shares.

template <class R>
class RecordTest : public ::testing::Test {};
using AllRecords =
    ::testing::Types<TLocal, TLocal64, TCentral, TCentral64, TEnd, TLZH, TLzhExtended, TArjHeader,
                     TRAR1, TRAR, TAceBlockHeader, TAceMainHeader, TAceFileHeader, TZooDir,
                     TZooDirEntry, TPAK, THA, TTarHeader, TGZipHeader, TGZipTrailer, TBhHeader,
                     CFHEADER, CFFOLDER, CFFILE, TMSGZMain, TMSGZ, TMSGZ_DIR>;
// Runs each TYPED_TEST below once per type in AllRecords. A new record gets these checks only
// after it is added to that list.
TYPED_TEST_SUITE(RecordTest, AllRecords);

TYPED_TEST(RecordTest, RoundTripIsByteExact) {
    const auto in = Pattern(TypeParam::Size + 3);   // longer buffers are fine
    // The whole record is compared, so it must also keep bytes without a layout entry: a reserved
    // byte dropped by Read or zeroed by Write fails here.
    TypeParam r;
    ASSERT_TRUE(r.Read(in.data(), in.size()));
    // The three extra bytes hold a marker, which shows whether Write respects the record's size
    // when the buffer is larger.
    std::vector<std::uint8_t> out(TypeParam::Size + 3, 0xEE);
    ASSERT_TRUE(r.Write(out.data(), out.size()));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + TypeParam::Size, in.begin()));
    EXPECT_EQ(out[TypeParam::Size], 0xEE) << "nothing written past the record";
}

TYPED_TEST(RecordTest, ShortBuffersAreRefusedUntouched) {
    const auto full = Pattern(TypeParam::Size);
    TypeParam r;
    ASSERT_TRUE(r.Read(full.data(), full.size()));
    // Zeros differ from the pattern, so a refused Read that had already stored some fields would
    // show up in the final comparison.
    const auto zeros = std::vector<std::uint8_t>(TypeParam::Size, 0);
    // One byte too few is the tightest case: a check that is off by one would let it through.
    EXPECT_FALSE(r.Read(zeros.data(), TypeParam::Size - 1));
    EXPECT_FALSE(r.Read(nullptr, 0));
    // The record still holds what it read before.
    std::vector<std::uint8_t> out(TypeParam::Size, 0x55);
    // The buffer really has Size bytes and only the stated length is short, so a faulty write
    // would change a 0x55 instead of leaving the vector.
    EXPECT_FALSE(r.Write(out.data(), TypeParam::Size - 1));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x55; }));
    // This successful write has to come last: it reveals the record's content after both refused
    // reads and the refused write.
    ASSERT_TRUE(r.Write(out.data(), out.size()));
    EXPECT_EQ(out, full);
}

// ---------------------------------------------------------------------------

TEST(Records, SignaturesAsTheyLieOnDisk) {
    TLocal l;
    // The bytes not named in the initializer are zero. Read little-endian, 'P' 'K' 3 4 is
    // 0x04034B50; a big-endian reader would fail here although it could still pass the round trip.
    const std::uint8_t pk34[TLocal::Size] = {'P', 'K', 3, 4};
    ASSERT_TRUE(l.Read(pk34, sizeof pk34));
    EXPECT_EQ(l.Signature, LOCAL_FILE_HEADER_SIGNATURE);

    TGZipHeader g;
    const std::uint8_t gz[TGZipHeader::Size] = {0x1F, 0x8B, 8};
    ASSERT_TRUE(g.Read(gz, sizeof gz));
    EXPECT_EQ(g.Magic, GZIP_MAGIC);
    EXPECT_TRUE(IsGZipSignAttr(g.Magic));

    CFHEADER c;
    const std::uint8_t cab[CFHEADER::Size] = {'M', 'S', 'C', 'F'};
    ASSERT_TRUE(c.Read(cab, sizeof cab));
    EXPECT_EQ(c.Signature, CAB_SIGNATURE);

    TBhHeader b;
    const std::uint8_t bh[TBhHeader::Size] = {'B', 'H', 5, 7};
    ASSERT_TRUE(b.Read(bh, sizeof bh));
    EXPECT_EQ(b.Signature, BH_SIGNATURE);

    TArjHeader a;
    const std::uint8_t arj[TArjHeader::Size] = {0x60, 0xEA};
    ASSERT_TRUE(a.Read(arj, sizeof arj));
    EXPECT_EQ(a.HeaderId, ARJ_HEADER_ID);
}

TEST(Records, ZooOffsetsMustCancel) {
    TZooDir z;
    // The two offsets must add up to zero: 34 and -34 agree, 34 and -33 do not.
    z.FirstEntry = 34;
    z.MinusFirst = -34;
    EXPECT_TRUE(z.OffsetsAgree());
    z.MinusFirst = -33;
    EXPECT_FALSE(z.OffsetsAgree());
    // In wrapping 32-bit arithmetic INT32_MIN plus itself is 0, so a check that merely added the
    // two fields could accept this pair.
    z.FirstEntry = INT32_MIN;   // its negation does not exist in 32 bits
    z.MinusFirst = INT32_MIN;
    EXPECT_FALSE(z.OffsetsAgree());
}

TEST(Records, LzhExtendedNextSize) {
    // A complete extended header of 7 bytes: its own size (7, 0), the type 2, the two data bytes
    // "di", and the size of the next header in the last two bytes.
    const std::uint8_t ext[] = {7, 0, 2, 'd', 'i', 0x2A, 0x01};
    TLzhExtended e;
    // The record itself covers only the first three bytes; the data and the next size lie behind
    // it.
    ASSERT_TRUE(e.Read(ext, sizeof ext));
    EXPECT_EQ(e.ExtSize, 7);
    EXPECT_EQ(e.Type, TLzhExtended::TYPE_DIRECTORY);
    std::uint16_t next = 0;
    EXPECT_TRUE(TLzhExtended::NextSize(ext, next));
    // The next size comes from offsets 5 and 6, low byte first: 0x2A and 0x01 give 0x012A, or 298.
    EXPECT_EQ(next, 0x012A);
    // The header claims 7 bytes but the span holds 4, so the position of the next size lies
    // outside it and the call must refuse.
    EXPECT_FALSE(TLzhExtended::NextSize(std::span<const std::uint8_t>(ext, 4), next));
}

TEST(Records, TextFields) {
    TTarHeader t;
    SetFieldText(t.Name, "dir/file.txt");
    EXPECT_EQ(FieldText(t.Name), "dir/file.txt");
    // Magic has 6 bytes, so the text is cut after "ustar-". FieldText must then stop at the end of
    // the field, as there is no NUL to stop it.
    SetFieldText(t.Magic, "ustar-too-long");
    EXPECT_EQ(FieldText(t.Magic), "ustar-");   // fills the field, no NUL
}

// ---------------------------------------------------------------------------
// TAR checksum

std::vector<std::uint8_t> TarBlock(const std::string &chksum) {
    TTarHeader t;
    SetFieldText(t.Name, "hello.txt");
    SetFieldText(t.Mode, "0000644");
    // Octal, so this stands for 10 bytes.
    SetFieldText(t.FileSize, "00000000012");
    SetFieldText(t.MTime, "14033155400");
    t.TypeFlag = '0';
    SetFieldText(t.Magic, "ustar");
    std::vector<std::uint8_t> block(TTarHeader::Size);
    t.Write(block.data(), block.size());
    // Copied in after Write, which would otherwise overwrite it. Going around the record lets a
    // test place arbitrary bytes, NULs included. The text may have at most 8 characters: the field
    // starts at 148, and a ninth would land on TypeFlag at 156.
    std::copy(chksum.begin(), chksum.end(), block.begin() + TTarHeader::ChkSumOffset);
    return block;
}

TEST(TarChecksum, BlanksAndNulsAroundTheDigits) {
    // The sum has to be known before a valid field can be written, so a first block is built with
    // NULs in its place. That works because the field's own bytes count as blanks whatever they
    // hold.
    const auto probe = TarBlock(std::string(8, '\0'));
    const std::uint32_t sum =
        TarHeaderComputeChecksum(std::span<const std::uint8_t, TTarHeader::Size>(probe.data(), 512));
    char digits[7];
    // Six octal digits always suffice: 512 bytes of 255 add up to 130560, below 8^6 = 262144.
    IntToOctStr(sum, sizeof digits, true, digits);   // six digits and a NUL
    const std::string six(digits, 6);
    // A digit other than '0' is always found, since the eight blanks alone make the sum at least
    // 256.
    const std::string trimmed = six.substr(six.find_first_not_of('0'));
    // Each form must fill the field's 8 bytes exactly, hence the padding computed from
    // trimmed.size(). Strings with a NUL need the explicit length, because the constructor would
    // otherwise stop at the NUL.
    const std::string forms[] = {
        six + std::string("\0 ", 2),                                    // the usual form
        std::string("\0", 1) + six + " ",                               // NUL before
        "  " + trimmed + std::string(6 - trimmed.size(), ' '),          // blanks before and after
        std::string(" \0", 2) + trimmed + std::string(6 - trimmed.size(), '\0'),
        "0" + six + " ",                                                // seven digits
    };
    for (const std::string &form : forms) {
        ASSERT_EQ(form.size(), 8u);
        const auto block = TarBlock(form);
        EXPECT_TRUE(TarHeaderChecksumOk(block)) << form;
        // The field's content never counts towards the sum.
        EXPECT_EQ(TarHeaderComputeChecksum(std::span<const std::uint8_t, 512>(block.data(), 512)),
                  sum);
        // The overload for a parsed record must agree with the one for raw bytes, so Read has to
        // keep the blanks and NULs of the checksum field as they are.
        TTarHeader t;
        ASSERT_TRUE(t.Read(block.data(), block.size()));
        EXPECT_TRUE(TarHeaderChecksumOk(t));
    }
}

TEST(TarChecksum, Failures) {
    const auto good = TarBlock(std::string(8, '\0'));
    std::uint32_t sum =
        TarHeaderComputeChecksum(std::span<const std::uint8_t, TTarHeader::Size>(good.data(), 512));
    char field[8];
    IntToOctStr(sum, sizeof field, true, field);
    auto block = TarBlock(std::string(field, 8));
    // Proves the starting block valid; otherwise the refusals below could have another cause.
    ASSERT_TRUE(TarHeaderChecksumOk(block));

    auto changed = block;
    // Index 5 of "hello.txt" is the dot, 0x2E, which becomes 0x2F. The sum moves by just 1, the
    // smallest change it has to notice.
    changed[5] ^= 1;   // a byte of the name
    EXPECT_FALSE(TarHeaderChecksumOk(changed));
    // The same valid block, one byte short of a full header.
    EXPECT_FALSE(TarHeaderChecksumOk(std::span<const std::uint8_t>(block.data(), 511)));

    const std::vector<std::uint8_t> zeros(512, 0);   // an end-of-archive block
    // With all other bytes zero, only the eight blanks assumed for the checksum field remain: 8 *
    // 32 = 256.
    EXPECT_EQ(TarHeaderComputeChecksum(std::span<const std::uint8_t, 512>(zeros.data(), 512)),
              8u * ' ');
    // The stored field holds NULs and no digits, which cannot stand for 256, so an end block is
    // not mistaken for a header.
    EXPECT_FALSE(TarHeaderChecksumOk(zeros));
}

TEST(TarChecksum, HeaderWrittenByTar) {
    // Compares against a header from a separate implementation, since TarBlock and the checker
    // could share the same mistake. A missing tool fails the test rather than skipping it.
    ASSERT_TRUE(testsupport::HaveTool("tar"));
    testsupport::TempDir dir;
    testsupport::WriteText(dir.file("a.txt"), "hello\n");
    // The format is fixed because the default of tar can differ between systems, and the magic
    // checked below depends on it.
    ASSERT_EQ(testsupport::Run("cd " + testsupport::ShellQuote(dir.path()) +
                               " && tar --format=ustar -cf t.tar a.txt"),
              0);
    const auto bytes = testsupport::ReadBytes(dir.file("t.tar"));
    // At least the 512-byte header plus one data block, as the 6 bytes of text are padded to 512.
    ASSERT_GE(bytes.size(), 1024u);
    // The whole archive is passed in: bytes after the first 512 must not affect the result.
    EXPECT_TRUE(TarHeaderChecksumOk(bytes));
    TTarHeader t;
    ASSERT_TRUE(t.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(FieldText(t.Name), "a.txt");
    // The size is stored as octal text; "hello\n" has 6 bytes.
    EXPECT_EQ(OctStrToInt(t.FileSize.data(), t.FileSize.size()), 6u);
    EXPECT_EQ(FieldText(t.Magic), "ustar");
}

} // namespace
