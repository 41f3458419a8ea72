// The ZIP fixture writer and the event recorder of the listing tests.
#include "test_duvVovOR_Util.h"

namespace listingtest {

namespace {

// Builds ZIP images in memory and records the events of a TVovOR. BuildZip appends little-endian
// fields in file order, local headers with their data, then central records, then the end record,
// and notes each start offset in a ZipLayout. Tests use those offsets with Put16 and Put32, which
// overwrite without changing the length, so the other offsets stay valid. Recorder is independent
// of this: it hooks the component's events and turns them into lines and values to compare.
void Add16(std::vector<std::uint8_t> &b, std::uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
// The low half goes first: 0x04034B50 becomes the bytes 50 4B 03 04, the "PK" signature of a local
// header.
void Add32(std::vector<std::uint8_t> &b, std::uint32_t v) {
    Add16(b, v & 0xFFFF);
    Add16(b, v >> 16);
}
void AddText(std::vector<std::uint8_t> &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }

} // namespace

// The bitwise, reflected CRC-32 used by ZIP, starting from all ones and inverted at the end. An
// empty string gives 0.
std::uint32_t Crc32(const std::string &s) {
    std::uint32_t crc = 0xFFFFFFFF;
    // The unsigned type matters for bytes from 0x80 up: a negative char would be sign-extended and
    // flip the upper 24 bits as well.
    for (unsigned char c : s) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Both bytes must already exist; at() throws for an offset outside the vector, so a wrong offset
// never enlarges the archive.
void Put16(std::vector<std::uint8_t> &b, std::size_t at, std::uint16_t v) {
    b.at(at) = v & 0xFF;
    b.at(at + 1) = v >> 8;
}
void Put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// Nothing is checked for consistency, so tests can state sizes and flags that contradict the data.
// Name, extra and comment lengths are cut to 16 bits. layout may be null.
std::vector<std::uint8_t> BuildZip(const std::vector<ZipEntry> &entries,
                                   const std::string &archiveComment, ZipLayout *layout) {
    std::vector<std::uint8_t> b;
    ZipLayout l;
    for (const ZipEntry &e : entries) {
        l.local.push_back(b.size());
        // 0xFFFFFFFF stands for "use the data's size", so that value itself cannot be requested as
        // an unpacked size.
        const std::uint32_t unpacked =
            e.unpackedSize == 0xFFFFFFFF ? static_cast<std::uint32_t>(e.data.size()) : e.unpackedSize;
        Add32(b, 0x04034B50);
        Add16(b, 20);
        Add16(b, e.flags);
        Add16(b, e.method);
        Add32(b, e.dosDate);
        // Taken over the bytes as stored, also when the method claims they are compressed.
        Add32(b, Crc32(e.data));
        Add32(b, static_cast<std::uint32_t>(e.data.size()));
        Add32(b, unpacked);
        // This length is at offset 26 of the header, and the name starts at 30, after the fixed
        // part.
        Add16(b, static_cast<std::uint16_t>(e.name.size()));
        Add16(b, static_cast<std::uint16_t>(e.extra.size()));
        AddText(b, e.name);
        AddText(b, e.extra);
        AddText(b, e.data);
    }
    const std::size_t centralStart = b.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry &e = entries[i];
        l.central.push_back(b.size());
        const std::uint32_t unpacked =
            e.unpackedSize == 0xFFFFFFFF ? static_cast<std::uint32_t>(e.data.size()) : e.unpackedSize;
        Add32(b, 0x02014B50);
        Add16(b, e.versionMadeBy);
        Add16(b, 20);
        Add16(b, e.flags);
        Add16(b, e.method);
        Add32(b, e.dosDate);
        Add32(b, Crc32(e.data));
        Add32(b, static_cast<std::uint32_t>(e.data.size()));
        Add32(b, unpacked);
        // The three lengths lie at offsets 28, 30 and 32 of the record; its fixed part has 46
        // bytes.
        Add16(b, static_cast<std::uint16_t>(e.name.size()));
        Add16(b, static_cast<std::uint16_t>(e.extra.size()));
        Add16(b, static_cast<std::uint16_t>(e.comment.size()));
        Add16(b, e.diskStart);
        Add16(b, 0);
        Add32(b, e.externalAttr);
        // Needs the offsets of the first loop, so the local headers must be complete before any
        // central record is written.
        Add32(b, static_cast<std::uint32_t>(l.local[i]));
        AddText(b, e.name);
        AddText(b, e.extra);
        AddText(b, e.comment);
    }
    l.end = b.size();
    Add32(b, 0x06054B50);
    Add16(b, 0);
    Add16(b, 0);
    Add16(b, static_cast<std::uint16_t>(entries.size()));
    Add16(b, static_cast<std::uint16_t>(entries.size()));
    Add32(b, static_cast<std::uint32_t>(l.end - centralStart));
    // At offset 16 of the end record; tests change it to send readers to the wrong place.
    Add32(b, static_cast<std::uint32_t>(centralStart));
    Add16(b, static_cast<std::uint16_t>(archiveComment.size()));
    AddText(b, archiveComment);
    if (layout) *layout = l;
    return b;
}

std::string UnicodePathField(const std::string &storedName, const std::string &utf8Name,
                             bool rightCrc) {
    std::vector<std::uint8_t> b;
    Add16(b, 0x7075);
    // The field length leaves out its own 4-byte header: 1 version byte, 4 CRC bytes and the name.
    // A 9-byte name gives 14.
    Add16(b, static_cast<std::uint16_t>(5 + utf8Name.size()));
    b.push_back(1);
    // Flipping the lowest bit gives a CRC that surely differs from the right one.
    Add32(b, Crc32(storedName) ^ (rightCrc ? 0u : 1u));
    AddText(b, utf8Name);
    return std::string(b.begin(), b.end());
}

// The handlers capture this, so the Recorder must stay alive and in place while the component can
// fire events. A copy would not receive them.
Recorder::Recorder(TVovOR &c) : comp(c) {
    c.OnActivate = [this](TObject *) { log.push_back("activate"); };
    c.OnDeactivate = [this](TObject *) { log.push_back("deactivate"); };
    c.OnReadFile = [this](TObject *, const std::string &n) { log.push_back("file " + n); };
    c.OnReadBegin = [this](TObject *) { log.push_back("begin"); };
    c.OnRead = [this](TObject *, std::int32_t offset, std::int32_t filenum) {
        // The name is not an argument of OnRead; it is taken from the component while the entry is
        // current.
        log.push_back("read " + comp.FileName() + " @" + std::to_string(offset) + " #" +
                      std::to_string(filenum));
        names.push_back(comp.FileName());
    };
    c.OnReadEnd = [this](TObject *) { log.push_back("end"); };
    c.OnTotals = [this](TObject *, std::int32_t u, std::int32_t p, std::int32_t r, std::int32_t n) {
        log.push_back("totals");
        totalUnpacked = u;
        totalPacked = p;
        totalRatio = r;
        totalFiles = n;
    };
    c.OnElapsedTime = [this](TObject *, float) { log.push_back("elapsed"); };
    c.OnError = [this](TObject *, const std::string &, const std::string &, const std::string &,
                       std::int32_t code) {
        log.push_back("error " + std::to_string(code));
        errors.push_back(code);
    };
}

} // namespace listingtest
