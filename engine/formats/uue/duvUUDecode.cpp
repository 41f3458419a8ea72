// TUUDecode: finds each section in turn, decodes it through the extraction
// write procedure (CRC-32 on the way, for the tester) and follows its volumes.
#include "engine/formats/uue/duvUUDecode.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/uue/duvUUText.h"

namespace {

// Serves both as the most that Refill reads at once and as the unit in which Flush writes.
constexpr std::uint32_t kBlock = 32768;
constexpr std::uint32_t kDosArchive = 0x20;

} // namespace

TUUDecode::TUUDecode() { StoreArcType(atUue); }

// Returns -1 for an extension that is not one to three digits, which makes DecodeSection count
// from volumeStartNum_ instead. ExtractFileExt keeps the dot, hence the sizes 2 to 4: ".012" gives
// 12, ".uue" gives -1.
std::int32_t TUUDecode::VolumeNumberOf(const std::string &name) {
    const std::string ext = ExtractFileExt(name);
    if (ext.size() < 2 || ext.size() > 4) return -1;
    std::int32_t n = 0;
    for (std::size_t i = 1; i < ext.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(ext[i]))) return -1;
        n = n * 10 + (ext[i] - '0');
    }
    return n;
}

// This is the number of the volume already open, so the first one looked for is n + 1.
void TUUDecode::SetVolumeStartNum(std::int32_t n) { volumeStartNum_ = std::clamp(n, 0, 10); }

// The number replaces the end of the extension and keeps its length while it fits: "a.uue" with 1
// gives "a.uu1", with 12 "a.u12", and "a.009" with 10 gives "a.010". From as many digits as the
// extension has, they replace it whole; without an extension they are appended.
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
    // BytesToProcess is unsigned, so the amount taken off is capped to keep it from wrapping below
    // zero.
    BytesToProcess -= std::min<std::uint64_t>(n, BytesToProcess);
    return true;
}

// Without `all`, only full blocks leave and the rest waits for more lines: of 70000 pending bytes,
// 65536 are written and 4464 stay. Discarded bytes do not count in produced_.
void TUUDecode::Flush(THandle &out, std::string &pending, bool all) {
    if (discard_) {
        pending.clear();
        return;
    }
    while (!pending.empty() && (all || pending.size() >= kBlock)) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(pending.size(), kBlock));
        WriteBlock(out, OutStream, true, n, 32, false, pending.data());
        pending.erase(0, n);
        produced_ += n;
        doBranchProgress(std::min(readTotal_, ArchiveTotal), ArchiveTotal, ArchiveTotal);
    }
}

