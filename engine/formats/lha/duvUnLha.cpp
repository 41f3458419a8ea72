// TUnLha: the walk over the headers and the extraction of each entry.
//
// The headers come from the one reader (duvLhaHeader). Data reads are
// limited to the entry's packed bytes, so no decoder can read into the next
// header, whatever its bits say.
#include "engine/formats/lha/duvUnLha.h"
#include "engine/core/duvTimerPause.h"

#include <algorithm>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvBytes.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/codecs/duvLzh1.h"
#include "engine/formats/codecs/duvLzh3.h"
#include "platform/win32/Win32CodePage.h"

namespace {

// Given to a file whose stored attribute has none of the bits that are kept.
constexpr std::uint32_t kDosArchive = 0x20;

} // namespace

TUnLha::TUnLha() = default;

// With 100 packed bytes left, a request for 8192 reads 100 and the next one returns 0 without
// touching the archive. Reads of another type pass unlimited. packedLeft_ is above 0 only while an
// entry is being decoded, so OpenAndExtractFile must set it before a decoder runs.
std::uint32_t TUnLha::DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                               std::uint8_t size, std::uint32_t count, TDataType type) {
    if (type == dtData) {
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, packedLeft_));
        if (count == 0) return 0;
    }
    const std::uint32_t n = TUnBase::DataRead(f, stream, buf, encrypted, size, count, type);
    if (type == dtData) packedLeft_ -= std::min<std::uint64_t>(n, packedLeft_);
    return n;
}

