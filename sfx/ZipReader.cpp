// CZipReader: end record search, central directory walk, local header
// checks, and the data through zlib's raw inflate with a running CRC.
#include "ZipReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::uint16_t Get16(const unsigned char *p) { return std::uint16_t(p[0] | (p[1] << 8)); }

std::uint32_t Get32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Runs parallel to CauseFromError, and Fail uses both for one code: a new code needs a case in
// each or it ends up as "error" and generic.
std::string CauseText(int error)
{
    switch (error) {
    case Z_STREAM_END: return "unexpected end of compressed data";
    case Z_NEED_DICT: return "compressed data needs a dictionary";
    case Z_ERRNO: return "read error";
    case Z_STREAM_ERROR: return "inflate stream error";
    case Z_DATA_ERROR: return "damaged compressed data";
    case Z_MEM_ERROR: return "out of memory";
    case Z_BUF_ERROR: return "compressed data ends too early";
    case Z_VERSION_ERROR: return "zlib version mismatch";
    case ZIP_PARAMERROR: return "no entry is open";
    case ZIP_BADZIPFILE: return "bad archive";
    case ZIP_CRCERROR: return "CRC mismatch";
    default: return "error";
    }
}

}  // namespace

CZipException::CZipException(int cause, std::string path, std::string detail)
    : m_iCause(cause), m_szFileName(std::move(path)), m_message(std::move(detail))
{
}

int CZipException::CauseFromError(int error)
{
    switch (error) {
    case Z_STREAM_END: return streamEnd;
    case Z_NEED_DICT: return needDict;
    case Z_ERRNO: return errNo;
    case Z_STREAM_ERROR: return streamError;
    case Z_DATA_ERROR: return dataError;
    case Z_MEM_ERROR: return memError;
    case Z_BUF_ERROR: return bufError;
    case Z_VERSION_ERROR: return versionError;
    case ZIP_PARAMERROR: return paramError;
    case ZIP_BADZIPFILE: return badZipFile;
    case ZIP_CRCERROR: return badCrc;
    default: return generic;
    }
}

// The message is built from m_strFileName because path has been moved from; members are
// initialised in declaration order, so m_strFileName must be declared before m_message.
CFileException::CFileException(std::string path, int error)
    : m_strFileName(std::move(path)), m_lOsError(error),
      m_message(m_strFileName + ": " + std::strerror(error))
{
}

