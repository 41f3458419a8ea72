// Listing of ZOO archives: an archive header naming the first directory
// entry, then a chain of 58-byte directory entries linked by file offsets.
//
// The chain is followed only forwards: an entry whose next offset does not
// lie beyond it would make the walk loop, so it ends the walk. The chain ends
// with an entry whose next offset is 0, which only marks the end and is not
// listed. Entries of the newer kind (type 2) carry a variable part with a long
// name and the directory; the long name, when there is one, wins over the
// 8.3 short name, and the directory follows it.
#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/listing/duvVovOR.h"

namespace {
constexpr std::size_t kTypeByte = 4;            // in TZooDirEntry::Unread1
constexpr std::size_t kLongNameLenAt = 56 - 51; // in TZooDirEntry::Unread3
constexpr std::uint8_t kEntryWithVarPart = 2;

std::string UpToNul(const std::string &s) { return s.substr(0, s.find('\0')); }
} // namespace

void TVovOR::SetupZoo(THandle) {
    HeaderSize = TZooDir::Size;
    ZooHeaderDone = false;
}

void TVovOR::ProcZoo(THandle h) {
    const std::int64_t start = HeaderStart;
    if (!ZooHeaderDone) {
        TZooDir dir;
        if (!dir.Read(Header.data(), Header.size()) || !dir.OffsetsAgree()) {
            EndWalk();   // a corrupt archive header: nothing is listed
            return;
        }
        if (dir.FirstEntry <= 0 || dir.FirstEntry >= EndPosition) {
            EndWalk(E_BADFILEHEADER);
            return;
        }
        ZooHeaderDone = true;
        Position = dir.FirstEntry;
        return;
    }

    TZooDirEntry e;
    if (!e.Read(Header.data(), Header.size())) {
        EndWalk();
        return;
    }
    if (e.Next == 0) {   // the entry that closes the chain
        EndWalk();
        return;
    }
    if (e.Offset < 0 || !InFile(e.Offset, e.PackedSize)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }

    if (e.CommentLen != 0) {
        if (!InFile(e.CommentPos, e.CommentLen)) {
            EndWalk(E_BADFILEHEADER);
            return;
        }
        FileComment.assign(e.CommentLen, '\0');
        HasFileComment = ReadAt(h, e.CommentPos, FileComment.data(), e.CommentLen);
        if (!HasFileComment) FileComment.clear();
    }

    std::string name = FieldText(e.FName);
    std::string dirPart;
    if (e.Unread1[kTypeByte] == kEntryWithVarPart) {
        const std::uint8_t longLen = e.Unread3[kLongNameLenAt];
        const std::uint8_t dirLen = e.DirLen;
        const std::int64_t var = start + TZooDirEntry::Size;
        if (!InFile(var, std::uint64_t{longLen} + dirLen)) {
            EndWalk(E_BADFILEHEADER);
            return;
        }
        std::string bytes(std::size_t{longLen} + dirLen, '\0');
        if (!ReadAt(h, var, bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {
            EndWalk(E_FREAD);
            return;
        }
        const std::string longName = UpToNul(bytes.substr(0, longLen));
        if (!longName.empty()) name = longName;
        if (dirLen > 0) dirPart = UpToNul(bytes.substr(longLen, dirLen - 1u));
        if (!dirPart.empty() && dirPart.back() != '/') dirPart += '/';
    }
    SetFilename(dirPart + name);
    FireReadFile();

    StepEntryIsDir = false;
    Date = ConvertDate(SwapWords(static_cast<std::uint32_t>(e.Date) |
                                 static_cast<std::uint32_t>(e.Time) << 16));
    VersionMadeBy = e.MajorVer;
    VersionNeeded = e.MinorVer;
    PackedSize = e.PackedSize;
    UnpackedSize = e.UnpackedSize;
    FileCrc = e.CRC16;
    Encrypted = false;
    MethodCode = e.Method;
    MethodText = GetCompressionMethodStr(e.Method, 0);
    InternalAttr = 0;
    ExternalAttr = 0;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    ReportEntry(h, static_cast<std::int32_t>(start));

    if (e.Next < 0) {
        EndWalk();
    } else if (e.Next <= start || e.Next >= EndPosition) {
        EndWalk(E_BADFILEHEADER);   // a chain that points back would never end
    } else {
        Position = e.Next;
    }
}
