// Listing of HA archives: "HA", a 16-bit entry count, then the entries, each
// a 17-byte header, the NUL-ended path and name, the machine information and
// the packed data.
//
// The walk reads an 18-byte block that starts one byte before each entry (so
// the first is read from offset 3). The machine information is skipped by its
// own length byte: archives made on Unix carry seven bytes of it, not one.
// Paths use 0xFF as separator; FileName is the path followed by the name.
#include <algorithm>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvTypes.h"
#include "engine/listing/duvVovOR.h"
#include "platform/win32/Win32Files.h"

namespace {
constexpr std::uint32_t kMaxHaName = 1024;   // longer fields are taken as damage
constexpr std::uint8_t kHaDirectory = 14;
} // namespace

void TVovOR::SetupHa(THandle) {
    HeaderSize = THA::Size + 1;
    Position = HA_FIRST_ENTRY - 1;
}

void TVovOR::ProcHa(THandle h) {
    THA rec;
    if (!rec.Read(Header.data() + 1, Header.size() - 1)) {
        EndWalk();
        return;
    }
    const std::int64_t entry = HeaderStart + 1;
    std::int64_t at = Position;   // just after the 17-byte header
    std::string path, name;
    std::uint32_t used = 0;
    if (!ReadNulString(h, at, kMaxHaName, path, used)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    at += used;
    if (!ReadNulString(h, at, kMaxHaName, name, used)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    at += used;
    std::uint8_t machineLen = 0;
    if (!ReadAt(h, at, &machineLen, 1) || !InFile(at + 1, machineLen)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }
    const std::int64_t data = at + 1 + machineLen;
    if (!InFile(data, rec.PackedSize)) {
        EndWalk(E_BADFILEHEADER);
        return;
    }

    std::replace(path.begin(), path.end(), '\xFF', '/');
    if (!path.empty() && path.back() != '/') path += '/';
    SetFilename(path + name);
    FireReadFile();

    const bool directory = rec.Method() == kHaDirectory;
    StepEntryIsDir = directory;
    Date = UnixDateToDos(rec.Time);   // HA stores Unix seconds
    VersionMadeBy = VersionNeeded = rec.Version();
    MethodCode = rec.Method();
    MethodText = GetCompressionMethodStr(rec.Method(), 0);
    PackedSize = rec.PackedSize;
    UnpackedSize = rec.UnpackedSize;
    FileCrc = rec.CRC32;
    Encrypted = false;
    InternalAttr = 32;
    ExternalAttr = 32;
    Ratio = static_cast<std::uint8_t>(CalcRatio(PackedSize, UnpackedSize));
    if (directory)
        ShowEntry(h, static_cast<std::int32_t>(entry));
    else
        ReportEntry(h, static_cast<std::int32_t>(entry));
    // The next block starts one byte before the next entry.
    Position = data + rec.PackedSize - 1;
}
