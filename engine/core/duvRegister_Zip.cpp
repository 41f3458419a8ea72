// The ZIP end record and central directory for TRegisterVovOR: where the walk
// of a ZIP archive starts and which of its structures are usable.
//
// The end record is searched in at most ZipCmntBufSize + 23 bytes at the end
// of the file. A ZIP64 archive keeps 0xFFFFFFFF in the end record and the
// real central directory offset in its ZIP64 end record, which the locator in
// front of the end record names; both are followed so such archives are found.
// Offsets read from the file are only ever used to read fixed-size records,
// and every read is checked.
#include <algorithm>
#include <vector>

#include "engine/core/duvBytes.h"
#include "engine/core/duvRegister.h"

namespace {

constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;   // "PK\6\7"
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064B50;       // "PK\6\6"
constexpr std::uint32_t kLocalScanBlocks = 4;
constexpr std::uint32_t kBlockSize = 32768;

// The central directory offset of the ZIP64 end record named by the locator
// that sits right before the end record at endPos; false when there is none.
bool Zip64CentralOffset(THandle h, std::int64_t endPos, std::uint64_t &offset) {
    if (endPos < 20) return false;
    std::uint8_t loc[20];
    if (duvReadAt(h, endPos - 20, loc, sizeof loc) != sizeof loc) return false;
    duv::TByteReader l(loc, sizeof loc);
    if (l.U32() != ZIP64_LOCATOR_SIGNATURE) return false;
    l.Skip(4);   // disk holding the ZIP64 end record
    const std::uint64_t recordPos = l.U64();
    if (recordPos > static_cast<std::uint64_t>(endPos)) return false;
    std::uint8_t rec[56];
    if (duvReadAt(h, static_cast<std::int64_t>(recordPos), rec, sizeof rec) != sizeof rec)
        return false;
    duv::TByteReader r(rec, sizeof rec);
    if (r.U32() != ZIP64_END_SIGNATURE) return false;
    r.Seek(48);
    offset = r.U64();
    return r.Ok();
}

// The local header offset of a central record: the record's own field, or for
// 0xFFFFFFFF the one in its ZIP64 extra field (tag 1, after the sizes that are
// 0xFFFFFFFF in the record).
std::uint64_t LocalHeaderOffset(THandle h, std::int64_t centralPos, const TCentral &c) {
    if (c.LocalOffset != 0xFFFFFFFFu) return c.LocalOffset;
    std::vector<std::uint8_t> extra(c.ExtraLen);
    const std::int64_t at = centralPos + TCentral::Size + c.FilenameLen;
    extra.resize(duvReadAt(h, at, extra.data(), static_cast<std::uint32_t>(extra.size())));
    duv::TByteReader x(extra);
    while (x.Remaining() >= 4) {
        const std::uint16_t tag = x.U16(), len = x.U16();
        const auto data = x.Take(len);
        if (!x.Ok()) break;
        if (tag != 0x0001) continue;
        duv::TByteReader z(data);
        if (c.UnpackedSize == 0xFFFFFFFFu) z.Skip(8);
        if (c.PackedSize == 0xFFFFFFFFu) z.Skip(8);
        const std::uint64_t off = z.U64();
        if (z.Ok()) return off;
        break;
    }
    return c.LocalOffset;
}

} // namespace

std::int64_t TRegisterVovOR::GetCentralDirOffset(THandle h) {
    const std::int64_t size = ArchiveSize;
    std::int64_t n = std::int64_t{zipCmntBufSize_} + 23;
    // An archive of exactly n bytes is read like a shorter one (all but its
    // first byte): otherwise its end record would never be looked for.
    if (size <= n) {
        if (zipCmntBufSize_ == 0)
            n = 23;
        else if (size < 32769)
            n = size - 1;
        else
            n = 32768;
    }
    HeaderStatus = 0;
    if (n >= size || n < 23) return 0;

    // Backwards from the last place a whole record fits; the first byte of the
    // block is never tested.
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(n));
    const std::int64_t tailPos = size - n;
    tail.resize(duvReadAt(h, tailPos, tail.data(), static_cast<std::uint32_t>(n)));
    if (tail.size() < 23) return 0;
    std::int64_t found = -1;
    for (std::size_t i = tail.size() - TEnd::Size; i >= 1; --i) {
        std::uint32_t sig = 0;
        duv::GetLE(std::span<const std::uint8_t>(tail), i, sig);
        if (sig == END_OF_CENTRAL_SIGNATURE) {
            found = static_cast<std::int64_t>(i);
            break;
        }
    }
    if (found < 0) return 0;

    EndRec.Read(tail.data() + found, tail.size() - static_cast<std::size_t>(found));
    const std::int64_t endPos = tailPos + found;
    CommentPos = endPos + TEnd::Size;
    HeaderStatus |= HS_END_FOUND;

    std::int64_t central = EndRec.CentralOffset;
    std::uint64_t central64 = 0;
    if (EndRec.CentralOffset == 0xFFFFFFFFu && Zip64CentralOffset(h, endPos, central64) &&
        central64 < static_cast<std::uint64_t>(size))
        central = static_cast<std::int64_t>(central64);

    std::uint8_t rec[TCentral::Size];
    TCentral c;
    if (duvReadAt(h, central, rec, sizeof rec) == sizeof rec && c.Read(rec, sizeof rec) &&
        c.Signature == CENTRAL_FILE_HEADER_SIGNATURE) {
        HeaderStatus |= HS_CENTRAL_FOUND;
        CentralRec = c;
        const std::uint64_t localPos = LocalHeaderOffset(h, central, c);
        std::uint8_t loc[TLocal::Size];
        const bool got = localPos < static_cast<std::uint64_t>(size) &&
                         duvReadAt(h, static_cast<std::int64_t>(localPos), loc, sizeof loc) ==
                             sizeof loc;
        bool isLocal = false;
        if (c.BitFlag & ZIP_FLAG_HEADER64) {
            Central64Rec.Read(rec, sizeof rec);
            if (got && Local64Rec.Read(loc, sizeof loc))
                isLocal = Local64Rec.Signature == LOCAL_FILE_HEADER_SIGNATURE;
        } else if (got && LocalRec.Read(loc, sizeof loc)) {
            isLocal = LocalRec.Signature == LOCAL_FILE_HEADER_SIGNATURE;
        }
        if (isLocal) HeaderStatus |= HS_LOCAL_FOUND;
        return central;
    }

    // The end record's offset holds no central record (offsets counted from a
    // stub, say): the first local header in the first blocks is used instead.
    // Without one the status keeps saying what was found: the end record only.
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::int64_t>(size, kLocalScanBlocks * kBlockSize + 3)));
    head.resize(duvReadAt(h, 0, head.data(), static_cast<std::uint32_t>(head.size())));
    const std::span<const std::uint8_t> b(head);
    for (std::size_t i = 0; i + 4 <= b.size() && i < kLocalScanBlocks * kBlockSize; ++i) {
        std::uint32_t sig = 0;
        duv::GetLE(b, i, sig);
        if (sig == LOCAL_FILE_HEADER_SIGNATURE) {
            HeaderStatus = HS_LOCAL_FOUND;
            return static_cast<std::int64_t>(i);
        }
    }
    return 0;
}
