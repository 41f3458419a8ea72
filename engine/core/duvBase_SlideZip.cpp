// SlideZipOffset: the offset fix-up of a ZIP archive that got bytes put in
// front of it (a self-extractor stub).
#include "engine/core/duvBase.h"
#include "engine/core/duvBytes.h"
#include "engine/core/duvFileIO.h"

#include <vector>

namespace {

constexpr std::uint32_t kEndSig = 0x06054B50, kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSize = 22, kCentralSize = 46;
// The end record and the longest archive comment.
constexpr std::int64_t kEndSearch = kEndSize + 65535;

bool ReadAt(THandle h, std::int64_t pos, void *buf, std::uint32_t n) {
    return duvSetFilePointer(h, pos, win32::FILE_BEGIN) && duvReadFile(h, buf, n) == n;
}

bool WriteAt(THandle h, std::int64_t pos, const void *buf, std::uint32_t n) {
    return duvSetFilePointer(h, pos, win32::FILE_BEGIN) && duvWriteFile(h, buf, n) == n;
}

// Adds delta to the 32-bit field at off; false when the sum does not fit.
bool Slide32(std::uint8_t *rec, std::size_t off, std::uint32_t delta) {
    const std::uint64_t moved = std::uint64_t(duv::LoadLE<std::uint32_t>(rec + off)) + delta;
    if (moved >= 0xFFFFFFFFu) return false;   // 0xFFFFFFFF means "in the ZIP64 record"
    duv::StoreLE<std::uint32_t>(rec + off, static_cast<std::uint32_t>(moved));
    return true;
}

} // namespace

bool TZipCommon::SlideZipOffset(THandle file, std::uint32_t stubSize) {
    const std::int64_t size = win32::GetFileSize(file);
    if (size < kEndSize) return false;
    // The search covers the longest comment: a shorter window misses the end
    // record of an archive with a long comment.
    const std::int64_t from = size > kEndSearch ? size - kEndSearch : 0;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - from));
    if (!ReadAt(file, from, tail.data(), static_cast<std::uint32_t>(tail.size()))) return false;
    std::int64_t endPos = -1;
    for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;)
        if (duv::LoadLE<std::uint32_t>(&tail[i]) == kEndSig) {
            endPos = from + static_cast<std::int64_t>(i);
            break;
        }
    if (endPos < 0) return false;

    std::uint8_t end[kEndSize];
    std::memcpy(end, &tail[static_cast<std::size_t>(endPos - from)], kEndSize);
    if (!Slide32(end, 16, stubSize)) return false;
    const std::int64_t dirPos = duv::LoadLE<std::uint32_t>(end + 16);

    // The walk must end exactly at the end record: anything else between them
    // (a ZIP64 record, a damaged directory) would be left with wrong offsets.
    std::int64_t pos = dirPos;
    for (;;) {
        std::uint8_t rec[kCentralSize];
        if (pos + kCentralSize > endPos || !ReadAt(file, pos, rec, kCentralSize)) {
            if (pos != endPos) return false;
            break;
        }
        if (duv::LoadLE<std::uint32_t>(rec) != kCentralSig) {
            if (pos != endPos) return false;
            break;
        }
        if (!Slide32(rec, 42, stubSize) || !WriteAt(file, pos, rec, kCentralSize)) return false;
        pos += kCentralSize + duv::LoadLE<std::uint16_t>(rec + 28) +
               duv::LoadLE<std::uint16_t>(rec + 30) + duv::LoadLE<std::uint16_t>(rec + 32);
    }
    return WriteAt(file, endPos, end, kEndSize);
}
