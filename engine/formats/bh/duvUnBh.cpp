// TUnBh: the header reader, the walk over the entries and the extraction of
// each: stored data through Unstore, fused data through the lh5 decoder
// (CRC-32, the cipher on every refill), deflated data through ExtractFile.
//
// The archive is hostile: the name, the comment and the data must lie in
// the file before anything is read, the walk only moves forward, and data
// reads stop at the entry's packed bytes whatever a decoder asks for.
#include "engine/formats/bh/duvUnBh.h"
#include "engine/core/duvTimerPause.h"

#include <algorithm>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/codecs/duvLzh3.h"
#include "engine/zip/duvCrypt.h"
#include "engine/zip/duvInflate.h"
#include "platform/win32/Win32CodePage.h"

namespace {

// DOS attribute bits as they stand in the low byte of the header's Attr field.
constexpr std::uint32_t kDosArchive = 0x20;
constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint32_t kDosVolumeLabel = 0x08;

// The returned reader holds the handle by reference, so archive must outlive it. A failed seek and
// a short read both give false, which is what lets ReadBhHeader treat true as "all n bytes are
// there".
TBhReadAt FileReader(THandle &archive) {
    return [&archive](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
}

} // namespace

// Checks in file order: the fixed header, then name plus comment, then the data, each against
// fileSize before it is relied on. e is reset first, so after any result but brOk it holds only
// what was read up to that point and Next is still 0.
TBhReadResult ReadBhHeader(const TBhReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                           TBhEntry &e) {
    e = TBhEntry{};
    e.Offset = offset;
    // The first test keeps the subtraction from wrapping. Too few bytes for a header is an end,
    // not an error: at offset 70 of a 100-byte file 30 bytes are left, fewer than 37, so brEnd.
    if (offset >= fileSize || fileSize - offset < TBhHeader::Size) return TBhReadResult::brEnd;
    e.Raw.resize(TBhHeader::Size);
    if (!readAt(offset, e.Raw.data(), TBhHeader::Size) || !e.Head.Read(e.Raw))
        return TBhReadResult::brEnd;
    if (e.Head.Signature != BH_SIGNATURE || e.Head.HeadSize == 0) return TBhReadResult::brEnd;
    // Written as a subtraction because at + n could wrap. With fileSize 1000, at 990 and n 20,
    // only 10 bytes are left and the test fails.
    const auto inFile = [&](std::uint64_t at, std::uint64_t n) { return at <= fileSize && n <= fileSize - at; };
    const std::uint64_t nameAt = offset + TBhHeader::Size;
    const std::uint64_t tail = std::uint64_t{e.Head.NameLen} + e.Head.CommentLen;
    if (!inFile(nameAt, tail)) return TBhReadResult::brTruncated;
    e.RawName.assign(e.Head.NameLen, '\0');
    if (e.Head.NameLen > 0 && !readAt(nameAt, e.RawName.data(), e.Head.NameLen))
        return TBhReadResult::brTruncated;
    // With offset 0, NameLen 8, CommentLen 5 and PackedSize 100, the name is at 37, the comment at
    // 45, the data at 50 and Next is 150.
    e.CommentOffset = nameAt + e.Head.NameLen;
    e.DataOffset = nameAt + tail;
    if (!inFile(e.DataOffset, e.Head.PackedSize)) return TBhReadResult::brTruncated;
    // An encrypted entry holds at least its 12-byte encryption header.
    if ((e.Head.Flags & 1) && e.Head.PackedSize < RAND_HEAD_LEN && e.Head.UnpackedSize > 0)
        return TBhReadResult::brBadHeader;
    // Next lies at least one header size past offset, which is why the walk in BuildHeadArray must
    // come to an end.
    e.Next = e.DataOffset + e.Head.PackedSize;
    return TBhReadResult::brOk;
}

// A plain ASCII name is valid UTF-8, so it skips the code page step whatever translate says.
std::string BhNameToInside(const std::string &raw, bool translate) {
    std::string s = raw;
    if (!win32::IsValidUtf8(s)) s = doOemToChar(s, translate);
    // In UTF-8 the byte of '/' never occurs inside a multibyte character, so a bytewise
    // replacement cannot split one.
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// ---------------------------------------------------------------------------

TUnBh::TUnBh() { StoreArcType(atBh); }

// Caps data reads at packedLeft_, which OpenAndExtractFile sets for each entry and zeroes
// afterwards. With 100 bytes left, a request for 4096 becomes 100 and the next one returns 0,
// which a decoder sees as the end of input. Reads of other types pass through uncounted.
std::uint32_t TUnBh::DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                              std::uint8_t size, std::uint32_t count, TDataType type) {
    if (type == dtData) {
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, packedLeft_));
        if (count == 0) return 0;
    }
    const std::uint32_t n = TUnBase::DataRead(f, stream, buf, encrypted, size, count, type);
    // Charges what was really read, not what was asked for; the min keeps the unsigned counter
    // from wrapping.
    if (type == dtData) packedLeft_ -= std::min<std::uint64_t>(n, packedLeft_);
    return n;
}

