// TUUDecode: finds the section, decodes it through the extraction write
// procedure (CRC-32 on the way, for the tester) and follows its volumes.
#include "engine/formats/uue/duvUUDecode.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/uue/duvUUText.h"

namespace {

constexpr std::uint32_t kBlock = 32768;
constexpr std::uint32_t kDosArchive = 0x20;

// The number an extension of digits stands for ("x.001" is volume 1); -1 else.
std::int32_t ExtensionNumber(const std::string &name) {
    const std::string ext = ExtractFileExt(name);
    if (ext.size() < 2 || ext.size() > 4) return -1;
    std::int32_t n = 0;
    for (std::size_t i = 1; i < ext.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(ext[i]))) return -1;
        n = n * 10 + (ext[i] - '0');
    }
    return n;
}

} // namespace

TUUDecode::TUUDecode() { StoreArcType(atUue); }

void TUUDecode::SetVolumeStartNum(std::int32_t n) { volumeStartNum_ = std::clamp(n, 0, 10); }

std::string TUUDecode::VolumeFileName(const std::string &name, std::int32_t n) {
    const std::string digits = IntToStr(n);
    const std::string ext = ExtractFileExt(name);
    if (ext.empty()) return name + digits;
    const std::string stem = name.substr(0, name.size() - ext.size());
    const std::string body = ext.substr(1);
    if (digits.size() >= body.size()) return stem + "." + digits;
    return stem + "." + body.substr(0, body.size() - digits.size()) + digits;
}

bool TUUDecode::Refill(THandle &archive, TUULineSplitter &split) {
    std::vector<std::uint8_t> buf(kBlock);
    const std::uint32_t n = ReadBlock(archive, nullptr, buf.data(), false, 0, kBlock, dtData);
    if (n == 0) return false;
    split.Feed(buf.data(), n);
    readTotal_ += n;
    BytesToProcess -= std::min<std::uint64_t>(n, BytesToProcess);
    return true;
}

void TUUDecode::Flush(THandle &out, std::string &pending, bool all) {
    while (!pending.empty() && (all || pending.size() >= kBlock)) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(pending.size(), kBlock));
        WriteBlock(out, OutStream, true, n, 32, false, pending.data());
        pending.erase(0, n);
        produced_ += n;
        doBranchProgress(std::min(readTotal_, ArchiveTotal), ArchiveTotal, ArchiveTotal);
    }
}

bool TUUDecode::NextVolume(THandle &archive, std::int32_t &number) {
    ++number;
    std::string name = VolumeFileName(ArchiveFile(), number);
    if (!GetNextVolume(name, number)) return false;
    CloseArchive(archive);
    archive = INVALID_HANDLE;
    if (!OpenArchive(archive, name)) {
        RaiseErrorStr(name, "", IntToStr(number), E_FOPEN);
        OpenArchive(archive, ArchiveFile());
        return false;
    }
    VolumeName = name;
    ArchiveTotal += ArchiveSize;
    BytesToProcess += ArchiveSize;
    return true;
}

bool TUUDecode::DecodeSection(THandle &archive, THandle &out, TUUTextReader &reader,
                              TUULineSplitter &split, std::string &pending) {
    const std::int32_t fromName = ExtensionNumber(ArchiveFile());
    std::int32_t number = fromName >= 0 ? fromName : volumeStartNum_;
    std::string line;
    bool eof = false;
    for (;;) {
        while (!GetCancel() && !reader.Finished()) {
            if (!split.Next(line, eof)) {
                if (eof) break;
                eof = !Refill(archive, split);
                continue;
            }
            if (reader.Line(line, pending) == TUUTextReader::TStep::Error) {
                Flush(out, pending, true);
                RaiseErrorStr(StoredName, "", "", reader.ErrorCode());
                return false;
            }
            Flush(out, pending, false);
        }
        if (GetCancel()) break;
        const bool more = duvFileExists(VolumeFileName(ArchiveFile(), number + 1));
        const bool complete = reader.InputEnded(pending, more);
        Flush(out, pending, true);
        if (complete) return true;
        // The section goes on in the next volume, or the text was cut.
        if (!NextVolume(archive, number)) break;
        split = TUULineSplitter();
        eof = false;
    }
    RaiseErrorStr(StoredName, "", "", E_EOLNOTFOUND);
    return false;
}

void TUUDecode::ExtractIT(THandle &archive, THandle &out) {
    produced_ = readTotal_ = 0;
    ArchiveTotal = BytesToProcess = ArchiveSize;
    TUUTextReader reader(MaxHeaderLines);
    TUULineSplitter split;
    std::string line, first;
    bool begun = false, eof = false;
    while (!begun && !reader.GaveUp() && !GetCancel()) {
        if (!split.Next(line, eof)) {
            if (eof) break;
            eof = !Refill(archive, split);
            continue;
        }
        begun = reader.Line(line, first) == TUUTextReader::TStep::Begin;
    }
    if (!begun) {
        if (!GetCancel()) RaiseErrorStr(ArchiveFile(), "", "", E_BADFILEHEADER);
        return;
    }
    std::string name = reader.Name();
    std::replace(name.begin(), name.end(), '/', '\\');
    InflateRec = TInflateRec{};
    InflateRec.UnpackedSize = reader.HaveSize() ? static_cast<std::uint32_t>(reader.Size()) : 0;
    // The text carries no date: the decoded file gets the text's own.
    EntryDosDate = duvGetFileDate(archive, dtLastWrite);
    MaxFileDate = EntryDosDate;
    SetFilename(name);
    if (!CheckWildcard(StoredName) || !DoOnBegin(false)) return;
    if (WriteToFile() && FileName().empty()) return;   // an unsafe name, reported by SetFilename
    if (!Open_OutFile(out, OutStream, StoredName, FileName())) {
        RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
        return;
    }
    Crc32Val = CRC_MASK;
    bool complete = false;
    try {
        complete = DecodeSection(archive, out, reader, split, first);
    } catch (const E_RAISE &) {
        AbandonOutput(out);   // reported where it was raised
        return;
    }
    // A "size" line that disagrees with what was decoded fails the file too.
    if (complete && reader.HaveSize() && produced_ != reader.Size()) complete = false;
    CloseAndSetDate(out, OutStream, kDosArchive, EntryDosDate, FileName());
    DoOnEnd(32, complete ? Crc32Val : Crc32Val ^ 1u);
}
