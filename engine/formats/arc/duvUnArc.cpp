// TUnArc: the walk over the headers (into and out of folders) and the
// extraction of each entry; see duvUnArc.h. Data reads never go past the
// current entry's packed bytes, so no decoder reads into the next header.
#include "engine/formats/arc/duvUnArc.h"
#include "engine/core/duvTimerPause.h"

#include <algorithm>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvNames.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/codecs/duvArcLzw.h"
#include "engine/formats/codecs/duvCodecComp.h"
#include "engine/formats/codecs/duvUnSqueeze.h"

namespace {

// Extracts entries in two passes: BuildHeadArray walks the headers, follows folders and gathers
// the selected entries with their totals, then ProcessHeaders extracts them in that order. For
// each file OpenAndExtractFile settles the password by trial decoding before it opens the output,
// then decodes again for real. Packed bytes pass through DataRead, which is bounded by packedLeft_
// and undoes the XOR with key_; Decode resets the count and the key position for each pass.
// Crc16Val carries the checksum from the decoding to the verdict.
constexpr std::uint32_t kDosArchive = 0x20;

// The range matches the cases of the switch in Decode, whose default decodes nothing, so a new
// method has to be added in both places.
bool ArcMethodSupported(std::uint8_t m) { return m >= 1 && m <= 9; }

} // namespace

// Separators are changed after decoding, so ZOO names, which are joined with '/', come out in the
// same form as ARC names before they meet the wildcard test.
std::string ArcNameToInside(const std::string &raw, bool translate) {
    std::string s = DecodeArchiveName(raw, translate);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

TUnArc::TUnArc() = default;

// Cuts a data read to what is left of the entry: with 100 bytes left and 32768 asked for, 100 are
// requested, and once they are used up the next call returns 0 without touching the file. Reads of
// other types are neither cut nor decrypted.
std::uint32_t TUnArc::DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                               std::uint8_t size, std::uint32_t count, TDataType type) {
    if (type == dtData) {
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, packedLeft_));
        if (count == 0) return 0;
    }
    const std::uint32_t n = TUnBase::DataRead(f, stream, buf, encrypted, size, count, type);
    if (type == dtData) {
        packedLeft_ -= std::min<std::uint64_t>(n, packedLeft_);
        if (!key_.empty() && buf) {
            auto *p = static_cast<std::uint8_t *>(buf);
            for (std::uint32_t i = 0; i < n; ++i) {
                // keyPos_ lives on between calls, so the key runs on across blocks: with the key
                // "ABC", a first read of 4 bytes uses A, B, C, A and the next read starts at B.
                if (keyPos_ >= key_.size()) keyPos_ = 0;
                p[i] ^= static_cast<std::uint8_t>(key_[keyPos_++]);
            }
        }
    }
    return n;
}

// Trial and real passes both start here, so the file position, the byte count, the key position
// and the CRC are all reset. The caller must have set key_ before, as it takes effect from the
// first byte read.
void TUnArc::Decode(THandle &archive, THandle &out, const TArcEntry &e) {
    if (!duvSetFilePointer(archive, static_cast<std::int64_t>(e.DataOffset), win32::FILE_BEGIN))
        RaiseError(StoredName, "", "", E_FREAD);
    packedLeft_ = e.PackedSize;
    keyPos_ = 0;
    Crc16Val = 0;
    TUnBaseCodecIO io(*this, archive, out, 16, false, e.UnpackedSize);
    TArcRleIO rle(io);
    switch (e.Method) {
    case 1:
    case 2: Unstore(archive, out, InflateRec, StoredName, 16); break;
    case 3: {
        std::vector<std::uint8_t> buf(32768);
        // Method 3 has no coding beneath its run-length stage, so raw blocks go straight to rle
        // until the input ends or Flush refuses more.
        for (;;) {
            const std::uint32_t n = io.Fill(buf.data(), static_cast<std::uint32_t>(buf.size()));
            if (n == 0 || !rle.Flush(buf.data(), n)) break;
        }
        rle.Finish();
        break;
    }
    case 4: ArcUnsqueeze(rle); rle.Finish(); break;
    // Methods 5 and 9 write directly to io; the other coded methods pass through the run-length
    // stage and must end with its Finish.
    case 5: ArcUncrunch(io, false); break;
    case 6: ArcUncrunch(rle, false); rle.Finish(); break;
    case 7: ArcUncrunch(rle, true); rle.Finish(); break;
    case 8: ArcUnsquash(rle, false); rle.Finish(); break;
    case 9: ArcUnsquash(io, true); break;
    default: break;
    }
    // Packed bytes the decoder left unread are given up here, so a stray data read returns 0.
    packedLeft_ = 0;
}

