// TGZip: gathering the sources, one output per source, the member itself.
#include "engine/formats/tar/duvGZip.h"

#include "engine/core/Err_msgs.h"
#include "engine/core/duvTempFile.h"
#include "engine/core/duvSysUtils.h"
#include "engine/zip/duvDeflate.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace {

// Packs the selected files, each into a gzip file of its own, and reports the run through the
// component's events. CompressIT drives it: Gather walks FileSpec and fills files_ and
// ArchiveTotal, then PackOne takes the sources in turn and ends the run by returning false.
// PackOne chooses the output, opens both handles and has PackGzFile write the member into a
// temporary file, which is committed only after both handles are closed. PackGzFile depends only
// on its arguments and ArchiveTotal, so TTar::doMove can call it without a run.
constexpr std::uint8_t kFlagName = 0x08;

// Low byte first, as gzip requires on every machine: 0x12345678 is stored as 78 56 34 12.
void Put32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

TGZip::TGZip() {
    StoreArcType(atGZip);
    CompressMethod = cmDeflate;
    SetDefaultExt(".GZ");
}

void TGZip::SetArcType(TArcType) {
    StoreArcType(atGZip);
    if (Loading() || ArchiveFile().empty() || DefaultExt().empty()) return;
    const std::string &a = ArchiveFile();
    // The length test comes first because substr would throw for a name shorter than the
    // extension. Case is ignored: with .GZ as the extension, notes.gz stays as it is and notes.txt
    // gets it appended.
    if (a.size() < DefaultExt().size() ||
        UpperCase(a.substr(a.size() - DefaultExt().size())) != UpperCase(DefaultExt()))
        SetArchiveFile(a + DefaultExt());
}

std::string TGZip::CompressionMethodUsed(int method) {
    switch (method) {
    case 0: return "Stored";
    case 8: return GetDeflateMethodStr(0);
    default: return "Unknown";
    }
}

void TGZip::WriteAll(THandle out, const void *buf, std::size_t n, const std::string &name) {
    if (duvWriteFile(out, buf, static_cast<std::uint32_t>(n)) != n) RaiseError(name, "", "", E_WRITEERROR);
}

std::uint64_t TGZip::PackGzFile(THandle src, THandle out, const std::string &storedName,
                                std::uint32_t mtime) {
    std::uint8_t head[10] = {0x1F, 0x8B, 8, kFlagName, 0, 0, 0, 0, 0, 0};
    Put32(head + 4, mtime);
    WriteAll(out, head, sizeof head, storedName);
    // The extra byte is the NUL that ends the name field announced by kFlagName; without it a
    // reader would take deflate data for part of the name.
    WriteAll(out, storedName.c_str(), storedName.size() + 1, storedName);

    // The min keeps the unsigned difference from wrapping when the position lies past the end:
    // size 100 and position 120 give 0.
    const std::uint64_t srcSize = duvGetFileSize(src) - std::min<std::uint64_t>(duvGetFileSize(src), duvGetFilePos(src));
    Crc32Val = CRC_MASK;
    TDeflateEntry entry;
    entry.BytesToRead = srcSize;
    entry.ArchiveTotal = ArchiveTotal;
    if (DeflateIT(*this, entry, src, out, nullptr, nullptr, false) == 0) {
        // An empty source still needs a deflate stream: one empty final block.
        static const std::uint8_t empty[2] = {0x03, 0x00};
        WriteAll(out, empty, 2, storedName);
    }
    // BytesToRead comes back as what is left, so the difference is the number of bytes really
    // read.
    const std::uint64_t read = srcSize - entry.BytesToRead;
    std::uint8_t tail[8];
    Put32(tail, Crc32Val ^ CRC_MASK);
    // The gzip size field holds the length modulo 2^32: a 5 GiB source stores 1 GiB here, while
    // the return value keeps the full count.
    Put32(tail + 4, static_cast<std::uint32_t>(read));
    WriteAll(out, tail, sizeof tail, storedName);
    return read;
}

