// TVovOR for uuencoded (and xxencoded) text: the file is text with, somewhere
// in its first 32 KB, a line "begin <mode> <name>". There are no headers to
// walk, so the preparation finds that line, reports the one encoded file it
// names and leaves a header size of 0, which keeps the walk from starting.
// Sizes and date are those of the text file itself: nothing else is stored.
#include "engine/listing/duvVovOR.h"

#include <algorithm>
#include <cstring>

#include "engine/core/duvFileIO.h"

namespace {

constexpr std::uint32_t kScan = 32768;
constexpr std::size_t kMaxNameScan = 255;

// The name on the first "begin " line of text; empty when there is none.
std::string BeginLineName(const std::vector<std::uint8_t> &text) {
    static constexpr char kBegin[] = "begin ";
    constexpr std::size_t kBeginLen = sizeof kBegin - 1;
    for (std::size_t pos = 0; pos + 3 <= text.size(); ++pos) {
        if (pos != 0 && text[pos - 1] != '\n') continue;
        if (text.size() - pos < kBeginLen || std::memcmp(&text[pos], kBegin, kBeginLen) != 0)
            continue;
        // Skip the mode: the name starts after the next blank.
        std::size_t at = pos + kBeginLen;
        while (at < text.size() && text[at] != ' ' && text[at] != '\r' && text[at] != '\n') ++at;
        if (at >= text.size() || text[at] != ' ') return {};
        ++at;
        std::string name;
        for (std::size_t i = 0; i < kMaxNameScan && at + i < text.size(); ++i) {
            const char c = static_cast<char>(text[at + i]);
            if (c == '\r' || c == '\n') break;
            name += c;
        }
        return name.substr(0, name.find(' '));
    }
    return {};
}

} // namespace

void TVovOR::SetupUue(THandle h) {
    HeaderSize = 0;   // nothing for the walk to read
    std::vector<std::uint8_t> text(std::min<std::uint32_t>(ArchiveSize, kScan));
    if (!ReadAt(h, 0, text.data(), static_cast<std::uint32_t>(text.size()))) return;
    const std::string name = BeginLineName(text);
    if (name.empty()) return;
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
