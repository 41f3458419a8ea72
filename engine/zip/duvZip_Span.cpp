// Spanned sets: an archive that does not fit on the removable disk holding
// its target is written over several disks, each labelled "PKBACK# 00n",
// from the complete temporary archive. Entries and directory records may be
// split across disks; the archive comment is dropped.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvDiskMan.h"
#include "engine/core/duvFileIO.h"
#include "engine/zip/duvZip.h"
#include "platform/win32/Win32Drives.h"

namespace {

constexpr std::uint32_t kSpanMarker = 0x08074B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::int64_t kNewDiskSpace = 50000;

} // namespace

bool TZip::SpanningNeeded(std::int64_t total) {
    GetArchiveDriveInfo();
    if (!DriveIsRemovable()) return false;
    // The archive being replaced frees its own space.
    std::int64_t free = DiskMan().FreeSpace().FreeBytes;
    if (!ArchiveIsNew) {
        if (THandle h = duvOpenFileRead(nullptr, ArchiveFile()); h != INVALID_HANDLE) {
            free += win32::GetFileSize(h);
            duvCloseFile(h);
        }
    }
    return total > free;
}

namespace {

// The disk in the drive and the file on it; bytes go to the current disk
// until its budget is spent, then the next disk is asked for.
class TSpanOutput {
public:
    TSpanOutput(TZip &zip, const std::string &name, std::uint32_t leaveOnFirst,
                std::function<bool(int disk, std::int64_t need)> insert)
        : zip_(zip), name_(name), leaveOnFirst_(leaveOnFirst), insert_(std::move(insert)) {}
    ~TSpanOutput() { Close(); }

    int Disk() const { return disk_; }            // 0-based
    std::int64_t Pos() const { return pos_; }     // on the current disk
    std::int64_t Left() const { return left_; }

    // Opens disk `disk_ + 1` needing `need` free bytes; false when refused.
    bool Next(std::int64_t need) {
        Close();
        const int number = disk_ + 2;
        if (!insert_(number, need)) return false;
        out_ = duvOpenFileWrite(&zip_, name_, true);
        if (out_ == INVALID_HANDLE) return false;
        char label[24];
        std::snprintf(label, sizeof label, "PKBACK# %03d", number);
        if (!zip_.DiskMan().ChangeDiskLabel(label)) {
            zip_.RaiseErrorStr(zip_.ArchiveFile(), label, "", E_WRITELABEL);
            return false;
        }
        ++disk_;
        pos_ = 0;
        left_ = zip_.DiskMan().FreeSpace().FreeBytes - (disk_ == 0 ? leaveOnFirst_ : 0);
        return left_ > 0;
    }
    // Writes the bytes, changing disks where the space runs out.
    bool Put(const std::uint8_t *p, std::size_t n, std::int64_t needOnNewDisk) {
        while (n > 0) {
            if (left_ <= 0 && !Next(needOnNewDisk)) return false;
            const std::size_t chunk = std::min<std::size_t>(n, 1 << 20);
            const auto k = static_cast<std::uint32_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(chunk)));
            if (duvWriteFile(out_, p, k) != k) {
                zip_.RaiseErrorStr(zip_.ArchiveFile(), "", "", E_WRITEERROR);
                return false;
            }
            p += k;
            n -= k;
            pos_ += k;
            left_ -= k;
        }
        return true;
    }
    // A record that must start on one disk begins on the next when fewer
    // than `size` bytes are left.
    bool Room(std::int64_t size, std::int64_t need) { return left_ >= size || Next(need); }
    bool Close() {
        if (out_ == INVALID_HANDLE) return true;
        const bool ok = duvCloseFile(out_);
        out_ = INVALID_HANDLE;
        return ok;
    }

private:
    TZip &zip_;
    std::string name_;
    std::int64_t leaveOnFirst_;
    std::function<bool(int, std::int64_t)> insert_;
    THandle out_ = INVALID_HANDLE;
    int disk_ = -1;
    std::int64_t pos_ = 0, left_ = 0;
};

} // namespace

