// TUnArj: the walk over the volumes and headers and the extraction of each
// entry; see duvUnArj.h.
#include "engine/formats/arj/duvUnArj.h"
#include "engine/core/duvTimerPause.h"

#include <algorithm>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvNames.h"
#include "engine/core/duvSysUtils.h"
#include "engine/core/duvTypes.h"
#include "engine/formats/codecs/duvArjFast.h"
#include "engine/formats/codecs/duvCodecComp.h"
#include "engine/formats/codecs/duvLzh3.h"

namespace {

// Extracts ARJ archives volume by volume. ExtractIT reads a volume's main header, BuildHeadArray
// gathers the selected entries into list_, and ProcessHeaders runs them through OpenAndExtractFile
// or ContinueFile, which both leave the decoding to Decode. Decode resets packedLeft_, the key
// position and Crc32Val, so the verdict on a piece has to be taken from Crc32Val before anything
// else is decoded. A split file survives the change of volume in continuing_, the cont fields and
// the open output handle, until ContinueFile finishes it or FailContinuation gives it up.
constexpr std::uint32_t kDosArchive = 0x20;
constexpr std::int32_t kMaxPasswordAttempts = 10;
// Minimum versions from this one on describe archives this engine cannot read.
constexpr std::uint8_t kUnknownMinVersion = 4;

} // namespace

std::string ArjNameToInside(const std::string &raw, bool translate) {
    std::string s = DecodeArchiveName(raw, translate);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// The addition wraps within a byte: with modifier 3, 'a' (97) becomes 100 and a byte of 254
// becomes 1. The modifier comes from the header, so the key has to be made anew for each entry and
// each piece.
std::string ArjGarbleKey(const std::string &password, std::uint8_t modifier) {
    std::string key = password;
    for (char &c : key) c = static_cast<char>(static_cast<std::uint8_t>(c) + modifier);
    return key;
}

TUnArj::TUnArj() = default;

// Cuts a data read down to packedLeft_: with 100 bytes left, a request for 4096 reads 100 and the
// next one returns 0 without touching the file. A decoder that asks for too much thus never gets
// the following header as data. Reads of other types are not limited.
std::uint32_t TUnArj::DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                               std::uint8_t size, std::uint32_t count, TDataType type) {
    if (type == dtData) {
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, packedLeft_));
        if (count == 0) return 0;
    }
    const std::uint32_t n = TUnBase::DataRead(f, stream, buf, encrypted, size, count, type);
    if (type == dtData) packedLeft_ -= std::min<std::uint64_t>(n, packedLeft_);
    return n;
}

void TUnArj::ExtractIT(THandle &archive, THandle &out) {
    keptPassword_.clear();
    Password.clear();
    PasswordAttempts = std::min(PasswordAttempts, kMaxPasswordAttempts);
    passwordFailed_ = false;
    continuing_ = false;
    try {
        // StartOffset counts from 1, so 1 means the first byte of the file; 0 and below are taken
        // the same way.
        std::uint64_t pos = StartOffset > 0 ? static_cast<std::uint64_t>(StartOffset - 1) : 0;
        for (;;) {
            list_.clear();
            ArchiveTotal = 0;
            const TArjReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
                return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
                       duvReadFile(archive, buf, n) == n;
            };
            TArjEntry main;
            if (ReadArjHeader(readAt, pos, ArchiveSize, true, main) != TArjReadResult::arOk) {
                RaiseErrorStr(VolumeName, "", IntToStr(VolumeNumber), E_BADFILEHEADER);
                break;
            }
            // A volume may hold nothing but the rest of a split file, which the returned count
            // leaves out, so an open continuation forces the call. That call also notices when the
            // expected piece is not there.
            if (BuildHeadArray(archive, main.Next) > 0 || continuing_) ProcessHeaders(archive, out);
            if (GetCancel()) break;
            if (badHeader_) {
                RaiseErrorStr(VolumeName, "", IntToStr(VolumeNumber), E_BADFILEHEADER);
                break;
            }
            const bool more = (main.Flags & ARJ_FLAG_VOLUME) || (lastFileFlags_ & ARJ_FLAG_VOLUME);
            if (!more) break;
            if (!OnNextVolume) {
                RaiseErrorStr(VolumeName, "OnNextVolume", IntToStr(VolumeNumber), E_REQUIREDEVENT);
                break;
            }
            if (!doGetNextVolume(archive, VolumeName)) break;
            // StartOffset applies to the first volume only; later ones are read from their first
            // byte.
            pos = 0;
        }
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    // A file still waiting for its next piece, after a cancel, a volume that could not be had or
    // an error, gives up its open output here.
    if (continuing_) FailContinuation(out);
    list_.clear();
}

