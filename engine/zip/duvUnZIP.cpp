// TUnZip: the list of entries to extract (central directory, or the local
// headers when no central directory can be trusted) and its processing.
//
// The archive is hostile. Every record is read whole after checking that it
// lies inside the file; a record that points outside it, or a local header
// that is not where the central directory says, is reported naming the entry
// and the other entries go on. Every step of a scan moves forward by at least
// a header's size, so no archive can make it loop.
#include "engine/zip/duvUnZIP.h"
#include "engine/core/duvTimerPause.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvBytes.h"
#include "engine/core/duvNames.h"
#include "engine/core/duvSysUtils.h"
#include "engine/zip/duvCrypt.h"
#include "engine/zip/duvInflate.h"

namespace {

constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint32_t kDosVolumeLabel = 0x08;
constexpr std::uint32_t kDosArchive = 0x20;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;

// Reads exactly n bytes at an absolute offset.
bool ReadAt(THandle h, std::uint64_t offset, void *buf, std::uint32_t n) {
    return duvSetFilePointer(h, static_cast<std::int64_t>(offset), win32::FILE_BEGIN) &&
           duvReadFile(h, buf, n) == n;
}

std::string Backslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// The ZIP64 extended information (tag 1) of a central record: the fields
// that are FFFFFFFF in the record, in the order unpacked, packed, offset.
// False when a needed field is missing or a size does not fit 32 bits.
bool ApplyZip64(const std::string &extra, TCentral &c, std::uint64_t &offset) {
    const bool needUnpacked = c.UnpackedSize == kMax32, needPacked = c.PackedSize == kMax32,
               needOffset = c.LocalOffset == kMax32;
    if (!needUnpacked && !needPacked && !needOffset) return true;
    duv::TByteReader x(reinterpret_cast<const std::uint8_t *>(extra.data()), extra.size());
    while (x.Remaining() >= 4) {
        const std::uint16_t tag = x.U16(), len = x.U16();
        const auto data = x.Take(len);
        if (!x.Ok()) break;
        if (tag != 0x0001) continue;
        duv::TByteReader z(data);
        const std::uint64_t unpacked = needUnpacked ? z.U64() : c.UnpackedSize;
        const std::uint64_t packed = needPacked ? z.U64() : c.PackedSize;
        const std::uint64_t off = needOffset ? z.U64() : c.LocalOffset;
        if (!z.Ok() || unpacked > kMax32 || packed > kMax32) return false;
        c.UnpackedSize = static_cast<std::uint32_t>(unpacked);
        c.PackedSize = static_cast<std::uint32_t>(packed);
        offset = off;
        return true;
    }
    return false;
}

} // namespace

TUnZip::TUnZip() = default;

// ---------------------------------------------------------------------------
// Disks of spanned and split sets

std::string TUnZip::SplitPartName(std::int32_t disk) const {
    if (disk == std::int32_t{EndRec.DiskNumber} + 1) return ArchiveFile();
    char ext[16];
    std::snprintf(ext, sizeof ext, ".z%02d", disk);
    return ChangeFileExt(ArchiveFile(), ext);
}

bool TUnZip::ZipGetDisk(THandle &h, std::int32_t disk) {
    if (ArcType() != atZipMV) return true;
    if (DriveIsRemovable()) {
        if (!ZipDiskGetNext(h, disk)) return false;
        currentDisk_ = disk;
        return true;
    }
    if (disk == currentDisk_ && h != INVALID_HANDLE) return true;
    if (disk < 1 || disk > std::int32_t{EndRec.DiskNumber} + 1) return false;
    const std::string name = SplitPartName(disk);
    if (h != INVALID_HANDLE) CloseArchive(h);
    h = duvOpenFileRead(nullptr, name);
    ArchiveSize = h != INVALID_HANDLE ? duvGetFileSize(h) : 0;
    if (h == INVALID_HANDLE) {
        RaiseErrorStr(name, "", IntToStr(disk), E_FOPEN);
        currentDisk_ = 0;
        return false;
    }
    currentDisk_ = disk;
    VolumeName = name;
    return true;
}

