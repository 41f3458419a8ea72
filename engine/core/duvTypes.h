// duvTypes: the on-disk header records of every archive format the engine
// reads, with their signatures.
//
// A record is a plain struct whose members are its fields in file order with
// their exact widths. Each record lists its fields once, in Fields(); reading,
// writing and the compile-time size check all walk that list, so the three
// cannot disagree. Read and Write go field by field, little-endian, through the
// bounds-checked byte helpers, and answer false (leaving nothing half-done on
// the other side) when the buffer is shorter than the record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/duvBytes.h"

namespace duvrec {

template <class T>
concept Record = requires(T &r) { T::Fields(r, [](auto &) {}); };

template <class T>
struct IsByteArray : std::false_type {};
template <class U, std::size_t N>
struct IsByteArray<std::array<U, N>> : std::bool_constant<sizeof(U) == 1> {};

// Visits every field of a record (nested records are walked in place).
template <class Self, class V>
constexpr void Walk(Self &r, V &&visit) {
    std::remove_const_t<Self>::Fields(r, [&](auto &field) {
        using F = std::remove_const_t<std::remove_reference_t<decltype(field)>>;
        if constexpr (Record<F>) Walk(field, visit);
        else visit(field);
    });
}

template <class F>
constexpr std::size_t FieldWidth() {
    if constexpr (IsByteArray<F>::value) return std::tuple_size_v<F>;
    else {
        static_assert(duv::LeInt<F>, "fields are integers or byte arrays");
        return sizeof(F);
    }
}

// The sum of the field widths, for the static_asserts beside each record.
template <Record R>
constexpr std::size_t FieldBytes() {
    R r{};
    std::size_t n = 0;
    Walk(r, [&](auto &f) { n += FieldWidth<std::remove_cvref_t<decltype(f)>>(); });
    return n;
}

template <Record R>
bool ReadRecord(R &rec, const std::uint8_t *buf, std::size_t len) {
    if (buf == nullptr || len < R::Size) return false;
    duv::TByteReader in(buf, R::Size);
    R r{};
    Walk(r, [&](auto &f) {
        using F = std::remove_cvref_t<decltype(f)>;
        if constexpr (IsByteArray<F>::value) in.Bytes(f.data(), f.size());
        else f = in.Get<F>();
    });
    if (!in.Ok()) return false;
    rec = r;
    return true;
}

template <Record R>
bool WriteRecord(const R &rec, std::uint8_t *buf, std::size_t len) {
    if (buf == nullptr || len < R::Size) return false;
    duv::TByteWriter out(buf, R::Size);
    Walk(rec, [&](const auto &f) {
        using F = std::remove_cvref_t<decltype(f)>;
        if constexpr (IsByteArray<F>::value) out.Bytes(f.data(), f.size());
        else out.Put<F>(f);
    });
    return out.Ok();
}

} // namespace duvrec

// The members every record has.
#define DUV_RECORD_IO                                                                           \
    bool Read(const std::uint8_t *buf, std::size_t len) { return duvrec::ReadRecord(*this, buf, len); } \
    bool Read(std::span<const std::uint8_t> b) { return Read(b.data(), b.size()); }              \
    bool Write(std::uint8_t *buf, std::size_t len) const {                                       \
        return duvrec::WriteRecord(*this, buf, len);                                            \
    }                                                                                           \
    bool Write(std::span<std::uint8_t> b) const { return Write(b.data(), b.size()); }