std::int32_t TUnArj::BuildHeadArray(THandle &archive, std::uint64_t from) {
    TimerPause pause(Timer);
    const TArjReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
    badHeader_ = false;
    lastFileFlags_ = 0;
    std::uint64_t pos = from;
    std::int32_t count = 0;
    bool first = true;
    while (!GetCancel()) {
        TItem item;
        TArjEntry &e = item.entry;
        const TArjReadResult r = ReadArjHeader(readAt, pos, ArchiveSize, false, e);
        if (r == TArjReadResult::arEnd) break;
        if (r != TArjReadResult::arOk) {
            badHeader_ = true;
            break;
        }
        // Position and flags are taken before the filters below: a skipped entry must still move
        // the walk on, and its volume flag must still count.
        pos = e.Next;
        lastFileFlags_ = e.Flags;
        const bool wasFirst = first;
        first = false;
        const std::string name = ArjNameToInside(e.RawName, TranslateOemChar);
        if (e.Flags & ARJ_FLAG_EXTFILE) {
            // A later piece: only of the file left open, and only as the
            // volume's first entry.
            if (wasFirst && continuing_ && e.RawName == contRaw_) {
                item.continuation = true;
                list_.push_back(item);
                ArchiveTotal += e.UnpackedSize;
            }
            // A piece whose beginning was not extracted is passed over without an error, since
            // there is no output to append it to.
            continue;
        }
        if (e.FileType == kArjFileTypeLabel) continue;
        const bool directory = e.FileType == kArjFileTypeDir;
        StoredName = name;
        // A directory needs CreateStoredDirs as well as a wildcard match; a file needs the match
        // alone.
        if (directory ? !(CreateStoredDirs && CheckWildcard(name)) : !CheckWildcard(name)) continue;
        if (e.MinVersion >= kUnknownMinVersion) {
            RaiseErrorStr(name, "", "", E_VERSIONERR);
            continue;
        }
        if (e.Method > 4 || (e.Method == 4 && e.ArjVersion == 1)) {
            RaiseErrorStr(name, IntToStr(e.Method), "", E_UNKNMETH);
            continue;
        }
        list_.push_back(item);
        MaxFileDate = std::max(MaxFileDate, e.DosDate);
        ArchiveTotal += e.UnpackedSize;
        ++count;
    }
    return count;
}

void TUnArj::ProcessHeaders(THandle &archive, THandle &out) {
    BytesToProcess = ArchiveTotal;
    // The old file has to be given up before the loop starts, because the entries of this volume
    // use the same out handle.
    if (continuing_ && (list_.empty() || !list_.front().continuation)) {
        FailContinuation(out);   // the next volume does not go on with the file
    }
    for (const TItem &item : list_) {
        if (GetCancel()) break;
        if (item.continuation)
            ContinueFile(archive, out, item.entry);
        else
            OpenAndExtractFile(archive, out, item.entry);
    }
}

// Crc32Val is kept in its unfinished form, so the closing XOR with CRC_MASK is done here. For a
// split file the result speaks for the current piece only, because Decode starts the CRC over each
// time.
bool TUnArj::PiecePasses(const TArjEntry &e) const { return (Crc32Val ^ CRC_MASK) == e.Crc32; }

// Seeks to the data and starts with fresh counters, so it can run again and again on the same
// entry, as the password trials need. For a garbled entry Password must already hold the garble
// key. The work is done on a copy of InflateRec, which leaves the caller's record as it was.
void TUnArj::Decode(THandle &archive, THandle &out, const TArjEntry &e) {
    const bool garbled = (e.Flags & ARJ_FLAG_GARBLED) != 0;
    if (!duvSetFilePointer(archive, static_cast<std::int64_t>(e.DataOffset), win32::FILE_BEGIN))
        RaiseError(StoredName, "", "", E_FREAD);
    packedLeft_ = e.PackedSize;
    // Every decode has to begin at the first character of the key; a position left over from an
    // earlier trial would apply the right key wrongly.
    arjPasswordPos_ = 0;
    Crc32Val = CRC_MASK;
    TInflateRec rec = InflateRec;
    rec.BitFlag = e.Flags;
    rec.PackedSize = e.PackedSize;
    rec.UnpackedSize = e.UnpackedSize;
    switch (e.Method) {
    case 0: Unstore(archive, out, rec, StoredName, 32); break;
    case 1: case 2: case 3: {
        // The destructor runs lzh_deinitialize even when lzh_decode throws, as it may on damaged
        // data or a wrong key.
        struct Deinit {
            ~Deinit() { lzh_deinitialize(); }
        } deinit;
        lzh_initialize(32, 16, 5, garbled ? 2 : 0);
        lzh_decode(*this, archive, out, rec);
        break;
    }
    case 4: {
        TUnBaseCodecIO io(*this, archive, out, 32, garbled, e.UnpackedSize);
        ArjDecodeFast(io, e.UnpackedSize);
        break;
    }
    default:
        RaiseErrorStr(WriteToFile() ? FileName() : StoredName, IntToStr(VolumeNumber), "", E_UNKNTYPE);
        // Flipping the lowest bit makes a mismatch certain: a stored CRC of 0x10 is compared with
        // 0x11.
        Crc32Val = e.Crc32 ^ CRC_MASK ^ 1u;   // the entry fails
        break;
    }
    packedLeft_ = 0;
}