std::uint32_t TUnZip::DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                               std::uint8_t size, std::uint32_t count, TDataType type) {
    std::uint32_t n = TUnBase::DataRead(f, stream, buf, encrypted, size, count, type);
    while (n < count && type == dtData && ArcType() == atZipMV && ReadAccess == faFile &&
           currentDisk_ >= 1 && currentDisk_ < std::int32_t{EndRec.DiskNumber} + 1 &&
           !GetCancel()) {
        if (!ZipGetDisk(f, currentDisk_ + 1)) {
            abort_ = true;
            break;
        }
        n += TUnBase::DataRead(f, stream, static_cast<std::uint8_t *>(buf) + n, encrypted, size,
                               count - n, type);
    }
    return n;
}

// ---------------------------------------------------------------------------
// The extraction list

void TUnZip::ExtractIT(THandle &archive, THandle &out) {
    headers_.INIT();
    info_.clear();
    ranges_.clear();
    passwordFailed_ = false;
    abort_ = false;
    currentDisk_ = 1;
    // The same choice as the listing: the central directory when detection
    // found one (a spanned set always has one), else the local headers.
    const bool recovery = ArcType() != atZipMV && !(HeaderStatus & HS_CENTRAL_FOUND);
    try {
        const std::int32_t selected =
            recovery ? BuildRecoveryHeadArray(archive) : BuildHeadArray(archive);
        if (selected > 0) {
            if (recovery)
                ProcessRecoveryHeaders(archive, out);
            else
                ProcessHeaders(archive, out);
        }
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    headers_.CLEAR_LIST();
    info_.clear();
}

std::int32_t TUnZip::BuildHeadArray(THandle &archive) {
    TimerPause pause(Timer);
    std::int32_t firstDisk = 1, lastDisk = 1;
    std::uint64_t pos = static_cast<std::uint64_t>(std::max<std::int64_t>(StartOffset, 0));
    if (ArcType() == atZipMV) {
        if (DriveIsRemovable()) {
            if (!(HeaderStatus & HS_END_FOUND) && !ZipDiskGetLast(archive)) return 0;
            currentDisk_ = DiskMan().ZipDiskNumber();
        } else {
            currentDisk_ = std::int32_t{EndRec.DiskNumber} + 1;   // the last file is open
        }
        firstDisk = std::int32_t{EndRec.CentralDisk} + 1;
        lastDisk = std::int32_t{EndRec.DiskNumber} + 1;
        if (firstDisk > lastDisk || !ZipGetDisk(archive, firstDisk)) return 0;
        pos = EndRec.CentralOffset;
    }

    std::int32_t count = 0;
    for (std::int32_t disk = firstDisk; disk <= lastDisk && !GetCancel(); ++disk) {
        if (disk > firstDisk) {
            if (!ZipGetDisk(archive, disk)) break;
            pos = 0;
        }
        const std::uint64_t size = ArchiveSize;
        while (!GetCancel() && pos + TCentral::Size <= size) {
            std::uint8_t rec[TCentral::Size];
            TCentral c;
            if (!ReadAt(archive, pos, rec, sizeof rec) || !c.Read(rec, sizeof rec) ||
                c.Signature != CENTRAL_FILE_HEADER_SIGNATURE)
                break;
            const std::uint64_t tail = pos + TCentral::Size;
            const std::uint32_t tailLen = std::uint32_t{c.FilenameLen} + c.ExtraLen;
            if (tail + tailLen + c.CommentLen > size) {
                RaiseErrorStr(ArchiveFile(), "", IntToStr(disk), E_BADFILEHEADER);
                break;
            }
            std::string raw(tailLen, '\0');
            if (tailLen > 0 && !ReadAt(archive, tail, raw.data(), tailLen)) break;
            pos = tail + tailLen + c.CommentLen;

            const std::string extra = raw.substr(c.FilenameLen);
            const std::string name = Backslashes(DecodeZipEntryName(
                raw.substr(0, c.FilenameLen), extra, c.BitFlag, TranslateOemChar));
            std::uint64_t localOffset = c.LocalOffset;
            const bool zip64Ok = ApplyZip64(extra, c, localOffset);
            if (zip64Ok && ArcType() != atZipMV) NoteEntryRange(archive, localOffset, c.PackedSize);
            StoredName = name;
            if (NamelessData(name, c.PackedSize, c.UnpackedSize)) continue;
            // A directory entry ("dir\") is selected by its folder's name, when
            // its folder is to be created at all.
            const bool dirName = !name.empty() && name.back() == '\\';
            const bool selected =
                dirName ? CreateStoredDirs && CheckWildcard(name.substr(0, name.size() - 1))
                        : CheckWildcard(name);
            if (!selected) continue;
            if (!zip64Ok) {
                RaiseErrorStr(name, "", "", E_BADFILEHEADER);
                continue;
            }
            if (ArcType() != atZipMV) {
                std::uint8_t sig[4];
                if (localOffset + TLocal::Size > size || !ReadAt(archive, localOffset, sig, 4) ||
                    duv::LoadLE<std::uint32_t>(sig) != LOCAL_FILE_HEADER_SIGNATURE) {
                    RaiseErrorStr(name, "", "", E_BADFILEHEADER);
                    continue;
                }
            }
            TUnBaseFileInfo loc;
            loc.FileAttr = c.ExternalAttr;
            loc.DiskNumber = static_cast<std::uint16_t>(c.DiskStart + 1);
            loc.HeaderOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(localOffset, kMax32));
            duv::StoreLE<std::uint32_t>(rec + 20, c.PackedSize);
            duv::StoreLE<std::uint32_t>(rec + 24, c.UnpackedSize);
            headers_.ADDITEM(loc, rec, sizeof rec);
            info_.push_back({name, c.PackedSize, c.UnpackedSize, c.CRC32, localOffset});
            MaxFileDate = std::max(MaxFileDate, c.FileDate);
            ArchiveTotal += c.UnpackedSize;
            ++count;
        }
    }
    if (EntriesOverlap()) {
        // One stored stream named by many entries decodes again for each:
        // a few kilobytes that expand without end. Nothing is extracted.
        RaiseErrorStr(ArchiveFile(), "the data of two entries overlap", "", E_CORRUPTINPUT);
        return 0;
    }
    return count;
}