#define DUV_CHECK_RECORD(T, n)                                                                  \
    static_assert(T::Size == (n) && duvrec::FieldBytes<T>() == T::Size, #T " size")

// A text field up to its first NUL (the whole field when it has none).
template <std::size_t N>
std::string FieldText(const std::array<char, N> &f) {
    std::size_t n = 0;
    while (n < N && f[n] != '\0') ++n;
    return std::string(f.data(), n);
}
// Stores text in a field, cut to the field and NUL-padded.
template <std::size_t N>
void SetFieldText(std::array<char, N> &f, std::string_view text) {
    f.fill('\0');
    for (std::size_t i = 0; i < N && i < text.size(); ++i) f[i] = text[i];
}

// ===========================================================================
// ZIP

inline constexpr std::uint32_t LOCAL_FILE_HEADER_SIGNATURE = 0x04034B50;   // "PK\3\4"
inline constexpr std::uint32_t CENTRAL_FILE_HEADER_SIGNATURE = 0x02014B50; // "PK\1\2"
inline constexpr std::uint32_t END_OF_CENTRAL_SIGNATURE = 0x06054B50;      // "PK\5\6"
inline constexpr std::uint32_t SPAN_MARKER_SIGNATURE = 0x08074B50;         // "PK\7\8"

// General-purpose flag bits the engine uses.
inline constexpr std::uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
inline constexpr std::uint16_t ZIP_FLAG_LEVEL_MASK = 0x0006;   // 6 superfast, 4 fast, 2 max, 0 normal
inline constexpr std::uint16_t ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;
inline constexpr std::uint16_t ZIP_FLAG_HEADER64 = 0x0040;     // read into TLocal64 / TCentral64
inline constexpr std::uint16_t ZIP_FLAG_UTF8 = 0x0800;

// Local file header; the name, the extra field and the data follow.
struct TLocal {
    static constexpr std::size_t Size = 30;
    std::uint32_t Signature = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t BitFlag = 0;
    std::uint16_t Method = 0;
    std::uint32_t FileDate = 0;        // DOS date-time (time low, date high)
    std::uint32_t CRC32 = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint16_t FilenameLen = 0;
    std::uint16_t ExtraLen = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Signature), v(r.VersionNeeded), v(r.BitFlag), v(r.Method), v(r.FileDate), v(r.CRC32),
            v(r.PackedSize), v(r.UnpackedSize), v(r.FilenameLen), v(r.ExtraLen);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TLocal, 30);

// A local header with flag bit 6, kept apart from TLocal and read the same way.
struct TLocal64 : TLocal {};
DUV_CHECK_RECORD(TLocal64, 30);

// Central directory record; the name, the extra field and the comment follow.
struct TCentral {
    static constexpr std::size_t Size = 46;
    std::uint32_t Signature = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t BitFlag = 0;
    std::uint16_t Method = 0;
    std::uint32_t FileDate = 0;        // DOS date-time
    std::uint32_t CRC32 = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint16_t FilenameLen = 0;
    std::uint16_t ExtraLen = 0;
    std::uint16_t CommentLen = 0;
    std::uint16_t DiskStart = 0;       // 0-based
    std::uint16_t InternalAttr = 0;
    std::uint32_t ExternalAttr = 0;    // low byte: DOS attributes
    std::uint32_t LocalOffset = 0;     // of the local header in its disk
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Signature), v(r.VersionMadeBy), v(r.VersionNeeded), v(r.BitFlag), v(r.Method),
            v(r.FileDate), v(r.CRC32), v(r.PackedSize), v(r.UnpackedSize), v(r.FilenameLen),
            v(r.ExtraLen), v(r.CommentLen), v(r.DiskStart), v(r.InternalAttr), v(r.ExternalAttr),
            v(r.LocalOffset);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TCentral, 46);

struct TCentral64 : TCentral {};
DUV_CHECK_RECORD(TCentral64, 46);

// End of central directory; the archive comment follows.
struct TEnd {
    static constexpr std::size_t Size = 22;
    std::uint32_t Signature = 0;
    std::uint16_t DiskNumber = 0;      // this disk, 0-based
    std::uint16_t CentralDisk = 0;     // where the central directory starts
    std::uint16_t EntriesThisDisk = 0;
    std::uint16_t EntriesTotal = 0;
    std::uint32_t CentralSize = 0;
    std::uint32_t CentralOffset = 0;
    std::uint16_t CommentLen = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Signature), v(r.DiskNumber), v(r.CentralDisk), v(r.EntriesThisDisk),
            v(r.EntriesTotal), v(r.CentralSize), v(r.CentralOffset), v(r.CommentLen);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TEnd, 22);

// ===========================================================================
// LHA / LZH

