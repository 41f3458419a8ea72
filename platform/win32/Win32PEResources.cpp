// String resources of a PE image, read with our own bounds-checked reader.
//
// The path is the one the loader takes for a data-only module: DOS header
// (e_lfanew) -> "PE\0\0" -> file header -> optional header (PE32 or PE32+)
// -> data directory 2 (resources) -> the section that holds that address ->
// the resource tree, type RT_STRING (6) -> block id/16 + 1 -> first language
// -> data entry -> sixteen length-prefixed UTF-16LE strings. The files are
// hostile (any download may be examined as a self-extractor), so every read
// goes through one checked accessor, counts are limited by the bytes that can
// hold them, and the tree is walked exactly three levels deep, which no
// looping or self-referring directory can extend.
#include "platform/win32/Win32CodePage.h"
#include "platform/win32/Win32PEResources.h"

#include <algorithm>
#include <fstream>

#include "platform/win32/Win32Files.h"

namespace win32 {

namespace {

constexpr std::uint32_t kRtString = 6;
constexpr std::uint32_t kMaxSections = 96;             // the Windows loader's limit
constexpr std::uint64_t kMaxResourceBytes = 64u << 20; // far above any string table
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kDirectorySize = 16;
constexpr std::size_t kDirectoryEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
constexpr std::uint32_t kHighBit = 0x80000000u;
// Where NumberOfRvaAndSizes sits in the two optional header forms; the
// directories (8 bytes each, 16 of them in a standard image) follow it.
constexpr std::uint32_t kPe32CountOffset = 92, kPe32PlusCountOffset = 108;
static_assert(kPe32CountOffset + 4 + 16 * 8 == 224, "standard PE32 optional header size");
static_assert(kPe32PlusCountOffset + 4 + 16 * 8 == 240, "standard PE32+ optional header size");
static_assert(kDosHeaderSize == 0x3C + 4, "e_lfanew is the DOS header's last field");

// Little-endian values out of a byte range, every access checked.
class TBytes {
  public:
    TBytes(const std::uint8_t *p, std::uint64_t n) : p_(p), n_(n) {}
    bool Has(std::uint64_t off, std::uint64_t len) const { return off <= n_ && len <= n_ - off; }
    bool U16(std::uint64_t off, std::uint32_t &v) const {
        if (!Has(off, 2))
            return false;
        v = p_[off] | (p_[off + 1] << 8);
        return true;
    }
    bool U32(std::uint64_t off, std::uint32_t &v) const {
        if (!Has(off, 4))
            return false;
        v = static_cast<std::uint32_t>(p_[off]) | (static_cast<std::uint32_t>(p_[off + 1]) << 8) |
            (static_cast<std::uint32_t>(p_[off + 2]) << 16) |
            (static_cast<std::uint32_t>(p_[off + 3]) << 24);
        return true;
    }
    std::uint64_t Size() const { return n_; }

  private:
    const std::uint8_t *p_;
    std::uint64_t n_;
};

// Where the resource data lie in the file.
struct TResourceSpan {
    std::uint64_t fileOffset = 0;
    std::uint64_t size = 0;
    std::uint32_t rva = 0;
};

// Reads byte ranges of the image, from memory or from the file.
class TImageReader {
  public:
    virtual ~TImageReader() = default;
    virtual std::uint64_t Size() const = 0;
    // Exactly len bytes at off into out, or false.
    virtual bool Read(std::uint64_t off, std::size_t len, std::vector<std::uint8_t> &out) = 0;
};

class TMemoryReader : public TImageReader {
  public:
    explicit TMemoryReader(const std::vector<std::uint8_t> &image) : image_(image) {}
    std::uint64_t Size() const override { return image_.size(); }
    bool Read(std::uint64_t off, std::size_t len, std::vector<std::uint8_t> &out) override {
        if (off > image_.size() || len > image_.size() - off)
            return false;
        out.assign(image_.begin() + static_cast<std::ptrdiff_t>(off),
                   image_.begin() + static_cast<std::ptrdiff_t>(off + len));
        return true;
    }

