// TUnZoo: the walk over the directory chain and the extraction of each
// entry; see duvUnZoo.h.
#include "engine/formats/arc/duvUnZoo.h"
#include "engine/core/duvTimerPause.h"

#include <algorithm>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/arc/duvUnArc.h"
#include "engine/formats/codecs/duvCodecComp.h"
#include "engine/formats/codecs/duvLzd.h"
#include "engine/formats/codecs/duvLzh3.h"

namespace {

// Extracts ZOO entries in two passes: BuildHeadArray follows the chain of directory entries and
// lists the selected ones with their totals, then ProcessHeaders extracts them one by one. Damage
// in the chain is kept in badChain_ and reported only after the listed entries were handled.
// OpenAndExtractFile seeks to the data and sets packedLeft_, which DataRead counts down so that a
// decoder gets nothing beyond its entry. Crc16Val gathers the checksum on the way and is judged at
// the end.
constexpr std::uint32_t kDosArchive = 0x20;

} // namespace

TUnZoo::TUnZoo() = default;

// With 10 packed bytes left and 4096 asked for, 10 are requested, and the call after them returns
// 0 without reading. While packedLeft_ is 0 no data can be read at all, so it must be set before a
// decoder starts.
std::uint32_t TUnZoo::DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                               std::uint8_t size, std::uint32_t count, TDataType type) {
    if (type == dtData) {
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, packedLeft_));
        if (count == 0) return 0;
    }
    const std::uint32_t n = TUnBase::DataRead(f, stream, buf, encrypted, size, count, type);
    // Takes off what arrived, not what was asked for; the min keeps the unsigned count from
    // wrapping below zero.
    if (type == dtData) packedLeft_ -= std::min<std::uint64_t>(n, packedLeft_);
    return n;
}

void TUnZoo::ExtractIT(THandle &archive, THandle &out) {
    list_.clear();
    try {
        if (BuildHeadArray(archive) > 0) ProcessHeaders(archive, out);
        if (badChain_ && !GetCancel()) RaiseErrorStr(ArchiveFile(), "", "", E_BADFILEHEADER);
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    list_.clear();
}

std::int32_t TUnZoo::BuildHeadArray(THandle &archive) {
    TimerPause pause(Timer);
    const TZooReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
    badChain_ = false;
    std::uint64_t pos = 0;
    // badChain_ is still false here, so ExtractIT raises no error for such a file.
    if (!ReadZooArchiveHeader(readAt, ArchiveSize, pos)) return 0;   // nothing, and nothing said
    std::int32_t count = 0;
    while (!GetCancel()) {
        TZooEntry e;
        const TZooReadResult r = ReadZooEntry(readAt, pos, ArchiveSize, e);
        if (r == TZooReadResult::zrEnd) break;
        if (r != TZooReadResult::zrOk) {
            badChain_ = true;
            break;
        }
        // Deleted and unselected entries are left out of the list and the totals, but still reach
        // ZooFollows, since their Next leads to the rest of the chain.
        if (!e.Deleted && CheckWildcard(ArcNameToInside(e.RawName(), TranslateOemChar))) {
            list_.push_back(e);
            MaxFileDate = std::max(MaxFileDate, e.DosDate);
            ArchiveTotal += e.UnpackedSize;
            ++count;
        }
        // The entry is already listed at this point, so a bad link loses only what comes after it.
        // A result of 1 guarantees that Next lies beyond this entry, so pos keeps rising and the
        // loop cannot circle.
        const int follows = ZooFollows(e, ArchiveSize);
        if (follows <= 0) {
            badChain_ = follows < 0;
            break;
        }
        pos = static_cast<std::uint64_t>(e.Next);
    }
    return count;
}

void TUnZoo::ProcessHeaders(THandle &archive, THandle &out) {
    BytesToProcess = ArchiveTotal;
    for (const TZooEntry &e : list_) {
        if (GetCancel()) break;
        OpenAndExtractFile(archive, out, e);
    }
}

// Returns the verdict of DoOnEnd, or false when the entry was skipped or failed. Exceptions are
// caught inside, so one bad entry does not stop the loop in ProcessHeaders.
bool TUnZoo::OpenAndExtractFile(THandle &archive, THandle &out, const TZooEntry &e) {
    bool pass = false;
    InflateRec = TInflateRec{};
    InflateRec.CompressType = e.Method;
    InflateRec.PackedSize = e.PackedSize;
    InflateRec.UnpackedSize = e.UnpackedSize;
    IsEncrypted = false;
    EntryDosDate = e.DosDate;
    packedLeft_ = 0;
    try {
        SetFilename(ArcNameToInside(e.RawName(), TranslateOemChar));
        if (!DoOnBegin(false)) {
            AdjustProgress(InflateRec);
            return false;
        }
        if (WriteToFile() && FileName().empty()) {
            AdjustProgress(InflateRec);
            return false;
        }
        // Tested before the output is opened, so no file is made; it also leaves method 2 as the
        // only one to reach the default case below.
        if (e.Method > 2) {
            RaiseErrorStr(WriteToFile() ? FileName() : StoredName, IntToStr(e.Method), "", E_UNKNMETH);
            --FileCount;
            AdjustProgress(InflateRec);
            Crc16Val = static_cast<std::uint16_t>(e.Crc16 ^ 1u);   // the entry fails, no file is made
            return DoOnEnd(16, e.Crc16);
        }
        // Cleared before the decoding because the CRC is carried on from block to block, and the
        // previous entry's value would spoil it.
        Crc16Val = 0;
        if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
            RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
            AdjustProgress(InflateRec);
            return false;
        }
        if (!duvSetFilePointer(archive, static_cast<std::int64_t>(e.DataOffset), win32::FILE_BEGIN))
            RaiseError(StoredName, "", "", E_FREAD);
        packedLeft_ = e.PackedSize;
        switch (e.Method) {
        case 0: Unstore(archive, out, InflateRec, StoredName, 16); break;
        case 1: {
            TUnBaseCodecIO io(*this, archive, out, 16, false, e.UnpackedSize);
            ZooLzd(io);
            break;
        }
        default: {
            // As a local object it runs lzh_deinitialize even when the decoder raises; being
            // declared before lzh_initialize, it covers a failure there too.
            struct Deinit {
                ~Deinit() { lzh_deinitialize(); }
            } deinit;
            lzh_initialize(16, 13, 4, 0);
            lzh_decode(*this, archive, out, InflateRec);
            break;
        }
        }
        packedLeft_ = 0;
        CloseAndSetDate(out, OutStream, kDosArchive, e.DosDate, FileName());
        pass = DoOnEnd(16, e.Crc16);
    } catch (const E_RAISE &) {
        AbandonOutput(out);
    } catch (const std::bad_alloc &) {
        AbandonOutput(out);
        RaiseErrorStr(StoredName, "", "", E_MEMERR);
    }
    packedLeft_ = 0;
    return pass;
}