bool TZip::WriteSpannedSet(THandle &temp, std::vector<TDirEntry> &entries) {
    int lastWritten = 0;
    // Asks for disk `number` until it is in the drive with `need` free bytes.
    const auto insert = [&](int number, std::int64_t need) {
        for (;;) {
            if (!OnInsertDisk) {
                RaiseErrorStr(ArchiveFile(), "OnInsertDisk", "", E_REQUIREDEVENT);
                return false;
            }
            bool cancel = true;
            OnInsertDisk(this, std::to_string(number), cancel);
            if (cancel || GetCancel()) return false;
            GetArchiveDriveInfo();
            const std::int32_t label = DiskMan().ZipDiskNumber();
            if (number > 1 && (label == 1 || label == lastWritten)) continue;   // a disk of this set
            const TDiscFreeSpace &space = DiskMan().FreeSpace();
            if (space.FreeBytes < space.TotalBytes) {
                if (!OnClearDisk) {
                    if (space.FreeBytes < need) {
                        RaiseErrorStr(ArchiveFile(), "OnClearDisk", "", E_REQUIREDEVENT);
                        return false;
                    }
                } else {
                    for (;;) {
                        bool cleared = false;
                        OnClearDisk(this, DiskMan().Drive(), static_cast<std::uint32_t>(need),
                                    static_cast<std::uint32_t>(DiskMan().FreeSpace().FreeBytes),
                                    static_cast<std::uint32_t>(DiskMan().FreeSpace().TotalBytes), cleared);
                        if (!cleared) return false;
                        GetArchiveDriveInfo();
                        if (DiskMan().FreeSpace().FreeBytes >= need) break;
                    }
                }
            }
            if (DiskMan().FreeSpace().FreeBytes >= need) {
                lastWritten = number;
                return true;
            }
        }
    };
    TSpanOutput out(*this, ArchiveFile(), LeaveSpaceOnFirstDisk, insert);
    const auto stop = [&] {
        out.Close();
        SetCancel(true);   // an unfinished set replaces nothing
        return false;
    };
    const std::uint8_t marker[4] = {0x50, 0x4B, 0x07, 0x08};
    static_assert(kSpanMarker == 0x08074B50);
    if (!out.Next(std::int64_t(LeaveSpaceOnFirstDisk) + kNewDiskSpace) || !out.Put(marker, 4, kNewDiskSpace))
        return stop();

    std::vector<std::uint8_t> buf(1 << 16);
    for (TDirEntry &e : entries) {
        TLocal local;
        std::uint8_t raw[TLocal::Size];
        if (!duvSetFilePointer(temp, e.central.LocalOffset, win32::FILE_BEGIN) ||
            duvReadFile(temp, raw, TLocal::Size) != TLocal::Size || !local.Read(raw, TLocal::Size)) {
            RaiseErrorStr(ArchiveFile(), e.name, "", E_FREAD);
            return stop();
        }
        if (!out.Room(TLocal::Size, kNewDiskSpace)) return stop();
        const std::int64_t from = e.central.LocalOffset;
        e.central.LocalOffset = static_cast<std::uint32_t>(out.Pos());
        e.central.DiskStart = static_cast<std::uint16_t>(out.Disk());
        std::int64_t rest = std::int64_t(TLocal::Size) + local.FilenameLen + local.ExtraLen +
                            e.central.PackedSize + e.descriptor;
        duvSetFilePointer(temp, from, win32::FILE_BEGIN);
        while (rest > 0) {
            const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(rest, buf.size()));
            if (duvReadFile(temp, buf.data(), n) != n) {
                RaiseErrorStr(ArchiveFile(), e.name, "", E_FREAD);
                return stop();
            }
            if (!out.Put(buf.data(), n, kNewDiskSpace)) return stop();
            rest -= n;
        }
        if (ProgressRoutine) ProgressRoutine(0, 0);
    }

    if (!out.Room(46, 46)) return stop();
    const int dirDisk = out.Disk();
    const std::int64_t dirPos = out.Pos();
    std::vector<std::uint8_t> dir;
    std::int64_t dirSize = 0;
    std::vector<int> startDisks;   // where each record begins
    for (const TDirEntry &e : entries) {
        dir.clear();
        AppendCentral(dir, e);
        if (!out.Room(TCentral::Size, 46)) return stop();
        startDisks.push_back(out.Disk());
        if (!out.Put(dir.data(), dir.size(), 46)) return stop();
        dirSize += static_cast<std::int64_t>(dir.size());
    }
    if (!out.Room(TEnd::Size, TEnd::Size)) return stop();
    const auto onLastDisk = std::count(startDisks.begin(), startDisks.end(), out.Disk());
    TEnd end;
    end.Signature = kEndSig;
    end.DiskNumber = static_cast<std::uint16_t>(out.Disk());
    end.CentralDisk = static_cast<std::uint16_t>(dirDisk);
    end.EntriesThisDisk = static_cast<std::uint16_t>(onLastDisk);
    end.EntriesTotal = static_cast<std::uint16_t>(entries.size());
    end.CentralSize = static_cast<std::uint32_t>(dirSize);
    end.CentralOffset = static_cast<std::uint32_t>(dirPos);
    end.CommentLen = 0;
    std::uint8_t rec[TEnd::Size];
    end.Write(rec, TEnd::Size);
    if (!out.Put(rec, TEnd::Size, TEnd::Size)) return stop();
    if (!out.Close()) {
        RaiseErrorStr(ArchiveFile(), "", "", E_CLOSEERROR);
        return stop();
    }
    WroteInPlace = true;   // the set is on the disks: the temporary file goes
    return true;
}