// The fields run from the year since 1980 in the top 7 bits down to the seconds, stored halved.
// 0x5A216000 gives year 45, month 1, day 1, hour 12: noon on 1 January 2025, taken as local time.
// tm counts years from 1900, hence the 80.
std::time_t DosDateToTime(std::uint32_t dosDate)
{
    std::tm tm{};
    tm.tm_year = int((dosDate >> 25) & 0x7f) + 80;
    tm.tm_mon = int((dosDate >> 21) & 0x0f) - 1;
    tm.tm_mday = int((dosDate >> 16) & 0x1f);
    tm.tm_hour = int((dosDate >> 11) & 0x1f);
    tm.tm_min = int((dosDate >> 5) & 0x3f);
    tm.tm_sec = int(dosDate & 0x1f) * 2;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

CZipReader::CZipReader() = default;

CZipReader::~CZipReader()
{
    // This comes first because inflateEnd hands blocks back through ZFree, which takes them out of
    // m_blocks; the other way round they would be freed twice.
    FreeReadState();
    if (m_file)
        std::fclose(m_file);
    // Whatever zlib did not hand back (an entry left open by an exception).
    for (void *block : m_blocks)
        std::free(block);
}

// Throws on every path, so code after a call may rely on the tested condition.
void CZipReader::Fail(int error, const std::string &detail) const
{
    std::string text = CauseText(error);
    if (!detail.empty())
        text += " (" + detail + ")";
    throw CZipException(CZipException::CauseFromError(error), m_path, text);
}

void CZipReader::ReadAt(std::uint64_t pos, void *buffer, std::size_t count) const
{
    // The remaining length is compared instead of pos + count, which could wrap; the first test
    // keeps the subtraction from going below zero.
    if (pos > m_fileSize || count > m_fileSize - pos)
        Fail(ZIP_BADZIPFILE, "record beyond the end of the file");
    if (fseeko(m_file, off_t(pos), SEEK_SET) != 0 || std::fread(buffer, 1, count, m_file) != count)
        Fail(Z_ERRNO);
}

// Searches backwards in blocks of up to 1028 bytes that advance by 1024. The first starts 1028
// bytes from the end, the next 2052, and the shared 4 bytes catch a signature on the boundary.
// Scanning from high to low finds the hit nearest the end first. A file of 4 bytes or fewer never
// enters the loop.
std::uint64_t CZipReader::FindEndRecord() const
{
    const std::uint64_t length = m_fileSize;
    const std::uint64_t window = std::min<std::uint64_t>(65535, length);
    unsigned char buf[1028];
    std::uint64_t back = 4;
    while (back < window) {
        back = std::min<std::uint64_t>(back + 1024, window);
        const std::size_t readSize = std::size_t(std::min<std::uint64_t>(1028, back));
        const std::uint64_t start = length - back;
        ReadAt(start, buf, readSize);
        for (std::size_t i = readSize - 4 + 1; i-- > 0;) {
            // A hit too near the end to hold the whole record is comment data.
            if (Get32(buf + i) == kEndSignature && start + i + kEndSize <= length)
                return start + i;
        }
    }
    Fail(ZIP_BADZIPFILE, "no end-of-central-directory record");
}

void CZipReader::Open(const std::string &path)
{
    Close();
    m_path = path;
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        throw CFileException(path, errno);
    if (fseeko(m_file, 0, SEEK_END) != 0)
        Fail(Z_ERRNO);
    m_fileSize = std::uint64_t(ftello(m_file));

    m_endPos = FindEndRecord();
    unsigned char rec[kEndSize];
    ReadAt(m_endPos, rec, kEndSize);
    const std::uint16_t thisDisk = Get16(rec + 4);
    const std::uint16_t centralDisk = Get16(rec + 6);
    const std::uint16_t entriesHere = Get16(rec + 8);
    const std::uint16_t entriesTotal = Get16(rec + 10);
    m_centralSize = Get32(rec + 12);
    m_centralOffset = Get32(rec + 16);
    m_commentSize = Get16(rec + 20);
    if (entriesHere != entriesTotal || thisDisk != 0 || centralDisk != 0)
        Fail(ZIP_BADZIPFILE, "not a one-volume archive");
    if (m_endPos < m_centralOffset + m_centralSize)
        Fail(ZIP_BADZIPFILE, "central directory overlaps the end record");
    m_entries = entriesHere;
    // Bytes in front of the archive, such as a program it is appended to, shift every stored
    // offset. With offset 1000, size 200 and the end record at 51200 the prefix is 50000, and
    // GoToFirstEntry starts at 51000.
    m_prefix = std::int64_t(m_endPos - (m_centralOffset + m_centralSize));
    // Reads the first header at once, so Open fails on an empty directory, which would start at
    // the end record itself.
    GoToFirstEntry();
}

CZipGlobalInfo CZipReader::GetGlobalInfo() const
{
    CZipGlobalInfo g;
    g.numberEntry = m_entries;
    g.commentSize = m_commentSize;
    return g;
}

void CZipReader::ReadCentralHeader()
{
    // Cleared until all checks pass, so after a failure the entry methods refuse to work on a
    // half-filled m_info.
    m_entryValid = false;
    unsigned char h[kCentralSize];
    // The directory ends where the end record starts.
    if (m_centralPos + kCentralSize > m_endPos)
        Fail(ZIP_BADZIPFILE, "central directory runs into the end record");
    ReadAt(m_centralPos, h, kCentralSize);
    if (Get32(h) != kCentralSignature)
        Fail(ZIP_BADZIPFILE, "bad central header signature");
    CZipFileInfo &i = m_info;
    i.version = Get16(h + 4);
    i.versionNeeded = Get16(h + 6);
    i.flag = Get16(h + 8);
    i.compressionMethod = Get16(h + 10);
    i.dosDate = Get32(h + 12);
    i.crc = Get32(h + 16);
    i.compressedSize = Get32(h + 20);
    i.uncompressedSize = Get32(h + 24);
    i.sizeFilename = Get16(h + 28);
    i.sizeFileExtra = Get16(h + 30);
    i.sizeFileComment = Get16(h + 32);
    i.diskNumStart = Get16(h + 34);
    i.internalAttr = Get16(h + 36);
    i.externalAttr = Get32(h + 38);
    m_localOffset = Get32(h + 42);
    // The three variable parts follow the fixed header; checking their end here keeps the name,
    // and the start of the next header, from lying beyond the directory.
    const std::uint64_t recordEnd =
        m_centralPos + kCentralSize + i.sizeFilename + i.sizeFileExtra + i.sizeFileComment;
    if (recordEnd > m_endPos)
        Fail(ZIP_BADZIPFILE, "central header runs into the end record");
    i.time = DosDateToTime(i.dosDate);
    m_entryValid = true;
}

void CZipReader::GoToFirstEntry()
{
    if (!m_file)
        Fail(ZIP_PARAMERROR);
    m_index = 0;
    m_centralPos = std::uint64_t(m_prefix) + m_centralOffset;
    ReadCentralHeader();
}

bool CZipReader::GoToNextEntry()
{
    if (!m_entryValid)
        Fail(ZIP_PARAMERROR);
    if (m_index + 1 >= m_entries)
        return false;
    // The lengths must still be those of the current header; a name of 8 bytes with no extra field
    // or comment moves on by kCentralSize + 8.
    m_centralPos += kCentralSize + m_info.sizeFilename + m_info.sizeFileExtra + m_info.sizeFileComment;
    ++m_index;
    ReadCentralHeader();
    return true;
}

void CZipReader::GetCurrentEntryInfo(CZipFileInfo &info, char *buffer, std::size_t bufferSize)
{
    if (!m_entryValid)
        Fail(ZIP_PARAMERROR);
    ReadCentralHeader();  // afresh, as the caller may have moved nothing but wants the truth
    info = m_info;
    if (buffer && bufferSize > 0) {
        // A longer name is cut to leave room for the terminator: 300 bytes in a 260-byte buffer
        // become 259. Callers detect this by comparing sizeFilename with the buffer size.
        const std::size_t copy = std::min<std::size_t>(info.sizeFilename, bufferSize - 1);
        ReadAt(m_centralPos + kCentralSize, buffer, copy);
        buffer[copy] = '\0';
    }
}

// Checks the local header against the central one before any state is made, so a refused entry
// leaves none open. Closing an entry still open may itself throw its CRC error.
void CZipReader::OpenCurrentEntry()
{
    if (m_read)
        CloseCurrentEntry();
    if (!m_entryValid)
        Fail(ZIP_PARAMERROR);
    const std::uint64_t localPos = std::uint64_t(m_prefix) + m_localOffset;
    unsigned char h[kLocalSize];
    ReadAt(localPos, h, kLocalSize);
    if (Get32(h) != kLocalSignature)
        Fail(ZIP_BADZIPFILE, "bad local header signature");
    const std::uint16_t flag = Get16(h + 6);
    const std::uint16_t method = Get16(h + 8);
    if (method != m_info.compressionMethod)
        Fail(ZIP_BADZIPFILE, "local header names another method");
    if (method != 0 && method != 8)
        Fail(ZIP_BADZIPFILE, "unsupported compression method " + std::to_string(method));
    // Bit 3 means that CRC and sizes follow the data, so the local fields need not be filled in;
    // the central directory's values are used either way.
    if (!(flag & 8)) {
        if (Get32(h + 14) != m_info.crc || Get32(h + 18) != m_info.compressedSize ||
            Get32(h + 22) != m_info.uncompressedSize)
            Fail(ZIP_BADZIPFILE, "local header does not match the central directory");
    }
    if (Get16(h + 26) != m_info.sizeFilename)
        Fail(ZIP_BADZIPFILE, "local header names another name length");
    // The local extra field may differ in length from the central one, so its own length locates
    // the data.
    const std::uint16_t extra = Get16(h + 28);
    const std::uint64_t dataPos = localPos + kLocalSize + m_info.sizeFilename + extra;
    if (dataPos > m_fileSize || m_info.compressedSize > m_fileSize - dataPos)
        Fail(ZIP_BADZIPFILE, "entry data beyond the end of the file");
    if (method == 0 && m_info.compressedSize != m_info.uncompressedSize)
        Fail(ZIP_BADZIPFILE, "stored entry with two different sizes");

    // Kept local until inflateInit2 has succeeded, so m_read holds only a state that can be read.
    auto state = std::make_unique<ReadState>();
    state->posInZip = dataPos;
    state->restCompressed = m_info.compressedSize;
    state->restUncompressed = m_info.uncompressedSize;
    state->expectedCrc = m_info.crc;
    state->crc = 0;
    state->method = method;
    if (method == 8) {
        state->stream.zalloc = &CZipReader::ZAlloc;
        state->stream.zfree = &CZipReader::ZFree;
        state->stream.opaque = this;
        // Negative window bits select raw deflate, since ZIP data has no zlib header or trailer.
        const int err = inflateInit2(&state->stream, -MAX_WBITS);
        if (err != Z_OK)
            Fail(err);
        state->inflateInit = true;
    }
    m_read = std::move(state);
}

std::size_t CZipReader::ReadCurrentEntry(void *buffer, std::size_t count)
{
    if (!m_read)
        Fail(ZIP_PARAMERROR);
    if (!buffer || count == 0)
        return 0;
    ReadState &s = *m_read;
    // Delivers at most what the directory promised; once all is read, the count becomes 0 and so
    // does the result.
    if (count > s.restUncompressed)
        count = std::size_t(s.restUncompressed);
    unsigned char *out = static_cast<unsigned char *>(buffer);
    std::size_t delivered = 0;
    while (delivered < count) {
        // Stored entries use next_in and avail_in as a plain cursor, so both methods share this
        // refill.
        if (s.stream.avail_in == 0 && s.restCompressed > 0) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(kInputBufferSize, s.restCompressed));
            ReadAt(s.posInZip, s.input, n);
            s.posInZip += n;
            s.restCompressed -= n;
            s.stream.next_in = s.input;
            s.stream.avail_in = uInt(n);
        }
        if (s.method == 0) {
            const std::size_t n = std::min<std::size_t>(count - delivered, s.stream.avail_in);
            if (n == 0)
                Fail(Z_BUF_ERROR);
            std::memcpy(out + delivered, s.stream.next_in, n);
            s.crc = std::uint32_t(crc32(s.crc, out + delivered, uInt(n)));
            s.stream.next_in += n;
            s.stream.avail_in -= uInt(n);
            s.restUncompressed -= n;
            delivered += n;
        } else {
            s.stream.next_out = out + delivered;
            s.stream.avail_out = uInt(count - delivered);
            // May return Z_OK with the output partly filled when the input ran out; the loop then
            // refills. With no input left and no progress zlib reports Z_BUF_ERROR, which Fail
            // turns into an exception.
            const int err = inflate(&s.stream, Z_SYNC_FLUSH);
            const std::size_t produced = std::size_t(s.stream.next_out - (out + delivered));
            s.crc = std::uint32_t(crc32(s.crc, out + delivered, uInt(produced)));
            s.restUncompressed -= produced;
            delivered += produced;
            if (err == Z_STREAM_END)
                return delivered;
            // Raw inflate never asks for a dictionary; taking it as an error
            // keeps a hostile stream from looping here.
            if (err != Z_OK)
                Fail(err);
        }
    }
    return delivered;
}