// Decodes the whole entry with a WriteBlock that only updates the CRC, then compares it with the
// stored one. The Restore object puts the handlers and the byte count back on every way out,
// exceptions included. It also clears key_, so the caller must set the key again for the real
// pass.
bool TUnArc::TrialDecode(THandle &archive, const TArcEntry &e, const std::string &key) {
    // What a wrong key makes of the data is not reported.
    struct Restore {
        TUnArc &c;
        TExtractWriteProc write;
        TOnError onError;
        std::uint64_t bytes;
        ~Restore() {
            c.WriteBlock = std::move(write);
            c.OnError = std::move(onError);
            c.BytesToProcess = bytes;
            c.key_.clear();
        }
    } restore{*this, WriteBlock, OnError, BytesToProcess};
    OnError = nullptr;
    WriteBlock = [this](THandle &, TStream *, bool updateCrc, std::uint32_t count, std::uint8_t size,
                        bool, void *buf) {
        if (updateCrc) UpdateCrcBuffer(size, buf, count);
        return count;
    };
    key_ = key;
    THandle none = INVALID_HANDLE;
    try {
        Decode(archive, none, e);
    } catch (const E_RAISE &) {
        // A wrong key can produce data that a decoder rejects by raising; that counts as a
        // mismatch and the next key can be tried.
        return false;
    }
    return Crc16Val == e.Crc16;
}