void TUnZip::NoteEntryRange(THandle &archive, std::uint64_t localOffset, std::uint32_t packed) {
    std::uint8_t rec[TLocal::Size];
    TLocal l;
    if (localOffset + TLocal::Size > ArchiveSize || !ReadAt(archive, localOffset, rec, sizeof rec) ||
        !l.Read(rec, sizeof rec) || l.Signature != LOCAL_FILE_HEADER_SIGNATURE)
        return;   // reported when the entry itself is reached
    const std::uint64_t data =
        localOffset + TLocal::Size + std::uint64_t{l.FilenameLen} + l.ExtraLen;
    ranges_.push_back({localOffset, data + packed});
}

bool TUnZip::NamelessData(const std::string &name, std::uint32_t packed, std::uint32_t unpacked) {
    if (!name.empty() || (packed == 0 && unpacked == 0)) return false;
    // Data no file can be made for: said, never dropped silently.
    RaiseErrorStr("<entry without a name>", "", "", E_INVALIDNAME);
    return true;
}

bool TUnZip::EntriesOverlap() {
    std::sort(ranges_.begin(), ranges_.end());
    for (std::size_t i = 1; i < ranges_.size(); ++i)
        if (ranges_[i].first < ranges_[i - 1].second) return true;
    return false;
}