void CZipReader::CloseCurrentEntry()
{
    if (!m_read)
        return;
    // The CRC is compared only after the last byte was delivered, as the running value of an entry
    // abandoned midway covers just a part. It is worked out before and thrown after FreeReadState,
    // so the entry is closed even on a mismatch.
    const bool crcBad = m_read->restUncompressed == 0 && m_read->crc != m_read->expectedCrc;
    FreeReadState();
    if (crcBad)
        Fail(ZIP_CRCERROR);
}

void CZipReader::FreeReadState()
{
    if (m_read && m_read->inflateInit)
        inflateEnd(&m_read->stream);
    m_read.reset();
}

void CZipReader::Close()
{
    // The file is closed even when the last entry fails its check.
    struct Closer {
        CZipReader *r;
        ~Closer()
        {
            if (r->m_file)
                std::fclose(r->m_file);
            // A null file keeps the destructor and a second Close from closing again, and the
            // cleared flag makes entry calls fail until Open.
            r->m_file = nullptr;
            r->m_entryValid = false;
        }
    } closer{this};
    CloseCurrentEntry();
}

// Each block is recorded in m_blocks so that the destructor can free what inflateEnd did not
// return. opaque is the reader itself, so it must stay at its address while an entry is open.
voidpf CZipReader::ZAlloc(voidpf opaque, uInt items, uInt size)
{
    auto *self = static_cast<CZipReader *>(opaque);
    void *block = std::calloc(items, size);
    if (block)
        self->m_blocks.insert(block);
    return block;
}

void CZipReader::ZFree(voidpf opaque, voidpf block)
{
    auto *self = static_cast<CZipReader *>(opaque);
    self->m_blocks.erase(block);
    std::free(block);
}
