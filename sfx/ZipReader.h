// CZipReader: the self-extractor's own ZIP reader. It reads exactly what the
// stub needs (one volume, stored or deflated entries, no encryption) and
// treats every byte of the file as hostile: each length and offset is checked
// against the file's size before it is used.
//
// The archive may sit behind any prefix (the stub program itself); the
// prefix is computed from the end record, so offsets relative to the archive
// and offsets already made absolute within the file both work.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <unordered_set>

#include <zlib.h>

// Internal error values besides zlib's own codes.
enum : int {
    ZIP_PARAMERROR = -102,  // no current entry / no open entry
    ZIP_BADZIPFILE = -103,  // a record, a disk number, a method or a local header is wrong
    ZIP_CRCERROR = -105,
};

class CZipException : public std::exception {
public:
    enum Cause : int {
        generic = 1, streamEnd, needDict, errNo, streamError, dataError, memError,
        bufError, versionError, paramError, badZipFile, badCrc,
    };

    CZipException(int cause, std::string path, std::string detail = {});

    // Maps an internal error value (zlib code or ZIP_*) to its cause.
    static int CauseFromError(int error);

    const char *what() const noexcept override { return m_message.c_str(); }

    int m_iCause;
    std::string m_szFileName;
    bool m_bAutoDelete = true;

private:
    std::string m_message;
};

// The archive file itself could not be opened.
class CFileException : public std::exception {
public:
    CFileException(std::string path, int error);
    const char *what() const noexcept override { return m_message.c_str(); }
    std::string m_strFileName;
    int m_lOsError;

private:
    std::string m_message;
};

struct CZipGlobalInfo {
    std::uint32_t numberEntry = 0;  // entries on this disk
    std::uint16_t commentSize = 0;
};

struct CZipFileInfo {
    std::uint16_t version = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flag = 0;
    std::uint16_t compressionMethod = 0;
    std::uint32_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t sizeFilename = 0;
    std::uint16_t sizeFileExtra = 0;
    std::uint16_t sizeFileComment = 0;
    std::uint16_t diskNumStart = 0;
    std::uint16_t internalAttr = 0;
    std::uint32_t externalAttr = 0;
    std::time_t time = 0;  // dosDate as local time
};

// DOS date and time (date in the high half) as a local calendar time.
std::time_t DosDateToTime(std::uint32_t dosDate);

class CZipReader {
public:
    static constexpr std::uint32_t kEndSignature = 0x06054b50;
    static constexpr std::uint32_t kCentralSignature = 0x02014b50;
    static constexpr std::uint32_t kLocalSignature = 0x04034b50;
    static constexpr std::size_t kEndSize = 22;
    static constexpr std::size_t kCentralSize = 46;
    static constexpr std::size_t kLocalSize = 30;
    static constexpr std::size_t kInputBufferSize = 16384;

    CZipReader();
    ~CZipReader();
    CZipReader(const CZipReader &) = delete;
    CZipReader &operator=(const CZipReader &) = delete;

    void Open(const std::string &path);
    CZipGlobalInfo GetGlobalInfo() const;
    void GoToFirstEntry();
    bool GoToNextEntry();
    // The name is copied into buffer and always terminated; info.sizeFilename
    // tells whether it was cut (sizeFilename >= bufferSize).
    void GetCurrentEntryInfo(CZipFileInfo &info, char *buffer, std::size_t bufferSize);
    void OpenCurrentEntry();
    std::size_t ReadCurrentEntry(void *buffer, std::size_t count);
    void CloseCurrentEntry();
    void Close();

    // What the tests look at.
    std::int64_t Prefix() const { return m_prefix; }
    std::size_t LiveZlibBlocks() const { return m_blocks.size(); }

private:
    struct ReadState {
        unsigned char input[kInputBufferSize];
        z_stream stream{};
        bool inflateInit = false;
        std::uint64_t posInZip = 0;  // next compressed byte
        std::uint64_t restCompressed = 0;
        std::uint64_t restUncompressed = 0;
        std::uint32_t crc = 0;
        std::uint32_t expectedCrc = 0;
        std::uint16_t method = 0;
    };

    [[noreturn]] void Fail(int error, const std::string &detail = {}) const;
    void ReadAt(std::uint64_t pos, void *buffer, std::size_t count) const;
    std::uint64_t FindEndRecord() const;
    void ReadCentralHeader();
    void FreeReadState();

    static voidpf ZAlloc(voidpf opaque, uInt items, uInt size);
    static void ZFree(voidpf opaque, voidpf block);

    std::string m_path;
    std::FILE *m_file = nullptr;
    std::uint64_t m_fileSize = 0;
    std::int64_t m_prefix = 0;
    std::uint32_t m_entries = 0;
    std::uint16_t m_commentSize = 0;
    std::uint64_t m_centralOffset = 0;
    std::uint64_t m_centralSize = 0;
    std::uint64_t m_endPos = 0;
    std::uint32_t m_index = 0;
    std::uint64_t m_centralPos = 0;
    bool m_entryValid = false;
    CZipFileInfo m_info;
    std::uint64_t m_localOffset = 0;
    std::unique_ptr<ReadState> m_read;
    std::unordered_set<void *> m_blocks;  // zlib's allocations still alive
};
