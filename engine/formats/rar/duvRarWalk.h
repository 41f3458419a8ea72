// The one reader of RAR block headers, in both generations: the fixed
// 7-byte block headers of RAR 1.5 to 4.x and the vint-coded blocks of RAR 5.
// The listing, the extractor TUnRar and unrar.so all walk archives through
// it, so a block is parsed in one place whatever reads it.
//
// It depends on the standard library alone (unrar.so compiles it in too) and
// reads through a caller's read-at function. Archive bytes are hostile: every
// size is checked against the file before it is used, headers are capped, and
// the walk only moves forward.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rarwalk {

// Reads exactly n bytes at an absolute offset; false on a short read.
using TReadAt = std::function<bool(std::uint64_t offset, void *buf, std::uint32_t n)>;

enum class TWalk {
    Ok,            // a block was read
    End,           // the end-of-archive block, or no block where one could start
    BadHeader,     // a block that does not hold together
    Truncated,     // a block that runs past the end of the file
    Encrypted,     // the headers are encrypted from here on
};

// How a RAR 5 entry redirects (file-system redirection record); RAR 4 Unix
// links are stored as data and marked by their mode bits instead.
enum class TRedir : std::uint8_t { None = 0, UnixSymlink, WinSymlink, Junction, HardLink, FileCopy };

// The marker and main header of one volume.
struct TRarVolume {
    bool Rar5 = false;
    std::uint64_t MarkerAt = 0;       // first byte of the marker
    std::uint64_t FirstBlock = 0;     // the first block after the main header
    bool IsVolume = false;            // part of a volume set
    bool Solid = false;
    bool Locked = false;
};

// One block. For file headers (IsFile) the entry fields are filled.
struct TRarBlock {
    std::uint64_t Offset = 0;         // first byte of the header
    std::uint64_t DataOffset = 0;     // first byte of the added data
    std::uint64_t Next = 0;           // where the next block starts
    std::uint8_t Type = 0;            // RAR 4 block type, or RAR 5 type
    bool IsFile = false;
    bool IsEnd = false;
    bool MoreVolumes = false;         // the end block says another volume follows

    // --- file entries ---
    std::string Name;                 // UTF-8 where the archive says so, else the stored bytes
    bool NameIsUtf8 = false;          // Name is known UTF-8 (RAR 5, or the encoded Unicode form)
    std::uint64_t PackedSize = 0;     // of this piece
    std::uint64_t UnpackedSize = 0;
    bool UnknownSize = false;         // RAR 5: the unpacked size is not stored
    std::uint32_t Crc = 0;
    bool HasCrc = false;              // RAR 5 entries may carry BLAKE2 instead
    bool HasBlake2 = false;
    std::string Blake2;               // the BLAKE2sp digest (32 bytes) when HasBlake2
    std::uint8_t HostOS = 0;          // RAR 4 numbering: 2 Win32, 3 Unix
    std::uint32_t Attr = 0;
    std::uint32_t DosTime = 0;        // DOS date-time (RAR 4)
    std::uint32_t UnixTime = 0;       // RAR 5 modification time
    bool HasUnixTime = false;
    std::uint8_t UnpVer = 0;          // version needed: 15, 20, 26, 29, 36; 50 for RAR 5
    std::uint8_t Method = '0';        // '0' stored .. '5' best
    std::uint16_t Flags = 0;          // RAR 4 file flags
    bool Directory = false;
    bool SplitBefore = false;         // a continuation of the previous volume's piece
    bool SplitAfter = false;          // goes on in the next volume
    bool Encrypted = false;
    bool Solid = false;               // decoded with the previous entries' state
    TRedir Redir = TRedir::None;
    std::string RedirTarget;          // RAR 5 link or copy target (UTF-8, as stored)
    bool UnixSymlink = false;         // RAR 4 Unix link: the data is the target
};

// The marker of a RAR archive at `from`, or (scan) the first place from there
// where a marker is followed by a main header: self-extractors put their
// stub in front. False when none is found.
bool FindMarker(const TReadAt &readAt, std::uint64_t size, std::uint64_t from, bool scan,
                std::uint64_t &at);
// Reads the marker and main header at markerAt.
TWalk ReadVolume(const TReadAt &readAt, std::uint64_t size, std::uint64_t markerAt, TRarVolume &v);
// Reads the block at offset; on Ok, b.Next is where the walk goes on.
TWalk ReadBlock(const TReadAt &readAt, std::uint64_t size, const TRarVolume &v,
                std::uint64_t offset, TRarBlock &b);

// Whether the engine's decoders (through the library) can decode an entry:
// stored data of any version, compressed data of RAR 2.9 and later.
bool MethodSupported(const TRarBlock &b);

// The name a volume set gives its next volume: "x.part01.rar" -> "x.part02.rar",
// "x.rar" -> "x.r00", "x.r00" -> "x.r01", "x.r99" -> "x.s00". RAR 5 sets and
// RAR 4 sets made with the new naming use the part number.
std::string NextVolumeName(const std::string &name);

// The encoded Unicode form of a RAR 2.x-4.x name: "oem\0encoded". Empty when
// the encoded form does not hold together.
std::string DecodeUnicodeName(const std::string &oem, const std::string &encoded);

} // namespace rarwalk
