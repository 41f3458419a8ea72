// The one reader of cabinet headers: the CFHEADER with its optional reserve
// and set names, the CFFOLDERs, and the CFFILEs one at a time. The listing
// walks a cabinet through it and the writer reads the cabinet it updates
// through it; the data itself is decoded by cabinet.so.
//
// The bytes are hostile: every offset and count is checked against the file,
// every string is bounded and must end inside the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/duvTypes.h"

// Reads exactly n bytes at an absolute offset.
using TCabReadAt = std::function<bool(std::uint64_t offset, void *buf, std::uint32_t n)>;

inline constexpr std::uint16_t CAB_FOLDER_CONTINUED_FROM_PREV = 0xFFFD;
inline constexpr std::uint16_t CAB_FOLDER_CONTINUED_TO_NEXT = 0xFFFE;
inline constexpr std::uint16_t CAB_FOLDER_CONTINUED_PREV_AND_NEXT = 0xFFFF;
inline constexpr std::uint16_t CAB_ATTR_NAME_IS_UTF = 0x80;

struct TCabHeader {
    CFHEADER Hdr;
    std::uint64_t Base = 0;                  // where the cabinet starts in its file
    std::string PrevCabinet, PrevDisk, NextCabinet, NextDisk;
    std::vector<std::uint16_t> FolderMethods;  // typeCompress of each folder
    std::uint64_t FilesAt = 0;               // the first CFFILE, absolute
};

struct TCabFileEntry {
    std::uint32_t Size = 0;
    std::uint32_t FolderOffset = 0;
    std::uint16_t Folder = 0, Date = 0, Time = 0, Attribs = 0;
    std::string RawName;                     // as stored
    std::uint64_t Next = 0;                  // the CFFILE that follows
    bool ContinuedFromPrev() const {
        return Folder == CAB_FOLDER_CONTINUED_FROM_PREV || Folder == CAB_FOLDER_CONTINUED_PREV_AND_NEXT;
    }
};

enum class TCabReadResult { crOk, crBadHeader, crTruncated };

TCabReadResult ReadCabHeader(const TCabReadAt &readAt, std::uint64_t base, std::uint64_t fileSize,
                             TCabHeader &out);
TCabReadResult ReadCabFileEntry(const TCabReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                                TCabFileEntry &out);
// The error number of a result (25110 for a bad header, 25236 when cut short).
std::int32_t CabReadError(TCabReadResult r);
// The method word of the entry's folder.
std::uint16_t CabEntryMethod(const TCabHeader &h, const TCabFileEntry &e);
// The inside form of a stored name: UTF-8 when flagged or valid, else from
// the OEM code page when translate is set; '\' between folders.
std::string CabNameToInside(const std::string &raw, std::uint16_t attribs, bool translate);
// A set's next or previous cabinet as stored: only its file name counts,
// looked for in the set's own folder, never a path the bytes choose.
std::string CabSetFileName(const std::string &stored);