// The caller's number advances even when no volume is opened. Names are built from ArchiveFile()
// each time, not from the volume before.
bool TUUDecode::NextVolume(THandle &archive, std::int32_t &number) {
    ++number;
    std::string name = VolumeFileName(ArchiveFile(), number);
    if (!GetNextVolume(name, number)) return false;
    CloseArchive(archive);
    archive = INVALID_HANDLE;
    if (!OpenArchive(archive, name)) {
        RaiseErrorStr(name, "", IntToStr(number), E_FOPEN);
        // The handle was closed above, so the first file is opened again for the caller, which
        // still holds `archive`.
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
    const std::int32_t fromName = VolumeNumberOf(ArchiveFile());
    std::int32_t number = fromName >= 0 ? fromName : volumeStartNum_;
    std::string line;
    bool eof = false;
    for (;;) {
        while (!GetCancel() && !reader.Finished()) {
            if (!split.Next(line, eof)) {
                // eof is set only after a Refill without data, so the splitter is asked once more
                // with eof true before the loop ends.
                if (eof) break;
                eof = !Refill(archive, split);
                continue;
            }
            if (reader.Line(line, pending) == TUUTextReader::TStep::Error) {
                // What was decoded before the bad line is still written out.
                Flush(out, pending, true);
                RaiseErrorStr(StoredName, "", "", reader.ErrorCode());
                return false;
            }
            Flush(out, pending, false);
        }
        if (GetCancel()) break;
        const bool more = duvFileExists(VolumeFileName(ArchiveFile(), number + 1));
        // InputEnded also receives pending, so the full flush has to come after it.
        const bool complete = reader.InputEnded(pending, more);
        Flush(out, pending, true);
        if (complete) return true;
        // The section goes on in the next volume, or the text was cut.
        if (!NextVolume(archive, number)) break;
        // A fresh splitter keeps unread text of the old volume from running into the new one.
        split = TUULineSplitter();
        eof = false;
    }
    RaiseErrorStr(StoredName, "", "", E_EOLNOTFOUND);
    return false;
}

void TUUDecode::ExtractIT(THandle &archive, THandle &out) {
    produced_ = readTotal_ = 0;
    ArchiveTotal = BytesToProcess = ArchiveSize;
    // Shared by all sections: text buffered behind one section's end is where the search for the
    // next begins.
    TUULineSplitter split;
    bool eof = false;
    // One file after the other: a text may carry several sections.
    for (bool firstSection = true; !GetCancel(); firstSection = false) {
        TUUTextReader reader(MaxHeaderLines);
        std::string line, first;
        bool begun = false;
        while (!begun && !reader.GaveUp() && !GetCancel()) {
            if (!split.Next(line, eof)) {
                if (eof) break;
                eof = !Refill(archive, split);
                continue;
            }
            begun = reader.Line(line, first) == TUUTextReader::TStep::Begin;
        }
        if (!begun) {
            // Text without a further section is a normal end once one was found; only a text with
            // none at all is an error.
            if (firstSection && !GetCancel()) RaiseErrorStr(ArchiveFile(), "", "", E_BADFILEHEADER);
            return;
        }
        // `first` goes on as the section's pending output, so anything decoded during the search
        // is kept.
        if (!ExtractSection(archive, out, reader, split, first)) return;
    }
}

bool TUUDecode::ExtractSection(THandle &archive, THandle &out, TUUTextReader &reader,
                               TUULineSplitter &split, std::string &first) {
    std::string name = reader.Name();
    std::replace(name.begin(), name.end(), '/', '\\');
    InflateRec = TInflateRec{};
    InflateRec.UnpackedSize = reader.HaveSize() ? static_cast<std::uint32_t>(reader.Size()) : 0;
    // The text carries no date: the decoded file gets the text's own.
    EntryDosDate = duvGetFileDate(archive, dtLastWrite);
    MaxFileDate = EntryDosDate;
    SetFilename(name);
    // A section not asked for is still read through, to reach the next one.
    const bool wanted = CheckWildcard(StoredName) && DoOnBegin(false) &&
                        !(WriteToFile() && FileName().empty());   // an unsafe name, reported by SetFilename
    if (wanted && !Open_OutFile(out, OutStream, StoredName, FileName())) {
        RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
        return false;
    }
    // produced_ runs on over all sections: 1000 before and 1500 after means that this one gave 500
    // bytes.
    const std::uint64_t producedBefore = produced_;
    Crc32Val = CRC_MASK;
    bool complete = false;
    try {
        discard_ = !wanted;
        complete = DecodeSection(archive, out, reader, split, first);
        discard_ = false;
    } catch (const E_RAISE &) {
        // Reset on this path too, or the flag would outlast the section.
        discard_ = false;
        if (wanted) AbandonOutput(out);   // reported where it was raised
        return false;
    }
    // An unwanted section that is incomplete also stops ExtractIT, since its end was not reached.
    if (!wanted) return complete;
    // A "size" line that disagrees with what was decoded fails the file too.
    if (complete && reader.HaveSize() && produced_ - producedBefore != reader.Size()) complete = false;
    CloseAndSetDate(out, OutStream, kDosArchive, EntryDosDate, FileName());
    // An incomplete file reports its CRC with the lowest bit flipped, so the value differs from
    // that of the data written.
    DoOnEnd(32, complete ? Crc32Val : Crc32Val ^ 1u);
    return complete;
}