// The first 22 bytes common to header levels 0, 1 and 2.
struct TLZH {
    static constexpr std::size_t Size = 22;
    std::uint8_t HeadSize = 0;         // levels 0/1: size less 2; level 2: low byte of total; 0 ends
    std::uint8_t HeadSizeHigh = 0;     // level 2: high byte of the total size (not read)
    std::array<char, 5> Method{};      // "-lh5-", "-lhd-"
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t TimeStamp = 0;       // DOS date-time, or Unix time (level 2, OS 'M')
    std::uint8_t Attr = 0;             // levels 0/1: DOS attributes
    std::uint8_t Level = 0;
    std::uint8_t NameLen = 0;          // levels 0/1; level 2: first byte of the CRC-16
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.HeadSize), v(r.HeadSizeHigh), v(r.Method), v(r.PackedSize), v(r.UnpackedSize),
            v(r.TimeStamp), v(r.Attr), v(r.Level), v(r.NameLen);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TLZH, 22);

// Start of an extended header: its size (counting the size field) and type.
// The data follows; its last two bytes are the size of the next one.
struct TLzhExtended {
    static constexpr std::size_t Size = 3;
    static constexpr std::uint8_t TYPE_DIRECTORY = 2;
    std::uint16_t ExtSize = 0;
    std::uint8_t Type = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.ExtSize), v(r.Type);
    }
    DUV_RECORD_IO
    // The size of the next extended header, from the last two bytes of a whole
    // extended header; false when it is shorter than its fixed part and the size.
    static bool NextSize(std::span<const std::uint8_t> whole, std::uint16_t &next) {
        return whole.size() >= Size + 2 && duv::GetLE(whole, whole.size() - 2, next);
    }
};
DUV_CHECK_RECORD(TLzhExtended, 3);

// ===========================================================================
// ARJ

inline constexpr std::uint16_t ARJ_HEADER_ID = 0xEA60;
inline constexpr std::uint8_t ARJ_FLAG_GARBLED = 0x01;
inline constexpr std::uint8_t ARJ_FLAG_VOLUME = 0x04;      // main: multi-volume; file: continues
inline constexpr std::uint8_t ARJ_FLAG_EXTFILE = 0x08;     // continued from the previous volume
inline constexpr std::uint8_t ARJ_FILETYPE_DIR = 3;

// The header frame and the fixed part of the basic header, offsets from the ID.
// The name (NUL-terminated) starts at 4 + FirstHdrSize, then the comment.
struct TArjHeader {
    static constexpr std::size_t Size = 32;
    std::uint16_t HeaderId = 0;        // ARJ_HEADER_ID
    std::uint16_t BasicHdrSize = 0;    // 0 ends the archive
    std::uint8_t FirstHdrSize = 0;
    std::uint8_t ArjVersion = 0;
    std::uint8_t MinVersion = 0;
    std::uint8_t HostOS = 0;           // not read
    std::uint8_t Flags = 0;
    std::uint8_t Method = 0;           // 0 stored, 1-4 compressed
    std::uint8_t FileType = 0;
    std::uint8_t Reserved = 0;         // not read
    std::uint32_t FileDate = 0;        // DOS date-time
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t CRC32 = 0;
    std::uint16_t EntryPos = 0;        // not read
    std::uint16_t FileMode = 0;        // DOS attributes
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.HeaderId), v(r.BasicHdrSize), v(r.FirstHdrSize), v(r.ArjVersion), v(r.MinVersion),
            v(r.HostOS), v(r.Flags), v(r.Method), v(r.FileType), v(r.Reserved), v(r.FileDate),
            v(r.PackedSize), v(r.UnpackedSize), v(r.CRC32), v(r.EntryPos), v(r.FileMode);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TArjHeader, 32);

// ===========================================================================
// RAR

inline constexpr std::array<std::uint8_t, 7> RAR_MARKER = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
inline constexpr std::uint8_t RAR_MAIN_HEAD = 0x73;
inline constexpr std::uint8_t RAR_FILE_HEAD = 0x74;
inline constexpr std::uint16_t RAR_FLAG_SPLIT_BEFORE = 0x0001;
inline constexpr std::uint16_t RAR_FLAG_SPLIT_AFTER = 0x0002;
inline constexpr std::uint16_t RAR_FLAG_4000 = 0x4000;
inline constexpr std::uint16_t RAR_FLAG_LONG_BLOCK = 0x8000;   // set in every accepted header
inline constexpr std::uint8_t RAR_HOST_UNIX = 3;

