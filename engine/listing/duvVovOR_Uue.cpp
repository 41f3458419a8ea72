// TVovOR for text-encoded files (UUE, XXE, Base64): there are no headers to
// walk. The preparation feeds the whole text to the reader the decoder uses
// and reports one entry per section it finds (a file may carry several, one
// after the other), with the size the section decodes to; the header size
// stays 0, which keeps the walk from starting. The date is that of the text
// file itself: nothing else is stored. A section the text ends inside goes
// on in the next volume (x.uue, x.uu1 ...; x.001, x.002 ...) when that file
// exists, as the decoder follows it, so the size is the whole file's.
#include "engine/listing/duvVovOR.h"

#include <algorithm>
#include <vector>

#include "engine/core/duvFileIO.h"
#include "engine/formats/uue/duvUUDecode.h"
#include "engine/formats/uue/duvUUText.h"

namespace {

constexpr std::uint32_t kBlock = 32768;

} // namespace

void TVovOR::SetupUue(THandle h) {
    HeaderSize = 0;   // nothing for the walk to read
    const std::uint32_t own = duvGetFileDate(h, dtLastWrite);
    const TDateTime date = own != 0 ? ConvertDate(own) : FALLBACK_DATE;

    TUULineSplitter split;
    std::vector<std::uint8_t> buf(kBlock);
    std::int64_t at = 0, size = static_cast<std::int64_t>(ArchiveSize);
    THandle volume = INVALID_HANDLE;   // a next volume being read, else h
    const std::int32_t fromName = TUUDecode::VolumeNumberOf(ArchiveFile());
    std::int32_t number = fromName >= 0 ? fromName : 0;
    bool eof = false;
    std::string line, decoded;
    std::uint64_t textBytes = 0, decodedBytes = 0;
    std::int64_t sectionStart = 0;
    TUUTextReader reader;
    const auto report = [&] {
        ++FileCount;
        SetFilename(reader.Name());
        FireReadFile();
        Date = date;
        VersionMadeBy = VersionNeeded = 0;
        PackedSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(textBytes, 0xFFFFFFFFu));
        UnpackedSize = static_cast<std::uint32_t>(decodedBytes);   // modulo 4 GiB
        FileCrc = 0;
        Encrypted = false;
        MethodText.clear();
        MethodCode = 0;
        InternalAttr = 32;
        ExternalAttr = 32;
        Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
        IsDirectory = false;
        IncTotals(PackedSize, UnpackedSize);
        DoRead(h, static_cast<std::int32_t>(sectionStart));   // FileSpec does not apply
    };
    for (;;) {
        if (GetCancel()) break;
        if (!split.Next(line, eof)) {
            if (eof) {
                // The text ended: as the decoder does, the section is complete
                // or goes on in the next volume.
                if (!reader.InSection()) break;
                const std::string next = TUUDecode::VolumeFileName(ArchiveFile(), number + 1);
                const bool more = duvFileExists(next);
                const bool complete = reader.InputEnded(decoded, more);
                decodedBytes += decoded.size();
                decoded.clear();
                if (complete || !more) {
                    report();
                    break;
                }
                if (volume != INVALID_HANDLE) CloseArchive(volume);
                if (!OpenArchive(volume, next)) {
                    volume = INVALID_HANDLE;
                    report();
                    break;
                }
                ++number;
                at = 0;
                size = duvGetFileSize(volume);
                eof = false;
                split = TUULineSplitter();
                continue;
            }
            const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(kBlock, size - at));
            if (n == 0 || !ReadAt(volume != INVALID_HANDLE ? volume : h, at, buf.data(), n)) {
                eof = true;
                continue;
            }
            at += n;
            split.Feed(buf.data(), n);
            continue;
        }
        // Only the size matters here: the bytes are dropped as they come.
        const TUUTextReader::TStep step = reader.Line(line, decoded);
        if (reader.GaveUp()) break;   // no (further) section within the header lines
        if (step == TUUTextReader::TStep::Begin) textBytes = decodedBytes = 0;
        textBytes += line.size() + 1;
        decodedBytes += decoded.size();
        decoded.clear();
        if (step == TUUTextReader::TStep::Error || reader.Finished()) {
            report();
            reader = TUUTextReader();
            sectionStart = at;
        }
    }
    if (volume != INVALID_HANDLE) CloseArchive(volume);
}

void TVovOR::ProcUue(THandle) { EndWalk(); }
