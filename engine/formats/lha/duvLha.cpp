// TLha: reading the archive to update into the list, packing new files,
// copying renamed entries.
//
// Names are written as the system's other writers write them: plain ASCII
// as it is, anything else in UTF-8 (which the readers here take as it is),
// with '\' between folders as in the headers of MS-DOS LHA.
#include "engine/formats/lha/duvLha.h"

#include <algorithm>
#include <system_error>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/codecs/duvLzh5.h"
#include "engine/formats/lha/duvLhaHeader.h"
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace {

// Level 0 keeps the header size in one byte: 22 fixed bytes and the name.
constexpr std::size_t kMaxLevel0Name = 255 - 22;

// Overwrites two bytes, the low one first: 0x1234 is stored as 34 12. The vector must already
// reach at + 1, since nothing here makes it longer.
void Put16(std::vector<std::uint8_t> &b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Makes the vector longer, unlike Put16, so a header's fields must be added in the order in which
// they stand in the archive.
void Add16(std::vector<std::uint8_t> &b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// ExtArray also holds .EXE, which is left out here: programs still go through the encoder, while
// files with another extension of the list are stored at once.
bool AlreadyCompressedExt(const std::string &name) {
    const int i = IsArchiveExt(ExtractFileExt(name));
    return i >= 0 && std::string(ExtArray[static_cast<std::size_t>(i)]) != ".EXE";
}

// Closes the source however packing ends.
struct TFileCloser {
    THandle &h;
    ~TFileCloser() { duvCloseFile(h); }
};

} // namespace

TLha::TLha() {
    StoreArcType(atLha);
    CompressMethod = cmFrozen6;
    SetDefaultExt(".LHA");
}

// atLzhExe becomes atLzh and every other value, atLhaExe among them, becomes atLha, so a
// self-extracting type is not passed on.
void TLha::SetArcType(TArcType value) {
    TCompBase::SetArcType(value == atLzh || value == atLzhExe ? atLzh : atLha);
}

// Bytes 0 and 1 are left out because they hold the header's size and this sum itself. Bytes of 200
// and 100 add up to 300 and give 44.
std::uint8_t TLha::CalcSum(const std::vector<std::uint8_t> &header) {
    unsigned sum = 0;
    for (std::size_t i = 2; i < header.size(); ++i) sum += header[i];
    return static_cast<std::uint8_t>(sum);
}

// The length of the result depends on storedName alone, since sizes, date and CRC have fixed
// widths. PackFile relies on this: it writes a header with zeros first and later puts the final
// one over it.
std::vector<std::uint8_t> TLha::MakeHeader(const std::string &storedName, char method,
                                           std::uint32_t packed, std::uint32_t unpacked,
                                           std::uint32_t dosDate, std::uint8_t attr,
                                           std::uint16_t crc16) const {
    std::vector<std::uint8_t> h(22, 0);
    const std::string id = std::string("-lh") + method + "-";
    std::copy(id.begin(), id.end(), h.begin() + 2);
    Put32(h, 7, packed);
    Put32(h, 11, unpacked);
    h[19] = attr;
    if (storedName.size() <= kMaxLevel0Name) {
        Put32(h, 15, dosDate);
        h[20] = 0;
        h[21] = static_cast<std::uint8_t>(storedName.size());
        // Sized first, then filled: the name lands inside the vector's own bytes.
        h.resize(22 + storedName.size());
        storedName.copy(reinterpret_cast<char *>(h.data() + 22), storedName.size());
        Add16(h, crc16);
        // The size byte leaves out itself and the checksum: a name of 8 bytes makes a header of 32
        // and a size of 30, and the longest name, 233 bytes, gives exactly 255. The sum comes last
        // because it covers everything from byte 2 on.
        h[0] = static_cast<std::uint8_t>(h.size() - 2);
        h[1] = CalcSum(h);
        return h;
    }
    // Level 2: the name in extended headers (folders apart, FF between
    // them), a Unix time stamp, a 16-bit header size.
    Put32(h, 15, static_cast<std::uint32_t>(DosDateToUnix(duvConvertDate(dosDate))));
    h[20] = 2;
    // Drops byte 21, which is the name length in level 0 only. The CRC-16 now takes bytes 21 and
    // 22, the 'M' byte 23, and the first extended size bytes 24 and 25.
    h.resize(21);
    Add16(h, crc16);
    h.push_back('M');
    // "docs\a.txt" gives the file "a.txt" and the folder "docs\", whose separator then becomes FF.
    // A name that ends in '\' leaves the file part empty.
    const std::size_t cut = storedName.find_last_of('\\');
    const std::string file = cut == std::string::npos ? storedName : storedName.substr(cut + 1);
    std::string dir = cut == std::string::npos ? std::string() : storedName.substr(0, cut + 1);
    std::replace(dir.begin(), dir.end(), '\\', '\xFF');
    // The common header first: the header's own CRC-16, filled in below.
    std::vector<std::pair<std::uint8_t, std::string>> ext = {{0x00, std::string(2, '\0')}, {0x01, file}};
    if (!dir.empty()) ext.push_back({0x02, dir});
    for (const auto &[type, data] : ext) {
        Add16(h, static_cast<std::uint16_t>(data.size() + 3));   // the size of the next one
        h.push_back(type);
        h.insert(h.end(), data.begin(), data.end());
    }
    // A next size of 0 closes the chain; ReadLhaHeader stops following extended headers there.
    Add16(h, 0);
    // A low size byte of 0 reads as the end of the archive to older readers.
    if ((h.size() & 0xFF) == 0) h.push_back(0);
    Put16(h, 0, static_cast<std::uint16_t>(h.size()));
    // This CRC covers the whole header, the size and any padding byte included, while its own two
    // bytes are still zero. Any later change to the header would make it wrong.
    std::uint16_t headerCrc = 0;
    Crc16_buf(h.data(), h.size(), headerCrc);
    Put16(h, 27, headerCrc);   // the common header's data, after its size and type
    return h;
}

void TLha::WriteHeader(THandle &temp, const std::vector<std::uint8_t> &header) {
    // The size field of level 2 has 16 bits, so a longer header would be written with a wrapped
    // size and the next entry could not be found.
    if (header.size() > 0xFFFF) RaiseError(ArchiveFile(), FileName(), "", E_BADFILEHEADER);
    if (WriteRaw(temp, header.data(), static_cast<std::uint32_t>(header.size()), nullptr) != header.size())
        RaiseError(ArchiveFile(), FileName(), "", E_WRITEERROR);
}

// ---------------------------------------------------------------------------
// The existing archive

void TLha::ArcToList(THandle &archive) {
    // The keys are addresses of list objects, so those of an earlier list mean nothing for this
    // one.
    kept_.clear();
    const std::uint64_t size = duvGetFileSize(archive);
    const TLhaReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
    // Starts behind the stub of a self-extractor; a negative length counts as no stub.
    std::uint64_t pos = static_cast<std::uint64_t>(std::max<std::int64_t>(StubLength(), 0));
    for (;;) {
        TLhaHeader h;
        const TLhaReadResult r = ReadLhaHeader(readAt, pos, size, h);
        if (r == TLhaReadResult::lrEnd) break;
        // A damaged archive is not rewritten: what follows the damage would be lost.
        if (r != TLhaReadResult::lrOk) RaiseError(ArchiveFile(), "", "", E_BADFILEHEADER);
        const std::string name = LhaNameToInside(h.RawName, TranslateOemChar);
        const std::uint64_t entry = h.Next - h.Offset;
        // Moves on before the delete test, because the continue below would otherwise read the
        // same header for ever.
        pos = h.Next;
        if (Switch == swDelete && CheckWildcard(name)) {
            ++FilesDeleted;
            continue;
        }
        TCompBaseHeaderObj obj;
        obj.HeaderBuffer = h.Base;
        obj.FileInfo.UnpackedSize = h.UnpackedSize;
        obj.FileInfo.PackedSize = h.DataSize;
        obj.FileInfo.FileDate = h.DosDate;
        obj.FileInfo.FileAttr = h.Method == "-lhd-" ? std::uint32_t{win32::faDirectory} : std::uint32_t{h.Attr};
        obj.FileInfo.HeaderOffset = static_cast<std::uint32_t>(h.Offset);
        obj.Status = pCopy;
        const std::size_t i = AddExisting(name, std::move(obj));
        // Keyed by the object's address, so GetHeaderSize finds the entry only while the list
        // object stays where it is.
        kept_[&HeadObj(i)] = TKept{entry};
    }
}

// Takes the list name and the packed size away from the entry's whole length. With a name of 8
// bytes, 100 packed bytes and a level-0 entry of 132, the result is 24. The list name may differ
// in length from the stored one after conversion, and the subtraction evens that out. Entries not
// in kept_ get 24: the 22 fixed bytes and the CRC-16 of level 0.
std::uint32_t TLha::GetHeaderSize(int index) {
    const TCompBaseHeaderItem &obj = HeadObj(static_cast<std::size_t>(index));
    const auto it = kept_.find(&obj);
    if (it == kept_.end()) return 24;
    const std::uint64_t around = std::uint64_t{obj.FileInfo.PackedSize} + (*HeadList)[index].size();
    return static_cast<std::uint32_t>(it->second.EntryLength > around ? it->second.EntryLength - around : 0);
}

// ---------------------------------------------------------------------------
// New entries

bool TLha::PackFile(THandle &temp, int index, TCompBaseFileInfo &info) {
    // The header goes out twice: first with zeros for packed size and CRC to hold its place, then
    // again once the data are written and the values known. Whatever fails inside the try block
    // ends as a skipped entry, not as an exception to the caller.
    if (info.FileAttr & win32::faDirectory) return PackDirectory(temp, index, info);
    TCompBaseHeaderItem &obj = HeadObj(index);
    if (!DoOnBegin(index)) {
        obj.Status = pSkip;
        return false;
    }
    THandle src = INVALID_HANDLE;
    if (!OpenDataFile(index, src)) return false;
    const TFileCloser closer{src};

    const std::string name = FileName();
    const std::uint32_t date = GetDateTime(info.FileDate);
    const auto attr = static_cast<std::uint8_t>(info.FileAttr & 0xFF);
    const std::int64_t start = duvGetFilePos(temp);
    // Any method other than cmFrozen5 and cmStore is written as lh6.
    char method = CompressMethod == cmFrozen5 ? '5' : CompressMethod == cmStore ? '0' : '6';
    if (AlreadyCompressedExt(name)) method = '0';
    std::vector<std::uint8_t> header = MakeHeader(name, method, 0, info.UnpackedSize, date, attr, 0);
    Crc16Val = 0;
    std::uint64_t packed = 0, unpacked = 0;
    bool ok = true;
    try {
        WriteHeader(temp, header);
        const std::int64_t dataStart = duvGetFilePos(temp);
        win32::ProcessMessages();
        // An empty file is not encoded: it keeps the method chosen above, with zero bytes of data
        // and a CRC of 0.
        if (info.UnpackedSize > 0 && method != '0') {
            // These must be set before Encode is called. lh5 gets a dictionary of 8192 bytes and
            // NP 14, lh6 one of 16384 bytes and NP 15.
            DICBIT = method == '5' ? 13 : 14;
            PBIT = method == '5' ? 4 : 5;
            BufferSize = 32768;
            DICSIZ = 1u << DICBIT;
            NP = DICBIT + 1;
            const TLzhEncodeResult r = Encode(*this, src, temp, nullptr, nullptr, false, info.UnpackedSize, ArchiveTotal);
            packed = r.BytesWritten;
            unpacked = r.BytesRead;
            if (r.Unpackable) {
                // No smaller than the file: stored instead, read again from its start.
                BytesToProcess += r.BytesRead;
                duvSetFilePointer(temp, dataStart, win32::FILE_BEGIN);
                win32::SetEndOfFile(temp);
                duvSetFilePointer(src, 0, win32::FILE_BEGIN);
                method = '0';
            }
        }
        // Reached by files stored from the outset and by those the encoder could not make smaller.
        // The CRC starts at 0 again, as the encoder has already been over the same bytes.
        if (method == '0') {
            Crc16Val = 0;
            packed = unpacked = info.UnpackedSize > 0 ? StoreSourceData(src, temp, info.UnpackedSize, 16, false, false) : 0;
        }
        // Both size fields of the header have 32 bits. The error raised here is caught below, so
        // the entry is skipped.
        if (packed > 0xFFFFFFFFu || unpacked > 0xFFFFFFFFu) RaiseError(ArchiveFile(), name, "", E_WRITEERROR);
        header = MakeHeader(name, method, static_cast<std::uint32_t>(packed),
                            static_cast<std::uint32_t>(unpacked), date, attr, Crc16Val);
        // The name has not changed, so the new header covers the first one exactly and leaves the
        // data behind it alone. The pointer then returns to the end, where the next entry begins.
        duvSetFilePointer(temp, start, win32::FILE_BEGIN);
        WriteHeader(temp, header);
        duvSetFilePointer(temp, 0, win32::FILE_END);
    } catch (...) {
        ok = false;
    }
    if (OnEnd) OnEnd(this, FileName(), ok);
    if (!ok || GetCancel()) {
        obj.Status = pSkip;
        return false;   // the framework cuts the output back
    }
    // Both header levels have at least 22 bytes, so this range exists whatever the name.
    obj.HeaderBuffer.assign(header.begin(), header.begin() + 22);
    info.PackedSize = static_cast<std::uint32_t>(packed);
    info.UnpackedSize = static_cast<std::uint32_t>(unpacked);
    return true;
}

bool TLha::PackDirectory(THandle &temp, int index, TCompBaseFileInfo &info) {
    TCompBaseHeaderItem &obj = HeadObj(index);
    if (!TakeEmptyDirectory(index)) return false;
    std::string name = FileName();
    // The closing '\' marks the name as a folder. In a level-2 header it also puts the whole name
    // into the directory header and leaves the file name empty.
    if (name.empty() || name.back() != '\\') name += '\\';
    Crc16Val = 0;
    const std::vector<std::uint8_t> header =
        MakeHeader(name, 'd', 0, 0, GetDateTime(info.FileDate), 0x20, Crc16Val);
    WriteHeader(temp, header);
    obj.HeaderBuffer.assign(header.begin(), header.begin() + 22);
    info.PackedSize = info.UnpackedSize = 0;
    return true;
}

// ---------------------------------------------------------------------------
// A kept entry under a new name; the archive is at its header.

void TLha::doPCopy(THandle &archive, THandle &temp, int index) {
    TCompBaseHeaderItem &obj = HeadObj(index);
    // The framework hands the new name in OEM form; stored names are UTF-8.
    const std::string &listName = (*HeadList)[index];
    const std::string name = win32::IsValidUtf8(listName) ? listName : doOemToChar(listName, TranslateOemChar);
    const std::uint64_t size = duvGetFileSize(archive);
    const TLhaReadAt readAt = [&](std::uint64_t at, void *buf, std::uint32_t n) {
        return duvSetFilePointer(archive, static_cast<std::int64_t>(at), win32::FILE_BEGIN) &&
               duvReadFile(archive, buf, n) == n;
    };
    // The header is read again from the archive because the list keeps only its first 22 bytes,
    // which lack the data offset and the extended fields.
    TLhaHeader h;
    if (ReadLhaHeader(readAt, obj.FileInfo.HeaderOffset, size, h) != TLhaReadResult::lrOk || h.Method.size() != 5)
        RaiseError(ArchiveFile(), name, "", E_BADFILEHEADER);
    // Method, sizes, date, attribute and CRC come from the old header, since the packed data are
    // not touched; only the name is new.
    const std::vector<std::uint8_t> header =
        MakeHeader(name, h.Method[3], h.DataSize, h.UnpackedSize, h.DosDate, h.Attr, h.Crc16);
    WriteHeader(temp, header);
    // The new header may differ in length from the old one, so the copy starts at the old data
    // offset and not behind a computed header length.
    duvSetFilePointer(archive, static_cast<std::int64_t>(h.DataOffset), win32::FILE_BEGIN);
    if (StoreFile(archive, temp, h.DataSize, 0) != h.DataSize) RaiseError(ArchiveFile(), name, "", E_WRITEERROR);
    obj.HeaderBuffer.assign(header.begin(), header.begin() + 22);
    // The length noted by ArcToList belongs to the old header. Without this, GetHeaderSize would
    // still work from it.
    kept_.erase(&obj);
}
