// TVovOR for text-encoded files (UUE, XXE, Base64): there are no headers to
// walk. The preparation asks the text reader the decoder uses for the
// section in the first 32 KB, reports the one file it names and leaves a
// header size of 0, which keeps the walk from starting. Sizes and date are
// those of the text file itself: nothing else is stored.
#include "engine/listing/duvVovOR.h"

#include <algorithm>

#include "engine/core/duvFileIO.h"
#include "engine/formats/uue/duvUUText.h"

namespace {

constexpr std::uint32_t kScan = 32768;

} // namespace

void TVovOR::SetupUue(THandle h) {
    HeaderSize = 0;   // nothing for the walk to read
    std::vector<std::uint8_t> text(std::min<std::uint32_t>(ArchiveSize, kScan));
    if (!ReadAt(h, 0, text.data(), static_cast<std::uint32_t>(text.size()))) return;
    std::string name;
    TUUKind kind = TUUKind::Unknown;
    if (!FindUUSection(text.data(), text.size(), name, kind) || name.empty()) return;
    SetFilename(name);
    FireReadFile();
    if (Operation == opFileOnly) {
        if (FileList) FileList->Add(FileName());
        return;
    }
    if (!OnRead) return;
    const std::uint32_t own = duvGetFileDate(h, dtLastWrite);
    Date = own != 0 ? ConvertDate(own) : FALLBACK_DATE;
    VersionMadeBy = VersionNeeded = 0;
    PackedSize = UnpackedSize = ArchiveSize;
    TotalPackedSize = TotalUnpackedSize = ArchiveSize;
    FileCrc = 0;
    Encrypted = false;
    MethodText.clear();
    MethodCode = 0;
    InternalAttr = 32;
    ExternalAttr = 32;
    Ratio = 0;
    IsDirectory = false;
    DoEvents(0, 1);   // FileSpec does not apply; FileCount stays as it is
}

void TVovOR::ProcUue(THandle) { EndWalk(); }