  private:
    const std::vector<std::uint8_t> &image_;
};

class TFileReader : public TImageReader {
  public:
    explicit TFileReader(const std::string &path) : f_(path, std::ios::binary) {
        if (f_) {
            f_.seekg(0, std::ios::end);
            const auto end = f_.tellg();
            size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
        }
    }
    bool Ok() const { return static_cast<bool>(f_); }
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t off, std::size_t len, std::vector<std::uint8_t> &out) override {
        if (off > size_ || len > size_ - off)
            return false;
        out.resize(len);
        f_.clear();
        f_.seekg(static_cast<std::streamoff>(off));
        f_.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(len));
        return static_cast<std::size_t>(f_.gcount()) == len;
    }

  private:
    std::ifstream f_;
    std::uint64_t size_ = 0;
};

// Follows the headers to the resource data; nullopt when the image is not a
// PE file or its resource directory is missing or lies outside the file.
std::optional<TResourceSpan> LocateResources(TImageReader &image) {
    std::vector<std::uint8_t> buf;
    if (!image.Read(0, kDosHeaderSize, buf) || buf[0] != 'M' || buf[1] != 'Z')
        return std::nullopt;
    std::uint32_t lfanew = 0;
    TBytes(buf.data(), buf.size()).U32(0x3C, lfanew);

    // Signature, file header and the largest optional header in one read.
    if (!image.Read(lfanew, 4 + kFileHeaderSize, buf))
        return std::nullopt;
    TBytes nt(buf.data(), buf.size());
    if (buf[0] != 'P' || buf[1] != 'E' || buf[2] != 0 || buf[3] != 0)
        return std::nullopt;
    std::uint32_t sections = 0, optionalSize = 0;
    nt.U16(4 + 2, sections);
    nt.U16(4 + 16, optionalSize);
    if (sections == 0 || sections > kMaxSections)
        return std::nullopt;
    const std::uint64_t optionalOffset = std::uint64_t(lfanew) + 4 + kFileHeaderSize;
    if (!image.Read(optionalOffset, optionalSize, buf))
        return std::nullopt;
    TBytes opt(buf.data(), buf.size());

    std::uint32_t magic = 0, countOffset = 0, directories = 0;
    if (!opt.U16(0, magic))
        return std::nullopt;
    if (magic == 0x10B)
        countOffset = kPe32CountOffset;
    else if (magic == 0x20B)
        countOffset = kPe32PlusCountOffset;
    else
        return std::nullopt;
    const std::uint32_t resourceEntry = countOffset + 4 + 2 * 8;
    std::uint32_t rva = 0, dirSize = 0;
    if (!opt.U32(countOffset, directories) || directories < 3 || !opt.U32(resourceEntry, rva) ||
        !opt.U32(resourceEntry + 4, dirSize) || rva == 0)
        return std::nullopt;

    const std::uint64_t tableOffset = optionalOffset + optionalSize;
    if (!image.Read(tableOffset, sections * kSectionHeaderSize, buf))
        return std::nullopt;
    TBytes table(buf.data(), buf.size());
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::uint64_t h = std::uint64_t(i) * kSectionHeaderSize;
        std::uint32_t virtualSize = 0, va = 0, rawSize = 0, rawPointer = 0;
        table.U32(h + 8, virtualSize);
        table.U32(h + 12, va);
        table.U32(h + 16, rawSize);
        table.U32(h + 20, rawPointer);
        const std::uint32_t span = virtualSize ? virtualSize : rawSize;
        if (rva < va || rva - va >= span)
            continue;
        const std::uint32_t delta = rva - va;
        if (delta >= rawSize)
            return std::nullopt; // not backed by file data
        TResourceSpan r;
        r.rva = rva;
        r.fileOffset = std::uint64_t(rawPointer) + delta;
        if (r.fileOffset >= image.Size())
            return std::nullopt;
        r.size = std::min<std::uint64_t>(
            {rawSize - delta, image.Size() - r.fileOffset, kMaxResourceBytes});
        if (r.size < kDirectorySize)
            return std::nullopt;
        return r;
    }
    return std::nullopt;
}

struct TLoaded {
    std::vector<std::uint8_t> bytes;
    std::uint32_t rva = 0;
};

std::optional<TLoaded> ReadResources(TImageReader &image) {
    TLoaded loaded;
    const auto span = LocateResources(image);
    if (!span ||
        !image.Read(span->fileOffset, static_cast<std::size_t>(span->size), loaded.bytes)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return std::nullopt;
    }
    loaded.rva = span->rva;
    return loaded;
}