void TUnArc::ExtractIT(THandle &archive, THandle &out) {
    list_.clear();
    try {
        if (BuildHeadArray(archive) > 0) ProcessHeaders(archive, out);
        // Raised after the extraction, so the entries listed before the cut are still handled.
        if (truncated_ && !GetCancel()) RaiseErrorStr(ArchiveFile(), "", "", E_BADFILEHEADER);
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    list_.clear();
}

std::int32_t TUnArc::BuildHeadArray(THandle &archive) {
    TimerPause pause(Timer);
    const TArcReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
    // For other archive types a method 30 entry is stepped over together with its contents, and
    // method 31 ends the walk.
    const bool folders = InArcSet(Arc_ArcType, ArcType());
    TArcFolders dirs;
    truncated_ = false;
    // StartOffset counts from 1, with 0 meaning the file's start: 1025 begins the walk at byte
    // 1024.
    std::uint64_t pos = StartOffset > 0 ? static_cast<std::uint64_t>(StartOffset - 1) : 0;
    std::int32_t count = 0;
    while (!GetCancel()) {
        TItem item;
        TArcEntry &e = item.entry;
        const TArcReadResult r = ReadArcHeader(readAt, pos, ArchiveSize, e);
        if (r == TArcReadResult::acTruncated) truncated_ = true;
        if (r == TArcReadResult::acFolderEnd) {
            if (!folders || !dirs.Leave()) break;   // no folder open: the archive ends
            pos = e.Next;
            continue;
        }
        if (r != TArcReadResult::acOk) break;   // the end, or damage: the walk ends
        if (folders && e.Method == kArcMethodFolder) {
            // Built before Enter, while the prefix still ends at the parent; afterwards it would
            // already contain this folder's name.
            const std::string dir = ArcNameToInside(dirs.Prefix() + e.RawName, TranslateOemChar);
            if (!dirs.Enter(e.RawName)) break;
            pos = e.Next;
            // A folder that is not listed is still entered, and the entries inside are matched on
            // their own full names.
            if (CreateStoredDirs && CheckWildcard(dir)) {
                item.name = dir;
                list_.push_back(item);
            }
            continue;
        }
        // Set before the wildcard test, so that an entry passed over still moves the walk on to
        // the next header.
        pos = e.DataOffset + e.PackedSize;
        item.name = ArcNameToInside((folders ? dirs.Prefix() : std::string()) + e.RawName, TranslateOemChar);
        if (!CheckWildcard(item.name)) continue;
        list_.push_back(item);
        MaxFileDate = std::max(MaxFileDate, e.DosDate);
        ArchiveTotal += e.UnpackedSize;
        ++count;
    }
    // Folders are listed but not counted, so one is added when there are any: 3 files and 2
    // folders give 4. A folder alone gives 1, which is what lets ExtractIT go on to
    // ProcessHeaders.
    return count + (list_.size() > static_cast<std::size_t>(count) ? 1 : 0);
}

void TUnArc::ProcessHeaders(THandle &archive, THandle &out) {
    BytesToProcess = ArchiveTotal;
    for (const TItem &item : list_) {
        if (GetCancel()) break;
        OpenAndExtractFile(archive, out, item.entry, item.name);
    }
}

bool TUnArc::OpenAndExtractFile(THandle &archive, THandle &out, const TArcEntry &e,
                                const std::string &name) {
    bool pass = false;
    // These fields are shared by all entries of the run, so what the previous one left is replaced
    // before anything can report or fail.
    InflateRec = TInflateRec{};
    InflateRec.CompressType = e.Method;
    InflateRec.PackedSize = e.PackedSize;
    InflateRec.UnpackedSize = e.UnpackedSize;
    IsEncrypted = false;
    EntryDosDate = e.DosDate;
    packedLeft_ = 0;
    try {
        SetFilename(name);
        const bool directory = e.Method == kArcMethodFolder;
        if (!DoOnBegin(directory)) {
            AdjustProgress(InflateRec);
            return false;
        }
        if (WriteToFile() && FileName().empty()) {
            AdjustProgress(InflateRec);
            return false;
        }
        if (directory) {
            if (WriteToFile()) {
                const std::string dir = IncludeTrailingBackslash(FileName());
                if (OutputPathSafe(dir) && !ForceDirectories(dir)) RaiseErrorStr(dir, "", "", E_CREATEDIR);
            }
            // A folder has no data, so both the running and the stored CRC are given as 0 and
            // agree.
            Crc16Val = 0;
            return DoOnEnd(16, 0);
        }
        if (!ArcMethodSupported(e.Method)) {
            RaiseErrorStr(WriteToFile() ? FileName() : StoredName, IntToStr(e.Method), "", E_UNKNMETH);
            --FileCount;
            AdjustProgress(InflateRec);
            // Flipping the lowest bit gives a value that differs from any stored CRC: 0x1234
            // becomes 0x1235.
            Crc16Val = static_cast<std::uint16_t>(e.Crc16 ^ 1u);   // the entry fails, no file is made
            return DoOnEnd(16, e.Crc16);
        }
        std::string key;
        // The entry is first tried without a key, so plain entries in an archive with passwords
        // are left as they are. If no password fits, key stays empty and the entry is decoded
        // unchanged.
        if (Passwords.Count() > 0 && !TrialDecode(archive, e, "")) {
            // arc takes its options in capitals, the password among them.
            for (std::size_t i = 0; i < Passwords.Count() && key.empty(); ++i) {
                const std::string upper = UpperCase(Passwords[i]);
                for (const std::string &k : {Passwords[i], upper}) {
                    // An empty password is skipped because the keyless trial has covered it. The
                    // break leaves only the inner loop; the outer one stops on its key.empty()
                    // condition.
                    if (!k.empty() && TrialDecode(archive, e, k)) {
                        key = k;
                        break;
                    }
                }
            }
        }
        IsEncrypted = !key.empty();
        if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
            RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
            AdjustProgress(InflateRec);
            return false;
        }
        key_ = key;
        Decode(archive, out, e);
        key_.clear();
        CloseAndSetDate(out, OutStream, kDosArchive, e.DosDate, FileName());
        pass = DoOnEnd(16, e.Crc16);
    } catch (const E_RAISE &) {
        // The exception ends here, so ProcessHeaders goes on with the next entry and this one
        // returns false.
        AbandonOutput(out);
    } catch (const std::bad_alloc &) {
        AbandonOutput(out);
        RaiseErrorStr(StoredName, "", "", E_MEMERR);
    }
    packedLeft_ = 0;
    key_.clear();
    return pass;
}