void TGZip::Gather() {
    files_.clear();
    for (std::size_t i = 0; i < FileSpec.Count(); ++i) {
        win32::ProcessMessages();
        // A cancel can leave files_ partly filled; CompressIT tests GetCancel before each source,
        // so none of them is packed then.
        if (GetCancel()) return;
        std::string spec = FileSpec[i];
        if (ExtractFilePath(spec).empty()) spec = GetDefaultDir() + spec;
        BaseDir = ExtractFilePath(spec);
        SearchRecAction = [this](int, const std::string &dir, const win32::TFindData &d) {
            if ((d.attributes & win32::faDirectory) || !CheckAttributes(d.attributes)) return;
            files_.push_back({dir + d.name, static_cast<std::uint32_t>(d.size), TFileTimeToInt(d.lastWriteTime)});
            ArchiveTotal += d.size;
        };
        ReportDirChange = nullptr;
        SearchTree(static_cast<int>(i), ExtractFileName(spec), BaseDir);
    }
}

bool TGZip::PackOne(const TSource &s) {
    // Only the folder of ArchiveFile counts, its file name is not used. Sources of the same name
    // from different folders share one output, so the later one meets the exists check below.
    const std::string output = ExtractFilePath(ArchiveFile()) + ExtractFileName(s.path) + DefaultExt();
    bool go = true;
    if (OnBegin) OnBegin(this, s.path, FileCount, go);
    if (GetCancel()) return false;
    if (!go) return true;
    if (duvFileExists(output)) {
        if (!OnFileExists) {
            RaiseError(output, "OnFileExists", "", E_REQUIREDEVENT);
            return false;
        }
        // The handler starts from the component's OverwriteMode and may change it; only omSkip
        // keeps the old file.
        TOverwriteMode mode = OverwriteMode;
        OnFileExists(this, output, duvConvertDate(s.date), mode);
        if (mode == omSkip) return !GetCancel();
    }
    THandle src = duvOpenFileRead(nullptr, s.path);
    if (src == INVALID_HANDLE) {
        RaiseErrorStr(s.path, "", "", E_FOPEN);
        // True lets the run go on with the next source; OnEnd is not called for this one.
        return true;
    }
    TTempFile tempFile(output);
    const std::string &temp = tempFile.Name();
    THandle out = temp.empty() ? INVALID_HANDLE : duvOpenFileWrite(nullptr, temp, true);
    if (out == INVALID_HANDLE) {
        duvCloseFile(src);
        RaiseErrorStr(output, "", "", E_FOPEN);
        return true;
    }
    const std::uint32_t dos = GetDateTime(s.date);
    bool ok = true;
    try {
        PackGzFile(src, out, ExtractFileName(s.path),
                   static_cast<std::uint32_t>(DosDateToUnix(duvConvertDate(dos))));
        if (DateAttribute == daFileDate) {
            const win32::TFileTime utc = win32::LocalFileTimeToFileTime(win32::DosDateTimeToFileTime(dos));
            win32::SetFileTimes(out, nullptr, nullptr, &utc);
        }
    } catch (const E_RAISE &) {
        ok = false;   // reported where it was raised
    }
    // Both handles must be closed before the temporary file is renamed and before a moved source
    // is erased.
    duvCloseFile(src);
    duvCloseFile(out);
    ok = ok && !GetCancel() && tempFile.Commit();
    if (!ok) {
        if (!GetCancel()) RaiseErrorStr(output, "", "", E_WRITEERROR);
    } else {
        lastOutput_ = output;
        ++FilesPacked;
        if (Switch == swMove) EraseFile(s.path, DeleteOptions);
    }
    if (OnEnd) OnEnd(this, s.path, ok);
    return !GetCancel();
}

void TGZip::CompressIT() {
    if (ArchiveFile().empty() || FileSpec.Count() == 0) return;
    if (Switch == swDelete) {
        RaiseError(ArchiveFile(), "", "", E_INVALIDARC);
        return;
    }
    if (Switch == swRead) {
        ReadFileInfo();
        return;
    }
    if (OnActivate) OnActivate(this);
    Timer.Start();
    // Called on the normal path and before a rethrow, so the timer stops and OnDeactivate answers
    // OnActivate even when packing throws.
    const auto finish = [this] {
        Timer.Stop();
        if (OnElapsedTime) OnElapsedTime(this, Timer.Elapsed());
        if (OnDeactivate) OnDeactivate(this);
    };
    try {
        Gather();
        BytesToProcess = ArchiveTotal;
        for (const TSource &s : files_) {
            if (GetCancel()) break;
            ++FileCount;
            if (!PackOne(s)) break;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}