// Main header after the marker block.
struct TRAR1 {
    static constexpr std::size_t Size = 13;
    std::uint16_t HeadCRC = 0;
    std::uint8_t HeadType = 0;
    std::uint16_t Flags = 0;
    std::uint16_t HeadSize = 0;        // above 13: the rest is skipped
    std::array<std::uint8_t, 6> Reserved{};
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.HeadCRC), v(r.HeadType), v(r.Flags), v(r.HeadSize), v(r.Reserved);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TRAR1, 13);

// File header; the name follows.
struct TRAR {
    static constexpr std::size_t Size = 32;
    std::uint16_t HeadCRC = 0;
    std::uint8_t HeadType = 0;         // RAR_FILE_HEAD
    std::uint16_t Flags = 0;
    std::uint16_t HeadSize = 0;        // 32 + name + optional fields; 0 ends the walk
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint8_t HostOS = 0;
    std::uint32_t FileCRC = 0;
    std::uint32_t FileDate = 0;        // DOS date-time
    std::uint8_t UnpVer = 0;
    std::uint8_t Method = 0;           // '0' stored, '1'-'5'
    std::uint16_t NameLen = 0;         // the engine uses the low byte
    std::uint32_t FileAttr = 0;        // bit 4: directory
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.HeadCRC), v(r.HeadType), v(r.Flags), v(r.HeadSize), v(r.PackedSize), v(r.UnpackedSize),
            v(r.HostOS), v(r.FileCRC), v(r.FileDate), v(r.UnpVer), v(r.Method), v(r.NameLen),
            v(r.FileAttr);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TRAR, 32);

// ===========================================================================
// ACE

inline constexpr std::string_view ACE_SIGNATURE = "**ACE**";
inline constexpr std::uint8_t ACE_MAIN_BLOCK = 0;
inline constexpr std::uint8_t ACE_FILE_BLOCK = 1;
inline constexpr std::uint16_t ACE_FLAG_COMMENT = 0x0002;
inline constexpr std::uint16_t ACE_FLAG_SPLIT_BEFORE = 0x1000;
inline constexpr std::uint16_t ACE_FLAG_SPLIT_AFTER = 0x2000;
inline constexpr std::uint16_t ACE_FLAG_PASSWORD = 0x4000;

// The 7 bytes that begin every block.
struct TAceBlockHeader {
    static constexpr std::size_t Size = 7;
    std::uint16_t HeadCRC = 0;
    std::uint16_t HeadSize = 0;
    std::uint8_t HeadType = 0;         // ACE_MAIN_BLOCK, ACE_FILE_BLOCK
    std::uint16_t HeadFlags = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.HeadCRC), v(r.HeadSize), v(r.HeadType), v(r.HeadFlags);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TAceBlockHeader, 7);

// Main header up to the advertisement length; the advertisement and, with
// ACE_FLAG_COMMENT, a 16-bit comment size and the comment follow.
struct TAceMainHeader {
    static constexpr std::size_t Size = 31;
    TAceBlockHeader Block;
    std::array<char, 7> Signature{};   // ACE_SIGNATURE
    std::array<std::uint8_t, 16> Unread{};
    std::uint8_t AdvLen = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Block), v(r.Signature), v(r.Unread), v(r.AdvLen);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TAceMainHeader, 31);

// File header; the name, the optional comment and the packed data follow.
struct TAceFileHeader {
    static constexpr std::size_t Size = 35;
    TAceBlockHeader Block;
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t FileDate = 0;        // DOS date-time
    std::uint32_t Attr = 0;            // bit 4: directory
    std::uint32_t CRC32 = 0;
    std::uint8_t Unread1 = 0;
    std::uint8_t Method = 0;           // 0 fastest .. 4 best, 5 LZW
    std::uint32_t Unread2 = 0;
    std::uint16_t NameLen = 0;         // the engine uses the low byte
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Block), v(r.PackedSize), v(r.UnpackedSize), v(r.FileDate), v(r.Attr), v(r.CRC32),
            v(r.Unread1), v(r.Method), v(r.Unread2), v(r.NameLen);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TAceFileHeader, 35);

