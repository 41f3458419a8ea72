// The cabinet header reader: see duvCabHeader.h.
#include "engine/formats/cab/duvCabHeader.h"

#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvNames.h"

namespace {

constexpr std::uint32_t kMaxSetName = 256;     // cabinet and disk names, NUL included
constexpr std::uint32_t kMaxFileName = 1024;   // the format allows 256; be lenient

// Written as a subtraction so that a huge offset or count cannot wrap around. With at 90 and size
// 100, n may be 10 but not 11; at equal to size passes only for n 0.
bool InFile(std::uint64_t at, std::uint64_t n, std::uint64_t size) { return at <= size && n <= size - at; }

// A NUL-ended string of at most maxLen bytes at offset, ending inside the file.
bool ReadNulString(const TCabReadAt &readAt, std::uint64_t offset, std::uint64_t size, std::uint32_t maxLen,
                   std::string &out, std::uint64_t &consumed) {
    // Both outputs are reset first, so a failed read leaves an empty string and nothing consumed.
    out.clear();
    consumed = 0;
    if (offset >= size) return false;
    // One byte more than maxLen leaves room for the NUL, but the read stops at the end of the
    // file. With maxLen 256 and 10 bytes left, n is 10, and those 10 must hold the NUL.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{maxLen} + 1, size - offset));
    std::string buf(n, '\0');
    if (!readAt(offset, buf.data(), n)) return false;
    const std::size_t nul = buf.find('\0');
    if (nul == std::string::npos) return false;
    out = buf.substr(0, nul);
    consumed = nul + 1;
    return true;
}

std::uint16_t Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

} // namespace

// Walks the variable-length parts in stored order, moving at past each one, since only the parts
// before them tell where the folders start. On failure h may be partly filled, so check the result
// before using it.
TCabReadResult ReadCabHeader(const TCabReadAt &readAt, std::uint64_t base, std::uint64_t size, TCabHeader &h) {
    h = TCabHeader{};
    h.Base = base;
    std::uint8_t raw[CFHEADER::Size];
    if (!InFile(base, CFHEADER::Size, size) || !readAt(base, raw, CFHEADER::Size) || !h.Hdr.Read(raw, CFHEADER::Size))
        return TCabReadResult::crTruncated;
    if (h.Hdr.Signature != CAB_SIGNATURE) return TCabReadResult::crBadHeader;
    std::uint64_t at = base + CFHEADER::Size;
    std::uint8_t folderReserve = 0;
    if (h.Hdr.Flags & CAB_FLAG_RESERVE_PRESENT) {
        std::uint8_t r[4];
        if (!InFile(at, 4, size) || !readAt(at, r, 4)) return TCabReadResult::crTruncated;
        folderReserve = r[2];
        // Only the four size bytes of the reserve are used. For 20, 0, 8, 0 the header area is 20
        // bytes, so at moves by 24, and each folder record grows by 8.
        at += 4u + Le16(r);
    }
    std::uint64_t used = 0;
    const auto names = [&](std::string &cab, std::string &disk) {
        if (!ReadNulString(readAt, at, size, kMaxSetName, cab, used)) return false;
        at += used;
        if (!ReadNulString(readAt, at, size, kMaxSetName, disk, used)) return false;
        at += used;
        return true;
    };
    if ((h.Hdr.Flags & CAB_FLAG_PREV_CABINET) && !names(h.PrevCabinet, h.PrevDisk)) return TCabReadResult::crTruncated;
    if ((h.Hdr.Flags & CAB_FLAG_NEXT_CABINET) && !names(h.NextCabinet, h.NextDisk)) return TCabReadResult::crTruncated;
    const std::uint64_t folderSize = CFFOLDER::Size + folderReserve;
    if (h.Hdr.CFolders == 0) return TCabReadResult::crTruncated;   // no folder: nothing to read the files from
    if (!InFile(at, folderSize * h.Hdr.CFolders, size)) return TCabReadResult::crTruncated;
    for (std::uint16_t i = 0; i < h.Hdr.CFolders; ++i, at += folderSize) {
        std::uint8_t f[CFFOLDER::Size];
        CFFOLDER folder;
        if (!readAt(at, f, CFFOLDER::Size) || !folder.Read(f, CFFOLDER::Size)) return TCabReadResult::crTruncated;
        h.FolderMethods.push_back(folder.TypeCompress);
    }
    // The file list is found by its stored offset, counted from the cabinet's start and not from
    // where the folders ended.
    h.FilesAt = base + h.Hdr.CoffFiles;
    if (h.Hdr.CFiles > 0 && !InFile(h.FilesAt, CFFILE::Size, size)) return TCabReadResult::crTruncated;
    return TCabReadResult::crOk;
}

TCabReadResult ReadCabFileEntry(const TCabReadAt &readAt, std::uint64_t offset, std::uint64_t size,
                                TCabFileEntry &e) {
    e = TCabFileEntry{};
    std::uint8_t raw[CFFILE::Size];
    CFFILE f;
    if (!InFile(offset, CFFILE::Size, size) || !readAt(offset, raw, CFFILE::Size) || !f.Read(raw, CFFILE::Size))
        return TCabReadResult::crTruncated;
    std::uint64_t used = 0;
    if (!ReadNulString(readAt, offset + CFFILE::Size, size, kMaxFileName, e.RawName, used))
        return TCabReadResult::crTruncated;
    e.Size = f.CbFile;
    e.FolderOffset = f.UoffFolderStart;
    e.Folder = f.IFolder;
    e.Date = f.Date;
    e.Time = f.Time;
    e.Attribs = f.Attribs;
    // used counts the NUL, so Next is the first byte after the name; passing it back as offset
    // steps to the following entry.
    e.Next = offset + CFFILE::Size + used;
    return TCabReadResult::crOk;
}

std::int32_t CabReadError(TCabReadResult r) {
    return r == TCabReadResult::crBadHeader ? E_BADFILEHEADER : E_FREAD;
}

std::uint16_t CabEntryMethod(const TCabHeader &h, const TCabFileEntry &e) {
    if (h.FolderMethods.empty()) return 0;
    // A file running on into the next cabinet lies in the last folder here. One continued only
    // from the previous cabinet matches no index and drops to the first. With methods 1 and 3,
    // 0xFFFE gives 3 and 0xFFFD gives 1.
    if (e.Folder == CAB_FOLDER_CONTINUED_TO_NEXT || e.Folder == CAB_FOLDER_CONTINUED_PREV_AND_NEXT)
        return h.FolderMethods.back();
    if (e.Folder < h.FolderMethods.size()) return h.FolderMethods[e.Folder];
    return h.FolderMethods.front();
}

std::string CabNameToInside(const std::string &raw, std::uint16_t attribs, bool translate) {
    std::string s = DecodeArchiveName(raw, translate, (attribs & CAB_ATTR_NAME_IS_UTF) != 0);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string CabSetFileName(const std::string &stored) {
    const std::size_t cut = stored.find_last_of("\\/:");
    return cut == std::string::npos ? stored : stored.substr(cut + 1);
}
