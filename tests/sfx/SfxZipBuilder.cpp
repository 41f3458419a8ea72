/*
 * Assembles ZIP archives in memory, field by field, so that a test can ask for exact faults. One
 * loop over the entries packs the data and perhaps damages it, then appends a local header with
 * the data to one string and a directory record to another; the end record comes last because it
 * needs both sizes. Sizes and offsets are 32-bit with no ZIP64 form, so archives have to stay
 * small. The other helpers read and write whole files and keep a temporary folder for the lifetime
 * of an object.
 */
#include "SfxZipBuilder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

namespace {

// Writes the low byte first, as ZIP requires, and drops anything above 16 bits: 0x0314 becomes 14
// 03.
void Put16(std::string &out, std::uint32_t v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void Put32(std::string &out, std::uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

std::string RawDeflate(const std::string &data)
{
    z_stream s{};
    // Negative window bits make zlib leave out its own header and trailer; ZIP method 8 holds the
    // bare deflate stream.
    if (deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&s, uLong(data.size())) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    // The buffer has at least deflateBound bytes, so a single call must reach the end of the
    // stream; any other result is an error.
    if (deflate(&s, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

}  // namespace

std::uint32_t TestCrc(const std::string &data)
{
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
}

std::string BuildTestZip(const SfxTestZip &zip)
{
    // With a 3000-byte prefix the first entry is recorded at 3000 when offsets are absolute, and
    // otherwise at 0, which leaves the reader to work out the difference.
    const std::uint32_t shift = zip.absoluteOffsets ? std::uint32_t(zip.prefix.size()) : 0;
    std::string body;
    std::string central;
    for (const SfxTestEntry &e : zip.entries) {
        std::string packed = e.method == 8 ? RawDeflate(e.data) : e.data;
        if (e.damageData && !packed.empty()) {
            // Changes up to four bytes from a third of the way in, such as 30 to 33 of 90, and
            // leaves the length alone so the headers still fit.
            for (std::size_t i = packed.size() / 3; i < packed.size() / 3 + 4 && i < packed.size(); ++i)
                packed[i] = char(packed[i] ^ 0x5a);
        }
        // Taken over the unpacked data, so damageData does not alter it.
        const std::uint32_t crc = TestCrc(e.data) ^ e.crcXor;
        const std::uint32_t localOffset = std::uint32_t(body.size()) + shift;
        body += "PK\x03\x04";
        Put16(body, 20);
        Put16(body, 0);
        Put16(body, e.method);
        Put32(body, e.dosDate);
        Put32(body, crc);
        Put32(body, std::uint32_t(packed.size()));
        Put32(body, std::uint32_t(e.data.size()));
        Put16(body, std::uint32_t(e.name.size()));
        Put16(body, 0);
        body += e.name;
        body += packed;

        central += "PK\x01\x02";
        Put16(central, 0x031e);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, e.method);
        Put32(central, e.dosDate);
        Put32(central, crc);
        Put32(central, std::uint32_t(packed.size()));
        Put32(central, std::uint32_t(e.data.size()));
        Put16(central, std::uint32_t(e.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, localOffset);
        central += e.name;
    }
    std::string out = zip.prefix + body + central;
    out += "PK\x05\x06";
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, std::uint32_t(zip.entries.size()));
    Put16(out, std::uint32_t(zip.entries.size()));
    Put32(out, std::uint32_t(central.size()));
    Put32(out, std::uint32_t(body.size()) + shift);
    Put16(out, std::uint32_t(zip.comment.size()));
    out += zip.comment;
    return out;
}

void WriteTestFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadTestFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened also reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

SfxTempDir::SfxTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kvarn-sfx-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp");
    m_path = pattern;
}

SfxTempDir::~SfxTempDir()
{
    // The error code keeps remove_all from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}