// Runs the real decoder with a WriteBlock that only updates the CRC. Restore puts both handlers
// back on return and on exceptions, and BytesToProcess with them, so a trial leaves the progress
// count unchanged. A raised error counts as a wrong password.
bool TUnArj::TrialDecode(THandle &archive, const TArjEntry &e) {
    // A wrong key makes damaged data: what the decoders would say about it
    // (a bad Huffman code, a stream that ends early) is not reported.
    struct Restore {
        TUnArj &c;
        TExtractWriteProc write;
        TOnError onError;
        std::uint64_t bytes;
        ~Restore() {
            c.WriteBlock = std::move(write);
            c.OnError = std::move(onError);
            c.BytesToProcess = bytes;
        }
    } restore{*this, WriteBlock, OnError, BytesToProcess};
    OnError = nullptr;
    WriteBlock = [this](THandle &, TStream *, bool updateCrc, std::uint32_t count, std::uint8_t size,
                        bool, void *buf) {
        if (updateCrc) UpdateCrcBuffer(size, buf, count);
        // The full count is returned, as after a complete write, so that the decoder goes on to
        // the end of the data.
        return count;
    };
    THandle none = INVALID_HANDLE;
    try {
        Decode(archive, none, e);
    } catch (const E_RAISE &) {
        return false;
    }
    return PiecePasses(e);
}

// Tries the password that worked last, then the Passwords list, then asks up to PasswordAttempts
// times. Each non-empty candidate costs a decode of the entry. After success Password is ready for
// the Decode that follows; after failure it may hold the key of a wrong candidate, so the entry
// must not be decoded.
bool TUnArj::RequestPassword(THandle &archive, const TArjEntry &e) {
    TimerPause pause(Timer);
    const std::string &label = WriteToFile() ? FileName() : StoredName;
    const auto test = [&](const std::string &password) {
        if (password.empty()) return false;
        Password = ArjGarbleKey(password, e.PasswordModifier);
        return TrialDecode(archive, e);
    };
    if (!keptPassword_.empty()) {
        if (test(keptPassword_)) return true;
        keptPassword_.clear();   // asked again below
    }
    for (std::size_t i = 0; i < Passwords.Count(); ++i) {
        if (test(Passwords[i])) {
            keptPassword_ = Passwords[i];
            return true;
        }
    }
    // Once asking has failed, later entries are tried with the list alone, so one unknown password
    // does not bring up the question for each of them.
    if (passwordFailed_) return false;
    if (!OnGetPassword) {
        RaiseErrorStr(label, "OnGetPassword", "", E_REQUIREDEVENT);
        return false;
    }
    for (std::int32_t attempt = 0; attempt < PasswordAttempts && !GetCancel(); ++attempt) {
        std::string typed;
        bool tryAgain = true;
        OnGetPassword(this, label, typed, tryAgain);
        if (!tryAgain) break;
        if (test(typed)) {
            keptPassword_ = typed;
            Passwords.Insert(0, typed);
            return true;
        }
        RaiseErrorStr(label, "", "", E_INVALIDPASSWORD);
    }
    passwordFailed_ = true;   // not asked again in this run
    return false;
}