// ===========================================================================
// ZOO

inline constexpr std::array<std::uint8_t, 2> ZOO_TEXT_START = {'Z', 'O'};

// Archive header (the 58 bytes the engine reads).
struct TZooDir {
    static constexpr std::size_t Size = 58;
    std::array<char, 20> Text{};
    std::uint32_t Tag = 0;             // not read
    std::int32_t FirstEntry = 0;       // offset of the first directory entry
    std::int32_t MinusFirst = 0;       // -FirstEntry in a valid header
    std::array<std::uint8_t, 3> Unread1{};
    std::uint32_t CommentPos = 0;
    std::uint16_t CommentLen = 0;
    std::array<std::uint8_t, 17> Unread2{};
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Text), v(r.Tag), v(r.FirstEntry), v(r.MinusFirst), v(r.Unread1), v(r.CommentPos),
            v(r.CommentLen), v(r.Unread2);
    }
    DUV_RECORD_IO
    // A valid header's first-entry offset and its negation sum to 0.
    bool OffsetsAgree() const {
        return static_cast<std::int64_t>(FirstEntry) + MinusFirst == 0;
    }
};
DUV_CHECK_RECORD(TZooDir, 58);

// Directory entry, fixed part; the directory name (with '/') follows.
struct TZooDirEntry {
    static constexpr std::size_t Size = 58;
    std::array<std::uint8_t, 5> Unread1{};
    std::uint8_t Method = 0;           // 0 stored, 1 LZW, 2 LZH
    std::int32_t Next = 0;             // next entry; 0 or less ends the archive
    std::int32_t Offset = 0;           // packed data
    std::uint16_t Date = 0;            // DOS
    std::uint16_t Time = 0;            // DOS
    std::uint16_t CRC16 = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t PackedSize = 0;
    std::uint8_t MajorVer = 0;
    std::uint8_t MinorVer = 0;
    std::uint16_t Unread2 = 0;
    std::uint32_t CommentPos = 0;
    std::uint16_t CommentLen = 0;
    std::array<char, 13> FName{};      // short name, NUL-terminated
    std::array<std::uint8_t, 6> Unread3{};
    std::uint8_t DirLen = 0;           // including its NUL
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Unread1), v(r.Method), v(r.Next), v(r.Offset), v(r.Date), v(r.Time), v(r.CRC16),
            v(r.UnpackedSize), v(r.PackedSize), v(r.MajorVer), v(r.MinorVer), v(r.Unread2),
            v(r.CommentPos), v(r.CommentLen), v(r.FName), v(r.Unread3), v(r.DirLen);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TZooDirEntry, 58);

// ===========================================================================
// ARC and PAK

inline constexpr std::uint8_t PAK_MARKER = 0x1A;
inline constexpr std::uint8_t ARC_METHOD_END = 0;
inline constexpr std::uint8_t ARC_METHOD_DIRECTORY = 0x1E;
inline constexpr std::uint8_t ARC_METHOD_END_OF_DIR = 0x1F;

// Entry header; the packed data follows.
struct TPAK {
    static constexpr std::size_t Size = 29;
    std::uint8_t Marker = 0;           // PAK_MARKER
    std::uint8_t Method = 0;
    std::array<char, 13> Name{};
    std::uint32_t PackedSize = 0;
    std::uint16_t Date = 0;
    std::uint16_t Time = 0;
    std::uint16_t CRC16 = 0;
    std::uint32_t UnpackedSize = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Marker), v(r.Method), v(r.Name), v(r.PackedSize), v(r.Date), v(r.Time), v(r.CRC16),
            v(r.UnpackedSize);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TPAK, 29);

// ===========================================================================
// HA: "HA", a 16-bit entry count, then the entries from offset 4.