// Works in two passes: the whole archive is listed first, so that the total size is known before
// the first entry is written, then the listed entries are extracted. The list is emptied at both
// ends, so nothing from an earlier run is extracted again.
void TUnLha::ExtractIT(THandle &archive, THandle &out) {
    list_.clear();
    try {
        if (BuildHeadArray(archive) > 0) ProcessHeaders(archive, out);
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    list_.clear();
}

std::int32_t TUnLha::BuildHeadArray(THandle &archive) {
    TimerPause pause(Timer);
    const std::uint64_t size = ArchiveSize;
    const TLhaReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
    // A positive StartOffset counts from 1, so 513 means file offset 512; zero or less means the
    // start of the file.
    const std::uint64_t from = StartOffset > 0 ? static_cast<std::uint64_t>(StartOffset - 1) : 0;
    const bool sfx = InArcSet(ArcSet({atLhaExe, atLzhExe}), ArcType());
    std::uint64_t pos = LhaArchiveStart(readAt, from, size, sfx);
    const bool stub = sfx || pos > 0;   // something in front: a stub's archive may end early

    std::int32_t count = 0;
    while (!GetCancel()) {
        TLhaHeader h;
        const TLhaReadResult r = ReadLhaEntry(readAt, pos, size, stub, h);
        if (r == TLhaReadResult::lrEnd) break;
        // Leaves the loop but not the method: entries listed before the damage are still counted
        // and extracted.
        if (r != TLhaReadResult::lrOk) {
            RaiseErrorStr(ArchiveFile(), "", "",
                          r == TLhaReadResult::lrBadHeader ? E_BADFILEHEADER : E_FREAD);
            break;
        }
        // Done before the selection, so that entries passed over by the continue below also move
        // the walk on.
        pos = h.Next;
        const std::string name = LhaNameToInside(h.RawName, TranslateOemChar);
        StoredName = name;
        const bool isDir = h.Method == "-lhd-";
        // A directory needs CreateStoredDirs and must not be a link. Its closing '\' is taken off
        // for the test, so "docs\" is matched as "docs".
        const bool selected =
            isDir ? CreateStoredDirs && !h.IsSymlink &&
                        CheckWildcard(name.ends_with('\\') ? name.substr(0, name.size() - 1) : name)
                  : CheckWildcard(name);
        if (!selected) continue;
        list_.push_back(h);
        MaxFileDate = std::max(MaxFileDate, h.DosDate);
        ArchiveTotal += h.UnpackedSize;
        ++count;
    }
    return count;
}

void TUnLha::ProcessHeaders(THandle &archive, THandle &out) {
    // Must follow BuildHeadArray, which adds up the unpacked sizes of the selected entries.
    BytesToProcess = ArchiveTotal;
    for (const TLhaHeader &h : list_) {
        if (GetCancel()) break;
        OpenAndExtractFile(archive, out, h);
    }
}

// Returns true only if the entry was decoded, or its directory handled, and DoOnEnd accepted the
// result. E_RAISE and a lack of memory end here, so one bad entry does not stop the loop in
// ProcessHeaders. Early exits for a refused, unnamed, unsupported or unopened file call
// AdjustProgress, because their bytes are already in the total.
bool TUnLha::OpenAndExtractFile(THandle &archive, THandle &out, const TLhaHeader &h) {
    bool pass = false;
    const std::string name = LhaNameToInside(h.RawName, TranslateOemChar);
    InflateRec = TInflateRec{};
    InflateRec.CompressType = static_cast<std::uint8_t>(h.Method[3]);
    InflateRec.PackedSize = h.DataSize;
    InflateRec.UnpackedSize = h.UnpackedSize;
    IsEncrypted = false;
    EntryDosDate = h.DosDate;
    packedLeft_ = 0;
    try {
        SetFilename(name);
        const bool directory = h.Method == "-lhd-";
        if (!DoOnBegin(directory)) {
            AdjustProgress(InflateRec);
            return false;
        }
        // Both sums belong to one entry; a value left from the one before would fail this one.
        Crc16Val = 0;
        Crc32Val = CRC_MASK;
        if (WriteToFile() && FileName().empty()) {
            AdjustProgress(InflateRec);   // an unsafe name, reported by SetFilename
            return false;
        }
        if (directory) {
            if (CreateStoredDirs && WriteToFile()) {
                const std::string dir = IncludeTrailingBackslash(FileName());
                if (OutputPathSafe(dir) && !ForceDirectories(dir))
                    RaiseErrorStr(dir, "", "", E_CREATEDIR);
            }
            // A directory has no data, so the CRC is given as its own expected value.
            return DoOnEnd(16, Crc16Val);
        }
        // Must come before the switch, whose default branch takes every remaining method for lh4,
        // lh5 or lh6.
        if (!LhaMethodSupported(h.Method)) {
            RaiseErrorStr(WriteToFile() ? FileName() : StoredName, h.Method, "", E_UNKNMETH);
            --FileCount;
            AdjustProgress(InflateRec);
            Crc16Val = static_cast<std::uint16_t>(h.Crc16 ^ 1u);   // the entry fails
            return DoOnEnd(16, h.Crc16);
        }
        if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
            RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
            AdjustProgress(InflateRec);
            return false;
        }
        // The listing pass or the entry before has left the pointer elsewhere, so each entry seeks
        // its own data. Only then does packedLeft_ open the archive to data reads.
        if (!duvSetFilePointer(archive, static_cast<std::int64_t>(h.DataOffset), win32::FILE_BEGIN))
            RaiseError(StoredName, "", "", E_FREAD);
        packedLeft_ = h.DataSize;
        const TInflateRec rec = InflateRec;
        switch (h.Method[3]) {
        case '0':
            if (Unstore(archive, out, rec, StoredName, 16) != 0 && !GetCancel()) {
                // Fewer bytes than declared: a CRC-16 that still matches must not pass it.
                RaiseErrorStr(WriteToFile() ? FileName() : StoredName,
                              "the data end before the size stored", "", E_CORRUPTINPUT);
                // Flipping the lowest bit makes sure that the sum differs from the stored one:
                // 0x1234 becomes 0x1235.
                Crc16Val = static_cast<std::uint16_t>(h.Crc16 ^ 1u);
                CloseAndSetDate(out, OutStream, kDosArchive, h.DosDate, FileName());
                return DoOnEnd(16, h.Crc16);
            }
            break;
        case '1': LZHUnpack(*this, archive, out, OutStream, rec); break;
        // Only lh4, lh5 and lh6 get here, with dictionaries of 4096, 8192 and 32768 bytes.
        default: {
            const int dicbit = h.Method[3] == '4' ? 12 : h.Method[3] == '5' ? 13 : 15;
            const int pbit = h.Method[3] == '6' ? 5 : 4;
            const int variant = h.Method[3] == '6' ? 5 : 3;
            // The destructor runs on every way out, an exception from lzh_decode included, so the
            // decoder's state does not stay behind for the next entry.
            struct Deinit {
                ~Deinit() { lzh_deinitialize(); }
            } deinit;
            lzh_initialize(16, dicbit, pbit, variant);
            lzh_decode(*this, archive, out, rec);
            break;
        }
        }
        packedLeft_ = 0;
        // A stored attribute of 0x10 has no bit in common with 0x27, gives 0 and is replaced by
        // kDosArchive; 0x21 is kept as it is.
        std::uint32_t attr = h.Attr & 0x27u;
        if (attr == 0) attr = kDosArchive;
        CloseAndSetDate(out, OutStream, attr, h.DosDate, FileName());
        pass = DoOnEnd(16, h.Crc16);
    } catch (const E_RAISE &) {
        // The output is given up before the next entry opens its own.
        AbandonOutput(out);   // reported where it was raised
    } catch (const std::bad_alloc &) {
        AbandonOutput(out);
        RaiseErrorStr(StoredName, "", "", E_MEMERR);
    }
    packedLeft_ = 0;
    return pass;
}