// Works in two passes: BuildHeadArray selects the entries and sums their sizes, then
// ProcessHeaders extracts them. passwordFailed_ is reset here so that a refusal in one extraction
// does not carry over to the next.
void TUnBh::ExtractIT(THandle &archive, THandle &out) {
    list_.clear();
    passwordFailed_ = false;
    try {
        if (BuildHeadArray(archive) > 0) ProcessHeaders(archive, out);
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    list_.clear();
}

std::int32_t TUnBh::BuildHeadArray(THandle &archive) {
    TimerPause pause(Timer);
    const TBhReadAt readAt = FileReader(archive);
    // StartOffset counts from 1: 513 starts the walk at byte 512, while 0 and 1 both start it at
    // byte 0.
    std::uint64_t pos = StartOffset > 0 ? static_cast<std::uint64_t>(StartOffset - 1) : 0;
    std::int32_t count = 0;
    while (!GetCancel()) {
        TBhEntry e;
        const TBhReadResult r = ReadBhHeader(readAt, pos, ArchiveSize, e);
        if (r == TBhReadResult::brEnd) break;
        if (r != TBhReadResult::brOk) {
            // The break after this report leaves the entries already listed in place; only the
            // walk ends.
            RaiseErrorStr(ArchiveFile(), "", "", r == TBhReadResult::brBadHeader ? E_BADFILEHEADER : E_FREAD);
            break;
        }
        // Must come before the continue below, or an entry that is not selected would be read
        // again forever.
        pos = e.Next;
        const std::string name = BhNameToInside(e.RawName, TranslateOemChar);
        const bool isDir = (e.Head.Attr & kDosDirectory) != 0;
        // Directories are matched without their trailing separators, so a stored "docs\" is
        // compared as "docs".
        std::string match = name;
        while (isDir && !match.empty() && match.back() == '\\') match.pop_back();
        if (isDir ? !(CreateStoredDirs && CheckWildcard(match)) : !CheckWildcard(name)) continue;
        list_.push_back(e);
        MaxFileDate = std::max(MaxFileDate, e.Head.FileDate);
        // Unpacked sizes of the selected entries only; ProcessHeaders takes the sum as
        // BytesToProcess.
        ArchiveTotal += e.Head.UnpackedSize;
        ++count;
    }
    return count;
}

void TUnBh::ProcessHeaders(THandle &archive, THandle &out) {
    BytesToProcess = ArchiveTotal;
    for (const TBhEntry &e : list_) {
        if (GetCancel()) break;
        // The verdict is not looked at, so one failed entry does not stop those after it.
        OpenAndExtractFile(archive, out, e);
    }
}

// Expects the file at the entry's DataOffset and packedLeft_ already set. Candidates are tried in
// the order Password, the Passwords list, then the OnGetPassword event, so the user is asked only
// when no known password fits.
bool TUnBh::RequestPassword(THandle &archive, const TBhEntry &e) {
    headerShort_ = false;
    TimerPause pause(Timer);
    // The stored header in the second half, the decrypted one in the first.
    std::uint8_t buf[2 * RAND_HEAD_LEN] = {};
    if (ReadBlock(archive, nullptr, buf + RAND_HEAD_LEN, false, 0, RAND_HEAD_LEN, dtData) != RAND_HEAD_LEN) {
        // Tells the caller that the data could not be read, as opposed to a wrong password, so
        // that passwordFailed_ stays unset and later entries still get their try.
        headerShort_ = true;
        RaiseErrorStr(FileName(), "", "", E_FREAD);
        return false;
    }
    std::uint8_t stored[RAND_HEAD_LEN];
    std::copy(buf + RAND_HEAD_LEN, buf + 2 * RAND_HEAD_LEN, stored);
    const auto test = [&](const std::string &password) {
        // Every try starts from the stored header again and so does not depend on what the
        // previous decrypt_pw left in buf.
        std::copy(stored, stored + RAND_HEAD_LEN, buf + RAND_HEAD_LEN);
        return decrypt_pw(buf, RAND_HEAD_LEN, e.Head.Flags, password, e.Head.FileDate, e.Head.CRC32);
    };
    if (test(Password)) return true;
    for (std::size_t i = 0; i < Passwords.Count(); ++i) {
        if (test(Passwords[i])) {
            // The match becomes Password, so the next entry tries it first.
            Password = Passwords[i];
            return true;
        }
    }
    if (!OnGetPassword) {
        RaiseErrorStr(FileName(), "OnGetPassword", "", E_REQUIREDEVENT);
        return false;
    }
    for (std::int32_t attempt = 0; attempt < PasswordAttempts && !GetCancel(); ++attempt) {
        bool tryAgain = true;
        OnGetPassword(this, FileName(), Password, tryAgain);
        if (!tryAgain) break;
        if (test(Password)) {
            // Remembered at the front of the list, ahead of older passwords, for entries that
            // follow.
            Passwords.Insert(0, Password);
            return true;
        }
        Password.clear();
        RaiseErrorStr(FileName(), "", "", E_INVALIDPASSWORD);
    }
    return false;
}

// Sets up the shared entry state, checks the password, calls DoOnBegin, opens the output, decodes
// by method and ends with DoOnEnd. Both catch blocks abandon the output and leave pass false.
bool TUnBh::OpenAndExtractFile(THandle &archive, THandle &out, const TBhEntry &e) {
    const TBhHeader &h = e.Head;
    bool pass = false;
    const std::string name = BhNameToInside(e.RawName, TranslateOemChar);
    InflateRec = TInflateRec{};
    InflateRec.BitFlag = h.Flags;
    // The header's 2 becomes 8, ZIP's number for deflate, which the dispatch below tests; other
    // values stay as stored.
    InflateRec.CompressType = h.Method == 2 ? 8 : h.Method;
    InflateRec.PackedSize = h.PackedSize;
    InflateRec.UnpackedSize = h.UnpackedSize;
    IsEncrypted = (h.Flags & 1) != 0;
    EntryDosDate = h.FileDate;
    ExpectedCrc = h.CRC32;
    packedLeft_ = 0;
    try {
        SetFilename(name);
        const bool directory = (h.Attr & kDosDirectory) != 0;
        const bool label = !directory && (h.Attr & kDosVolumeLabel) != 0;
        // Set before RequestPassword because the encryption header counts as packed data: of 112
        // bytes, 100 are left for the decoder.
        packedLeft_ = h.PackedSize;
        if (!duvSetFilePointer(archive, static_cast<std::int64_t>(e.DataOffset), win32::FILE_BEGIN))
            RaiseError(StoredName, "", "", E_FREAD);
        bool skipEncrypted = IsEncrypted && passwordFailed_;
        // Entries with no unpacked bytes are not asked for a password; ReadBhHeader accepts them
        // even without room for an encryption header.
        if (IsEncrypted && !directory && !label && !passwordFailed_ && h.UnpackedSize > 0 &&
            !RequestPassword(archive, e)) {
            if (!headerShort_) passwordFailed_ = true;
            skipEncrypted = true;
        }
        if (!DoOnBegin(directory || label)) {
            AdjustProgress(InflateRec);
            return false;
        }
        Crc32Val = CRC_MASK;
        if (WriteToFile() && FileName().empty()) {
            AdjustProgress(InflateRec);   // an unsafe name, reported by SetFilename
            return false;
        }
        const std::uint8_t method = InflateRec.CompressType;
        if (directory || label) {
            if (directory && CreateStoredDirs && WriteToFile()) {
                const std::string dir = IncludeTrailingBackslash(FileName());
                if (OutputPathSafe(dir) && !ForceDirectories(dir)) RaiseErrorStr(dir, "", "", E_CREATEDIR);
            }
            // Nothing was decoded, so the expected value is derived from the running CRC itself
            // instead of from the header.
            return DoOnEnd(32, Crc32Val ^ CRC_MASK);
        }
        const bool known = method == 0 || method == 1 || method == 8;
        if (skipEncrypted || !known) {
            // Nothing is opened and nothing decoded: the entry fails.
            if (!known) RaiseErrorStr(FileName(), "", "", E_UNKNMETH);
            --FileCount;
            AdjustProgress(InflateRec);
            // With the lowest bit flipped the value cannot equal the header's CRC, so the entry
            // fails even when that CRC is 0.
            Crc32Val = h.CRC32 ^ 1u;
            return DoOnEnd(32, h.CRC32);
        }
        if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
            RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
            AdjustProgress(InflateRec);
            return false;
        }
        // Entries of older versions start their data with freshly seeded keys.
        if (IsEncrypted && h.VerMade < 3) seed_keys(Password);
        TInflateRec rec = InflateRec;
        if (method == 0) {
            if (h.VerMade < 3) rec.BitFlag &= ~1u;   // their stored data were not encrypted
            Unstore(archive, out, rec, StoredName, 32);
        } else if (method == 1) {
            // RequestPassword has already consumed the encryption header, so a PackedSize of 112
            // goes to the decoder as 100. The min keeps a size below 12 from wrapping.
            if (IsEncrypted) rec.PackedSize -= std::min<std::uint32_t>(RAND_HEAD_LEN, rec.PackedSize);
            // Releases the lh5 decoder when lzh_decode throws as well as when it returns.
            struct Deinit {
                ~Deinit() { lzh_deinitialize(); }
            } deinit;
            lzh_initialize(32, 13, 4, IsEncrypted ? 1 : 0);
            lzh_decode(*this, archive, out, rec);
        } else {
            ExtractFile(*this, archive, out, FileName(), rec);   // takes off the 12 bytes itself
        }
        packedLeft_ = 0;
        // Keeps read-only, hidden, system and archive and drops other bits: 0xA1 becomes 0x21. If
        // nothing remains, the archive bit is set.
        std::uint32_t attr = h.Attr & 0x27u;
        if (attr == 0) attr = kDosArchive;
        CloseAndSetDate(out, OutStream, attr, h.FileDate, FileName());
        pass = DoOnEnd(32, h.CRC32);
    } catch (const E_RAISE &) {
        AbandonOutput(out);   // reported where it was raised
    } catch (const std::bad_alloc &) {
        AbandonOutput(out);
        RaiseErrorStr(StoredName, "", "", E_MEMERR);
    }
    packedLeft_ = 0;
    return pass;
}