inline constexpr std::array<std::uint8_t, 2> HA_SIGNATURE = {'H', 'A'};
inline constexpr std::size_t HA_FIRST_ENTRY = 4;

// Entry header; the path and the name (NUL-terminated each), the machine
// information (a length byte and its bytes) and the packed data follow. The
// listing reads 18 bytes from one byte before the entry and decodes from +1.
struct THA {
    static constexpr std::size_t Size = 17;
    std::uint8_t VerMethod = 0;        // version high nibble, method low (14 dir, 15 special)
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t CRC32 = 0;
    std::uint32_t Time = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.VerMethod), v(r.PackedSize), v(r.UnpackedSize), v(r.CRC32), v(r.Time);
    }
    DUV_RECORD_IO
    std::uint8_t Method() const { return VerMethod & 0x0F; }
    std::uint8_t Version() const { return VerMethod >> 4; }
};
DUV_CHECK_RECORD(THA, 17);

// ===========================================================================
// TAR (POSIX ustar)

inline constexpr std::size_t TAR_BLOCK_SIZE = 512;
inline constexpr std::string_view TAR_USTAR_MAGIC = "ustar";

struct TTarHeader {
    static constexpr std::size_t Size = 512;
    static constexpr std::size_t ChkSumOffset = 148;
    std::array<char, 100> Name{};      // '/' separators; empty ends the archive
    std::array<char, 8> Mode{};        // octal text, as the numeric fields below
    std::array<char, 8> Uid{};
    std::array<char, 8> Gid{};
    std::array<char, 12> FileSize{};
    std::array<char, 12> MTime{};      // Unix seconds
    std::array<char, 8> ChkSum{};
    char TypeFlag = 0;                 // NUL/'0' file, '1' link, '2' symlink, '5' directory
    std::array<char, 100> LinkName{};
    std::array<char, 6> Magic{};       // the ustar fields, not read by the engine
    std::array<char, 2> Version{};
    std::array<char, 32> UName{};
    std::array<char, 32> GName{};
    std::array<char, 8> DevMajor{};
    std::array<char, 8> DevMinor{};
    std::array<char, 155> Prefix{};
    std::array<char, 12> Pad{};
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Name), v(r.Mode), v(r.Uid), v(r.Gid), v(r.FileSize), v(r.MTime), v(r.ChkSum),
            v(r.TypeFlag), v(r.LinkName), v(r.Magic), v(r.Version), v(r.UName), v(r.GName),
            v(r.DevMajor), v(r.DevMinor), v(r.Prefix), v(r.Pad);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TTarHeader, 512);

// Sum of the 512 header bytes as unsigned values, the 8 checksum bytes counted as blanks.
std::uint32_t TarHeaderComputeChecksum(std::span<const std::uint8_t, TTarHeader::Size> block);
std::uint32_t TarHeaderComputeChecksum(const TTarHeader &header);
// Whether the checksum field (read as octal text, other characters ignored)
// equals the sum; false for fewer than 512 bytes.
bool TarHeaderChecksumOk(std::span<const std::uint8_t> block);
bool TarHeaderChecksumOk(const TTarHeader &header);

// ===========================================================================
// GZIP (RFC 1952) and the formats sharing its magic slot

inline constexpr std::uint16_t GZIP_MAGIC = 0x8B1F;        // 1F 8B as a little-endian word
inline constexpr std::uint16_t COMPRESS_MAGIC = 0x9D1F;
inline constexpr std::uint16_t PACK_MAGIC = 0x1E1F;
inline constexpr std::uint16_t OLD_PACK_MAGIC = 0x9E1F;
inline constexpr std::uint16_t SCO_COMPRESS_MAGIC = 0xA01F;
inline constexpr std::uint8_t GZIP_FLAG_EXTRA = 0x04;
inline constexpr std::uint8_t GZIP_FLAG_NAME = 0x08;
inline constexpr std::uint8_t GZIP_FLAG_ENCRYPTED = 0x20;
// Four bytes at 8 before the end of a file that ends with an appended name record.
inline constexpr std::array<std::uint8_t, 4> GZIP_NAME_RECORD_MARK = {0x1F, 0x8B, 0x00, 0x00};

