// The functions unrar.so exports and the records they pass, as the engine
// calls them. Our own declarations: sizes are 64-bit and names are whole
// strings owned by the library (valid until the next call on the handle),
// never fixed buffers that a long name could overrun. Paths are the
// system's own (outside form, UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using RARHANDLE = void *;

// Results of every call (0: success).
enum : int {
    ERAR_SUCCESS = 0,
    ERAR_END_ARCHIVE = 10,
    ERAR_NO_MEMORY = 11,
    ERAR_BAD_DATA = 12,
    ERAR_BAD_ARCHIVE = 13,
    ERAR_UNKNOWN_FORMAT = 14,
    ERAR_EOPEN = 15,
    ERAR_ECREATE = 16,
    ERAR_ECLOSE = 17,
    ERAR_EREAD = 18,
    ERAR_EWRITE = 19,
    ERAR_SMALL_BUF = 20,
    ERAR_UNKNOWN = 21,
    ERAR_MISSING_PASSWORD = 22,
    // Ours: what the decoders cannot do, reported per entry.
    ERAR_UNSUPPORTED_METHOD = 30,   // RAR 1.5 / 2.x compression
    ERAR_ENCRYPTED = 31,            // encrypted data or headers
};

enum : unsigned { RAR_OM_LIST = 0, RAR_OM_EXTRACT = 1 };
enum : int { RAR_SKIP = 0, RAR_TEST = 1, RAR_EXTRACT = 2 };
enum : int { RAR_VOL_ASK = 0, RAR_VOL_NOTIFY = 1 };

// Header flags.
inline constexpr unsigned RHDF_SPLITBEFORE = 0x01, RHDF_SPLITAFTER = 0x02, RHDF_ENCRYPTED = 0x04,
                         RHDF_SOLID = 0x10, RHDF_DIRECTORY = 0x20;

// What an entry is beside a plain file.
enum : unsigned { RAR_LINK_NONE = 0, RAR_LINK_SYMLINK = 1, RAR_LINK_HARDLINK = 2, RAR_LINK_COPY = 3 };

struct RAROpenArchiveData {
    const char *ArcName;      // in
    unsigned OpenMode;        // in: RAR_OM_LIST or RAR_OM_EXTRACT
    unsigned OpenResult;      // out: ERAR_*
};

struct RARHeaderData {
    const char *ArcName;      // the volume the entry starts in
    const char *FileName;     // UTF-8, '/' between folders, as stored
    unsigned Flags;           // RHDF_*
    std::uint64_t PackSize;   // of all pieces
    std::uint64_t UnpSize;
    unsigned HostOS;          // 0 DOS, 2 Win32, 3 Unix
    unsigned FileCRC;         // valid when HasCRC
    unsigned HasCRC;          // 0: the entry is checked by BLAKE2 (or nothing), verified by the library
    unsigned FileTime;        // DOS date-time, local (RAR 4)
    std::int64_t UnixTime;    // modification time (RAR 5), valid when HasUnixTime
    unsigned HasUnixTime;
    unsigned UnpVer;          // 15, 20, 26, 29, 36; 50 for RAR 5
    unsigned Method;          // '0' stored .. '5' best
    unsigned FileAttr;        // as stored (Unix mode bits on Unix hosts)
    unsigned LinkType;        // RAR_LINK_*
    const char *LinkTarget;   // for links and copies, as stored; "" otherwise
    unsigned Supported;       // 0: the decoders cannot decode it (ERAR_UNSUPPORTED_METHOD or ERAR_ENCRYPTED)
};

// Called with each block of decoded data; return 1 to go on, 0 to stop.
using RARProcessDataProc = int (*)(const unsigned char *block, std::size_t size, void *user);
// Called when the next volume is needed (RAR_VOL_ASK, with the name the
// library expects) or was opened (RAR_VOL_NOTIFY). To use another name the
// callback calls RARSetVolumeName; return non-zero to go on, 0 to stop.
using RARChangeVolProc = int (*)(RARHANDLE h, const char *volumeName, int mode, void *user);

RARHANDLE RAROpenArchive(RAROpenArchiveData *data);
int RARCloseArchive(RARHANDLE h);
int RARReadHeader(RARHANDLE h, RARHeaderData *header);
// RAR_SKIP, RAR_TEST, or RAR_EXTRACT into destName (a full path; written
// whole, or removed again when the entry fails).
int RARProcessFile(RARHANDLE h, int operation, const char *destName);
void RARSetProcessDataProc(RARHANDLE h, RARProcessDataProc proc, void *user);
void RARSetChangeVolProc(RARHANDLE h, RARChangeVolProc proc, void *user);
// The decoders do not decrypt: a password is kept but encrypted entries stay
// unsupported.
void RARSetPassword(RARHANDLE h, const char *password);
// The name of the next volume, chosen inside the volume callback.
void RARSetVolumeName(RARHANDLE h, const char *name);
// The library's text for the last failure on the handle ("" when none).
const char *RARLastError(RARHANDLE h);
int RARGetDllVersion();

using RAROpenArchiveFn = decltype(&RAROpenArchive);
using RARCloseArchiveFn = decltype(&RARCloseArchive);
using RARReadHeaderFn = decltype(&RARReadHeader);
using RARProcessFileFn = decltype(&RARProcessFile);
using RARSetProcessDataProcFn = decltype(&RARSetProcessDataProc);
using RARSetChangeVolProcFn = decltype(&RARSetChangeVolProc);
using RARSetPasswordFn = decltype(&RARSetPassword);
using RARSetVolumeNameFn = decltype(&RARSetVolumeName);
using RARLastErrorFn = decltype(&RARLastError);
using RARGetDllVersionFn = decltype(&RARGetDllVersion);

} // extern "C"