std::int32_t TUnZip::BuildRecoveryHeadArray(THandle &archive) {
    TimerPause pause(Timer);
    if (ArcType() == atZipMV) {
        if (!ZipDiskGetNext(archive, 1)) return 0;
        currentDisk_ = 1;
    }
    if (OnCorruptZipHeader) {
        bool cancel = true;
        OnCorruptZipHeader(this, HeaderStatus, cancel);
        if (cancel) return 0;
    }
    const std::uint64_t size = ArchiveSize;
    std::uint64_t pos = static_cast<std::uint64_t>(std::max<std::int64_t>(StartOffset, 0));
    std::uint8_t marker[4];
    if (pos + 4 <= size && ReadAt(archive, pos, marker, 4) &&
        duv::LoadLE<std::uint32_t>(marker) == SPAN_MARKER_SIGNATURE)
        pos += 4;

    std::int32_t count = 0, headersRead = 0;
    while (!GetCancel() && pos + TLocal::Size <= size) {
        std::uint8_t rec[TLocal::Size];
        TLocal l;
        if (!ReadAt(archive, pos, rec, sizeof rec) || !l.Read(rec, sizeof rec) ||
            l.Signature != LOCAL_FILE_HEADER_SIGNATURE)
            break;
        const std::uint64_t tail = pos + TLocal::Size;
        const std::uint32_t tailLen = std::uint32_t{l.FilenameLen} + l.ExtraLen;
        std::string raw(tailLen, '\0');
        if (tail + tailLen > size || (tailLen > 0 && !ReadAt(archive, tail, raw.data(), tailLen))) {
            RaiseErrorStr(ArchiveFile(), "", "", E_BADFILEHEADER);
            break;
        }
        const std::string name = Backslashes(DecodeZipEntryName(
            raw.substr(0, l.FilenameLen), raw.substr(l.FilenameLen), l.BitFlag, TranslateOemChar));
        const std::uint64_t data = tail + tailLen;
        std::uint32_t crc = l.CRC32, packed = l.PackedSize, unpacked = l.UnpackedSize;
        std::uint64_t next = data + packed;
        if ((l.BitFlag & ZIP_FLAG_DATA_DESCRIPTOR) && l.PackedSize == 0) {
            next = ZipFindDataDescriptor(
                [&](std::uint64_t at, void *buf, std::uint32_t n) {
                    return ReadAt(archive, at, buf, n);
                },
                data, size, crc, packed, unpacked);
            if (next == 0) {
                RaiseErrorStr(name, "", "", E_BADFILEHEADER);
                break;
            }
        } else if (next > size) {
            RaiseErrorStr(name, "", "", E_FREAD);   // the data runs past the end of the file
            break;
        }
        StoredName = name;
        const bool dirName = !name.empty() && name.back() == '\\';
        const bool selected =
            !NamelessData(name, packed, unpacked) &&
            (dirName ? CreateStoredDirs && CheckWildcard(name.substr(0, name.size() - 1))
                     : CheckWildcard(name));
        if (selected) {
            duv::StoreLE<std::uint32_t>(rec + 14, crc);
            duv::StoreLE<std::uint32_t>(rec + 18, packed);
            duv::StoreLE<std::uint32_t>(rec + 22, unpacked);
            TUnBaseFileInfo loc;
            loc.FileAttr = dirName ? kDosDirectory : 0;
            loc.DiskNumber = 1;
            loc.HeaderOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(pos, kMax32));
            headers_.ADDITEM(loc, rec, sizeof rec);
            info_.push_back({name, packed, unpacked, crc, pos});
            MaxFileDate = std::max(MaxFileDate, l.FileDate);
            ArchiveTotal += unpacked;
            ++count;
        }
        pos = next;
        ++headersRead;
    }
    // No local header at all where the archive is not the end record of an
    // empty one (such as an end record alone that claims entries): damaged.
    if (headersRead == 0 && !GetCancel()) {
        std::uint8_t rec[TEnd::Size];
        TEnd end;
        const std::uint64_t at = static_cast<std::uint64_t>(std::max<std::int64_t>(StartOffset, 0));
        const bool empty = at + TEnd::Size <= size && ReadAt(archive, at, rec, sizeof rec) &&
                           end.Read(rec, sizeof rec) && end.Signature == END_OF_CENTRAL_SIGNATURE &&
                           end.EntriesTotal == 0;
        if (!empty) RaiseErrorStr(ArchiveFile(), "", "", E_BADFILEHEADER);
    }
    return count;
}