struct TGZipHeader {
    static constexpr std::size_t Size = 10;
    std::uint16_t Magic = 0;
    std::uint8_t Method = 0;           // 8 deflate, 0 stored
    std::uint8_t Flags = 0;
    std::uint32_t MTime = 0;           // Unix seconds
    std::uint8_t ExtraFlags = 0;
    std::uint8_t OS = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Magic), v(r.Method), v(r.Flags), v(r.MTime), v(r.ExtraFlags), v(r.OS);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TGZipHeader, 10);

struct TGZipTrailer {
    static constexpr std::size_t Size = 8;
    std::uint32_t CRC32 = 0;
    std::uint32_t ISize = 0;           // uncompressed size modulo 2^32
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.CRC32), v(r.ISize);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TGZipTrailer, 8);

// ===========================================================================
// BH

inline constexpr std::uint32_t BH_SIGNATURE = 0x07054842;   // "BH\5\7"

// Entry header; the name, the comment and the packed data follow.
struct TBhHeader {
    static constexpr std::size_t Size = 37;
    std::uint32_t Signature = 0;
    std::uint16_t HeadSize = 0;        // 37 + name + comment; 0 ends the archive
    std::uint8_t FixedSize = 0;        // 37
    std::uint8_t VerMade = 0;
    std::uint8_t VerNeed = 0;
    std::uint8_t Flags = 0;            // bit 0 encrypted; bits 1-2 level as in ZIP
    std::uint8_t Method = 0;           // 0 stored, 1 fused, 2 and 8 deflate
    std::uint32_t FileDate = 0;        // DOS date-time
    std::uint32_t PackedSize = 0;      // with the 12-byte encryption header
    std::uint32_t UnpackedSize = 0;
    std::uint32_t CRC32 = 0;
    std::uint16_t Attr = 0;            // bit 4: directory
    std::uint32_t Unused = 0;
    std::uint16_t NameLen = 0;         // the listing reads the low byte
    std::uint16_t CommentLen = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Signature), v(r.HeadSize), v(r.FixedSize), v(r.VerMade), v(r.VerNeed), v(r.Flags),
            v(r.Method), v(r.FileDate), v(r.PackedSize), v(r.UnpackedSize), v(r.CRC32), v(r.Attr),
            v(r.Unused), v(r.NameLen), v(r.CommentLen);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TBhHeader, 37);

// ===========================================================================
// Cabinet

inline constexpr std::uint32_t CAB_SIGNATURE = 0x4643534D;   // "MSCF"
inline constexpr std::uint16_t CAB_FLAG_PREV_CABINET = 0x0001;
inline constexpr std::uint16_t CAB_FLAG_NEXT_CABINET = 0x0002;
inline constexpr std::uint16_t CAB_FLAG_RESERVE_PRESENT = 0x0004;

struct CFHEADER {
    static constexpr std::size_t Size = 36;
    std::uint32_t Signature = 0;
    std::uint32_t Reserved1 = 0;
    std::uint32_t CbCabinet = 0;       // cabinet size
    std::uint32_t Reserved2 = 0;
    std::uint32_t CoffFiles = 0;       // first CFFILE
    std::uint32_t Reserved3 = 0;
    std::uint8_t VersionMinor = 0;
    std::uint8_t VersionMajor = 0;
    std::uint16_t CFolders = 0;
    std::uint16_t CFiles = 0;
    std::uint16_t Flags = 0;
    std::uint16_t SetID = 0;
    std::uint16_t ICabinet = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Signature), v(r.Reserved1), v(r.CbCabinet), v(r.Reserved2), v(r.CoffFiles),
            v(r.Reserved3), v(r.VersionMinor), v(r.VersionMajor), v(r.CFolders), v(r.CFiles),
            v(r.Flags), v(r.SetID), v(r.ICabinet);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(CFHEADER, 36);

struct CFFOLDER {
    static constexpr std::size_t Size = 8;
    std::uint32_t CoffCabStart = 0;    // first data block
    std::uint16_t CCFData = 0;         // data block count
    std::uint16_t TypeCompress = 0;    // low four bits: 0 none, 1 MSZIP, 2 Quantum, 3 LZX
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.CoffCabStart), v(r.CCFData), v(r.TypeCompress);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(CFFOLDER, 8);

