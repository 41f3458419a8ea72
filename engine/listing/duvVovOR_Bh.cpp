// TVovOR for BH archives: each entry is a 37-byte header, the name, the
// entry comment and the packed data, one after another. The name length is
// a 16-bit field and is read whole. The next header follows the name, the
// comment and the data, each length checked against the file before use.
#include "engine/listing/duvVovOR.h"

#include "engine/core/Err_msgs.h"

void TVovOR::SetupBh(THandle) { HeaderSize = TBhHeader::Size; }

void TVovOR::ProcBh(THandle h) {
    const std::int64_t start = HeaderStart;
    TBhHeader hdr;
    if (!hdr.Read(Header) || hdr.Signature != BH_SIGNATURE || hdr.HeadSize == 0) {
        EndWalk();
        return;
    }
    const std::int64_t nameAt = start + TBhHeader::Size;
    if (!InFile(nameAt, std::uint64_t{hdr.NameLen} + hdr.CommentLen)) {
        EndWalk(E_FREAD);
        return;
    }
    std::string name(hdr.NameLen, '\0');
    if (!ReadAt(h, nameAt, name.data(), hdr.NameLen)) {
        EndWalk(E_FREAD);
        return;
    }
    SetFilename(name);
    FireReadFile();

    Date = ConvertDate(hdr.FileDate);
    VersionMadeBy = hdr.VerMade;
    VersionNeeded = hdr.VerNeed;
    PackedSize = hdr.PackedSize;
    UnpackedSize = hdr.UnpackedSize;
    FileCrc = hdr.CRC32;
    Encrypted = (hdr.Flags & 1) != 0;
    MethodCode = hdr.Method;
    MethodText = GetCompressionMethodStr(hdr.Method, hdr.Flags);
    InternalAttr = hdr.Attr;
    ExternalAttr = hdr.Attr;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (hdr.Attr & 0x10)
        ShowEntry(h, static_cast<std::int32_t>(start));
    else
        ReportEntry(h, static_cast<std::int32_t>(start));

    const std::int64_t dataAt = nameAt + hdr.NameLen + hdr.CommentLen;
    if (!InFile(dataAt, hdr.PackedSize)) {
        EndWalk(E_FREAD);   // the data runs past the end of the file
        return;
    }
    Position = dataAt + hdr.PackedSize;
}