// The entry of a resource directory with the given numeric id; its
// OffsetToData field, or nullopt.
std::optional<std::uint32_t> FindEntry(const TBytes &rsrc, std::uint32_t dir, std::uint32_t id) {
    std::uint32_t named = 0, ids = 0;
    if (!rsrc.U16(dir + 12, named) || !rsrc.U16(dir + 14, ids))
        return std::nullopt;
    const std::uint64_t first = std::uint64_t(dir) + kDirectorySize;
    const std::uint64_t count = std::uint64_t(named) + ids;
    if (!rsrc.Has(first, count * kDirectoryEntrySize))
        return std::nullopt; // absurd counts end here
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t name = 0, target = 0;
        rsrc.U32(first + i * kDirectoryEntrySize, name);
        rsrc.U32(first + i * kDirectoryEntrySize + 4, target);
        if (!(name & kHighBit) && name == id)
            return target;
    }
    return std::nullopt;
}


} // namespace

std::optional<TPEResources> TPEResources::Load(const std::string &insidePath) {
    TFileReader file(ToOutsidePath(insidePath));
    if (!file.Ok()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    auto loaded = ReadResources(file);
    if (!loaded)
        return std::nullopt;
    TPEResources r;
    r.rsrc_ = std::move(loaded->bytes);
    r.rsrcRva_ = loaded->rva;
    return r;
}

std::optional<TPEResources> TPEResources::FromBytes(std::vector<std::uint8_t> image) {
    TMemoryReader memory(image);
    auto loaded = ReadResources(memory);
    if (!loaded)
        return std::nullopt;
    TPEResources r;
    r.rsrc_ = std::move(loaded->bytes);
    r.rsrcRva_ = loaded->rva;
    return r;
}

std::string TPEResources::LoadString(std::uint32_t id, std::size_t maxChars) const {
    const TBytes rsrc(rsrc_.data(), rsrc_.size());
    // Type, then name: both must be subdirectories.
    const auto type = FindEntry(rsrc, 0, kRtString);
    if (!type || !(*type & kHighBit)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return {};
    }
    const auto block = FindEntry(rsrc, *type & ~kHighBit, id / 16 + 1);
    if (!block || !(*block & kHighBit)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return {};
    }
    // Language: the first entry, which must lead to a data entry.
    const std::uint32_t languages = *block & ~kHighBit;
    std::uint32_t named = 0, ids = 0, target = 0, dataRva = 0, dataSize = 0;
    if (!rsrc.U16(languages + 12, named) || !rsrc.U16(languages + 14, ids) || named + ids == 0 ||
        !rsrc.U32(std::uint64_t(languages) + kDirectorySize + 4, target) || (target & kHighBit) ||
        !rsrc.Has(target, kDataEntrySize)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return {};
    }
    rsrc.U32(target, dataRva);
    rsrc.U32(std::uint64_t(target) + 4, dataSize);
    if (dataRva < rsrcRva_ || !rsrc.Has(dataRva - rsrcRva_, dataSize)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return {};
    }
    // The block: sixteen strings, each a UTF-16 unit count and the units.
    const TBytes data(rsrc_.data() + (dataRva - rsrcRva_), dataSize);
    std::uint64_t pos = 0;
    std::uint32_t length = 0;
    for (std::uint32_t i = 0; i <= id % 16; ++i) {
        if (i > 0)
            pos += 2 + std::uint64_t(length) * 2;
        if (!data.U16(pos, length) || !data.Has(pos + 2, std::uint64_t(length) * 2)) {
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
            return {};
        }
    }
    std::string out;
    std::size_t chars = 0;
    for (std::uint32_t k = 0; k < length && chars < maxChars; ++k, ++chars) {
        std::uint32_t unit = 0, low = 0;
        data.U16(pos + 2 + 2 * std::uint64_t(k), unit);
        if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < length &&
            data.U16(pos + 2 + 2 * std::uint64_t(k + 1), low) && low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            ++k;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = 0xFFFD; // a lone surrogate
        }
        AppendUtf8(out, unit);
    }
    if (out.empty())
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return out;
}

} // namespace win32