// File entry; the NUL-terminated name follows.
struct CFFILE {
    static constexpr std::size_t Size = 16;
    std::uint32_t CbFile = 0;
    std::uint32_t UoffFolderStart = 0;
    std::uint16_t IFolder = 0;
    std::uint16_t Date = 0;
    std::uint16_t Time = 0;
    std::uint16_t Attribs = 0;         // bit 4: directory
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.CbFile), v(r.UoffFolderStart), v(r.IFolder), v(r.Date), v(r.Time), v(r.Attribs);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(CFFILE, 16);

// ===========================================================================
// MSGZ

struct TMSGZMain {
    static constexpr std::size_t Size = 255;
    std::array<std::uint8_t, 41> Unread1{};
    std::uint32_t DirTableOffset = 0;
    std::array<std::uint8_t, 210> Unread2{};
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Unread1), v(r.DirTableOffset), v(r.Unread2);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TMSGZMain, 255);

// Entry record; the name follows, the record is RecLen bytes long in all.
struct TMSGZ {
    static constexpr std::size_t Size = 29;
    std::uint16_t DirIndex = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t Offset = 0;
    std::uint32_t DateTime = 0;        // date first: swap the words before converting
    std::uint32_t Attr = 0;
    std::uint16_t RecLen = 0;
    std::array<std::uint8_t, 4> Unread{};
    std::uint8_t NameLen = 0;
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.DirIndex), v(r.UnpackedSize), v(r.PackedSize), v(r.Offset), v(r.DateTime), v(r.Attr),
            v(r.RecLen), v(r.Unread), v(r.NameLen);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TMSGZ, 29);

// Directory table record; (RecLen - 6) bytes of directory name follow; RecLen 0 ends.
struct TMSGZ_DIR {
    static constexpr std::size_t Size = 6;
    std::uint16_t Unread1 = 0;
    std::uint8_t RecLen = 0;
    std::array<std::uint8_t, 3> Unread2{};
    template <class S, class V>
    static constexpr void Fields(S &r, V &&v) {
        v(r.Unread1), v(r.RecLen), v(r.Unread2);
    }
    DUV_RECORD_IO
};
DUV_CHECK_RECORD(TMSGZ_DIR, 6);

// ===========================================================================
// UUE: "begin", a blank, the octal mode, a blank and the name, at the start of
// the file or after a line feed.

inline constexpr std::string_view UUE_BEGIN = "begin";

// ===========================================================================
// TOl and TOlMain belong to the unit but no reader uses them and their layout
// is not recorded anywhere; they keep the bytes they are given so that code
// carrying them around loses nothing.
struct TOlMain {
    std::vector<std::uint8_t> Raw;
    bool Read(const std::uint8_t *buf, std::size_t len) {
        if (buf == nullptr && len != 0) return false;
        Raw.assign(buf, buf + len);
        return true;
    }
    bool Write(std::uint8_t *buf, std::size_t len) const {
        if (len < Raw.size() || (buf == nullptr && !Raw.empty())) return false;
        for (std::size_t i = 0; i < Raw.size(); ++i) buf[i] = Raw[i];
        return true;
    }
};
struct TOl : TOlMain {};

#undef DUV_RECORD_IO
#undef DUV_CHECK_RECORD

// A streamed ZIP entry (flag bit 3, sizes 0 in its local header) is followed
// by a descriptor "PK\7\8", CRC, packed and unpacked size: the first such
// signature in [data, end) whose packed size is its distance from the data.
// Reads through `readAt` (exactly n bytes at an absolute offset); fills the
// values and answers the offset after the descriptor, or 0 when none is found.
using TReadAt = std::function<bool(std::uint64_t offset, void *buf, std::uint32_t n)>;
std::uint64_t ZipFindDataDescriptor(const TReadAt &readAt, std::uint64_t data, std::uint64_t end,
                                    std::uint32_t &crc, std::uint32_t &packed,
                                    std::uint32_t &unpacked);