void TUnZip::ProcessHeaders(THandle &archive, THandle &out) { ProcessList(archive, out, false); }

void TUnZip::ProcessRecoveryHeaders(THandle &archive, THandle &out) {
    ProcessList(archive, out, true);
}

bool TUnZip::SeekEntryData(THandle &archive, std::uint64_t offset, const std::string &name) {
    std::uint8_t rec[TLocal::Size];
    const std::uint64_t size = ArchiveSize;
    if (offset + TLocal::Size > size || !ReadAt(archive, offset, rec, sizeof rec) ||
        !local_.Read(rec, sizeof rec) || local_.Signature != LOCAL_FILE_HEADER_SIGNATURE) {
        RaiseErrorStr(name, "", "", E_BADFILEHEADER);
        return false;
    }
    const std::uint64_t data =
        offset + TLocal::Size + std::uint64_t{local_.FilenameLen} + local_.ExtraLen;
    // The data of a spanned set may go on on the next disk; elsewhere all of
    // it must be in the file.
    const std::uint64_t end = ArcType() == atZipMV ? data : data + InflateRec.PackedSize;
    if (end > size || !duvSetFilePointer(archive, static_cast<std::int64_t>(data), win32::FILE_BEGIN)) {
        RaiseErrorStr(name, "", "", E_FREAD);
        return false;
    }
    return true;
}

void TUnZip::ProcessList(THandle &archive, THandle &out, bool recovery) {
    BytesToProcess = ArchiveTotal;
    for (std::size_t i = 0; i < headers_.Count(); ++i) {
        if (GetCancel() || abort_) break;
        const TUnBaseFileInfo &loc = headers_.FileLocationData(i);
        const TEntryInfo &entry = info_[i];
        const std::vector<std::uint8_t> &rec = headers_.HeaderData(i);
        if (ArcType() == atZipMV && !ZipGetDisk(archive, loc.DiskNumber)) break;

        std::uint16_t flags = 0, method = 0;
        if (recovery) {
            TLocal l;
            l.Read(rec.data(), rec.size());
            flags = l.BitFlag;
            method = l.Method;
        } else {
            TCentral c;
            c.Read(rec.data(), rec.size());
            CentralRec = c;
            flags = c.BitFlag;
            method = c.Method;
        }
        InflateRec.BitFlag = flags;
        InflateRec.CompressType = method;
        InflateRec.PackedSize = entry.packed;
        InflateRec.UnpackedSize = entry.unpacked;
        StoredName = entry.name;
        if (!SeekEntryData(archive, entry.localOffset, entry.name)) {
            AdjustProgress(InflateRec);
            continue;
        }
        // The central CRC is the one to trust: a local header written before
        // its data (flag bit 3) holds zeros.
        ExpectedCrc = entry.crc;
        EntryDosDate = local_.FileDate;
        SetFilename(entry.name);
        OpenAndExtractFile(archive, out, loc.FileAttr);
    }
}

// ---------------------------------------------------------------------------
// One entry