// SetFilename comes first because the password request and the opening both use FileName(). An
// entry given up before its data are decoded is handed to AdjustProgress, since ArchiveTotal has
// already counted its size.
bool TUnArj::OpenAndExtractFile(THandle &archive, THandle &out, const TArjEntry &e) {
    bool pass = false;
    const std::string name = ArjNameToInside(e.RawName, TranslateOemChar);
    const bool garbled = (e.Flags & ARJ_FLAG_GARBLED) != 0;
    InflateRec = TInflateRec{};
    InflateRec.BitFlag = e.Flags;
    InflateRec.CompressType = e.Method;
    InflateRec.PackedSize = e.PackedSize;
    InflateRec.UnpackedSize = e.UnpackedSize;
    IsEncrypted = garbled;
    EntryDosDate = e.DosDate;
    packedLeft_ = 0;
    const auto failEntry = [&] {
        Crc32Val = e.Crc32 ^ CRC_MASK ^ 1u;   // never the stored CRC
        return DoOnEnd(32, e.Crc32);
    };
    try {
        SetFilename(name);
        const bool directory = e.FileType == kArjFileTypeDir;
        if (!DoOnBegin(directory)) {
            AdjustProgress(InflateRec);
            return false;
        }
        if (WriteToFile() && FileName().empty()) {
            AdjustProgress(InflateRec);   // an unsafe name, reported by SetFilename
            return false;
        }
        if (directory) {
            if (CreateStoredDirs && WriteToFile()) {
                const std::string dir = IncludeTrailingBackslash(FileName());
                if (OutputPathSafe(dir) && !ForceDirectories(dir)) RaiseErrorStr(dir, "", "", E_CREATEDIR);
            }
            // A directory has no data to check, so the running CRC is set to the value that
            // matches the stored one.
            Crc32Val = e.Crc32 ^ CRC_MASK;
            return DoOnEnd(32, e.Crc32);
        }
        if (e.FileType != kArjFileTypeBinary && e.FileType != kArjFileTypeText) {
            RaiseErrorStr(WriteToFile() ? FileName() : StoredName, IntToStr(VolumeNumber), "", E_UNKNTYPE);
            --FileCount;
            AdjustProgress(InflateRec);
            return failEntry();
        }
        if (garbled && !RequestPassword(archive, e)) {
            --FileCount;
            AdjustProgress(InflateRec);
            return failEntry();   // nothing was opened, nothing written
        }
        if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
            RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
            AdjustProgress(InflateRec);
            return false;
        }
        Decode(archive, out, e);
        if (e.Flags & ARJ_FLAG_VOLUME) {
            // The file goes on in the next volume: its output stays open.
            continuing_ = true;
            // The verdict and the names are saved now: the next Decode resets Crc32Val, and
            // BuildHeadArray overwrites StoredName while it walks the next volume.
            contPass_ = PiecePasses(e);
            contName_ = FileName();
            contStored_ = StoredName;
            contRaw_ = e.RawName;
            return contPass_;
        }
        CloseAndSetDate(out, OutStream, kDosArchive, e.DosDate, FileName());
        pass = DoOnEnd(32, e.Crc32);
    } catch (const E_RAISE &) {
        AbandonOutput(out);   // reported where it was raised
        // With this cleared, FailContinuation does not abandon the same output a second time.
        continuing_ = false;
    } catch (const std::bad_alloc &) {
        AbandonOutput(out);
        continuing_ = false;
        RaiseErrorStr(StoredName, "", "", E_MEMERR);
    }
    packedLeft_ = 0;
    return pass;
}

// Appends one piece to the output that OpenAndExtractFile left open, after putting the saved names
// back. While the volume flag is set it returns with the output still open; the last piece closes
// the file and reports the end.
void TUnArj::ContinueFile(THandle &archive, THandle &out, const TArjEntry &e) {
    if (!continuing_) return;
    fileName_ = contName_;
    StoredName = contStored_;
    InflateRec.BitFlag = e.Flags;
    InflateRec.PackedSize = e.PackedSize;
    InflateRec.UnpackedSize = e.UnpackedSize;
    try {
        // The password stays the same over all pieces, but each header brings its own modifier.
        if (e.Flags & ARJ_FLAG_GARBLED) Password = ArjGarbleKey(keptPassword_, e.PasswordModifier);
        Decode(archive, out, e);
        // One failed piece decides the whole file: a later piece that passes cannot turn the
        // verdict back.
        contPass_ = contPass_ && PiecePasses(e);
        if (e.Flags & ARJ_FLAG_VOLUME) return;   // on into the next volume
        continuing_ = false;
        CloseAndSetDate(out, OutStream, kDosArchive, e.DosDate, contName_);
        // The last piece may pass although an earlier one failed, so its CRC is spoiled to make
        // DoOnEnd see a failure.
        if (!contPass_) Crc32Val = e.Crc32 ^ CRC_MASK ^ 1u;
        DoOnEnd(32, e.Crc32);
    } catch (const E_RAISE &) {
        AbandonOutput(out);
        continuing_ = false;
    }
    packedLeft_ = 0;
}

// Does nothing unless a split file is open, so ExtractIT can call it at the end even when
// ProcessHeaders has already done so.
void TUnArj::FailContinuation(THandle &out) {
    if (!continuing_) return;
    continuing_ = false;
    fileName_ = contName_;
    StoredName = contStored_;
    AbandonOutput(out);
    RaiseErrorStr(WriteToFile() ? contName_ : contStored_, "", IntToStr(VolumeNumber), E_FREAD);
    // A running CRC of 0 finishes as CRC_MASK, which differs from the 1 passed below.
    Crc32Val = 0;
    DoOnEnd(32, 1);   // the file is incomplete
}