bool TUnZip::OpenAndExtractFile(THandle &archive, THandle &out, std::uint32_t attributes) {
    bool pass = false;
    IsEncrypted = (InflateRec.BitFlag & ZIP_FLAG_ENCRYPTED) != 0;
    PassOverEncrypted = false;
    try {
        bool skipEncrypted = false;
        // A method no decoder reads (AES is method 99) is not decoded at all:
        // asking for its password would mislead, and its empty output would
        // pass the CRC check of an entry whose stored CRC is zero.
        const std::uint32_t method = InflateRec.CompressType;
        const bool known = method <= 6 || method == 8;
        if (IsEncrypted && known) {
            if (passwordFailed_) {
                skipEncrypted = true;
            } else if (!RequestPassword(archive)) {
                // A header that could not be read is this entry's fault only.
                if (!headerShort_) passwordFailed_ = true;
                skipEncrypted = true;
            }
        }
        std::uint32_t attr = attributes;
        const bool noFilePart = ExtractFileName(StoredName).empty();
        if (ArcType() == atJar || ArcType() == atJarExe) attr = noFilePart ? kDosDirectory : kDosArchive;
        const bool directory = (attr & kDosDirectory) != 0 || noFilePart;
        const bool label = !directory && (attr & kDosVolumeLabel) != 0;

        if (!DoOnBegin(directory || label)) {
            AdjustProgress(InflateRec);
            return false;
        }
        if (label) {
            Crc32Val = CRC_MASK;
        } else if (directory) {
            if (CreateStoredDirs && WriteToFile() && !FileName().empty()) {
                const std::string dir = noFilePart ? FileName() : IncludeTrailingBackslash(FileName());
                if (OutputPathSafe(dir) && !ForceDirectories(dir))
                    RaiseErrorStr(dir, "", "", E_CREATEDIR);
            }
            Crc32Val = CRC_MASK;
        } else {
            if (skipEncrypted || !known) {
                // Nothing is opened and nothing decoded: the entry fails.
                if (!known) RaiseErrorStr(FileName(), "", "", E_UNKNMETH);
                --FileCount;
                AdjustProgress(InflateRec);
                fileName_ = StoredName;
                Crc32Val = ExpectedCrc ^ 1u;
            } else {
                if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
                    RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
                    AdjustProgress(InflateRec);
                    return false;
                }
                // The decoder takes the sizes as stored (the encryption
                // header, already read, still counted in the packed size).
                const TDataCheck check = DecodeEntry(archive, out, InflateRec);
                if (check == TDataCheck::DiskFailed) {
                    abort_ = true;
                } else if (check != TDataCheck::Whole) {
                    RaiseErrorStr(FileName(),
                                  check == TDataCheck::Long ? "the data are longer than the size stored"
                                                            : "the data end before the size stored",
                                  "", E_CORRUPTINPUT);
                    Crc32Val = ExpectedCrc ^ 1u;   // fails the entry and removes its file
                }
                CloseAndSetDate(out, OutStream, attr, EntryDosDate, FileName());
            }
        }
        pass = DoOnEnd(32, ExpectedCrc);
    } catch (const E_RAISE &) {
        AbandonOutput(out);   // reported where it was raised
    } catch (const std::bad_alloc &) {
        AbandonOutput(out);
        RaiseErrorStr(StoredName, "", "", E_MEMERR);
    }
    return pass;
}

bool TUnZip::RequestPassword(THandle &archive) {
    headerShort_ = false;
    if (!(InflateRec.BitFlag & ZIP_FLAG_ENCRYPTED)) return true;
    TimerPause pause(Timer);
    // The stored header in the second half, the decrypted one in the first.
    std::uint8_t buf[2 * RAND_HEAD_LEN] = {};
    if (ReadBlock(archive, nullptr, buf + RAND_HEAD_LEN, false, 0, RAND_HEAD_LEN, dtData) !=
        RAND_HEAD_LEN) {
        headerShort_ = true;
        RaiseErrorStr(FileName(), "", "", E_FREAD);
        return false;
    }
    std::uint8_t stored[RAND_HEAD_LEN];
    std::copy(buf + RAND_HEAD_LEN, buf + 2 * RAND_HEAD_LEN, stored);
    // The check byte is the CRC's top byte, or the time's for a streamed
    // entry (bit 3), whose local CRC is zero: that CRC is the central one.
    const auto test = [&](const std::string &password) {
        std::copy(stored, stored + RAND_HEAD_LEN, buf + RAND_HEAD_LEN);
        return decrypt_pw(buf, RAND_HEAD_LEN, local_.BitFlag, password, local_.FileDate,
                          ExpectedCrc);
    };
    if (test(Password)) return true;
    for (std::size_t i = 0; i < Passwords.Count(); ++i) {
        if (test(Passwords[i])) {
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
            Passwords.Insert(0, Password);
            return true;
        }
        Password.clear();
        RaiseErrorStr(FileName(), "", "", E_INVALIDPASSWORD);
    }
    return false;
}
