// The one reader of ACE headers, shared by the listing, TUnAce and the
// decoder library unace.so (which compiles this unit in, so it depends on
// the standard library only).
//
// Every header is read whole after its size has been checked against the
// file, its CRC-16 is checked, and every field a flag announces must lie
// inside the header; a data area must lie inside the volume. Sizes are
// 64-bit throughout, names are kept at their full stored length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

inline constexpr std::uint16_t ACE_HF_ADDSIZE = 0x0001;
inline constexpr std::uint16_t ACE_HF_COMMENT = 0x0002;
inline constexpr std::uint16_t ACE_HF_64BIT = 0x0004;
inline constexpr std::uint16_t ACE_HF_NTSEC = 0x0400;
inline constexpr std::uint16_t ACE_HF_SPLIT_BEFORE = 0x1000;
inline constexpr std::uint16_t ACE_HF_SPLIT_AFTER = 0x2000;
inline constexpr std::uint16_t ACE_HF_PASSWORD = 0x4000;
inline constexpr std::uint16_t ACE_MF_SFX = 0x0200;
inline constexpr std::uint16_t ACE_MF_MULTIVOLUME = 0x0800;
inline constexpr std::uint16_t ACE_MF_AV = 0x1000;
inline constexpr std::uint16_t ACE_MF_SOLID = 0x8000;
inline constexpr std::uint32_t ACE_ATTR_DIRECTORY = 0x10;

// The main header of one volume.
struct TAceMainInfo {
    std::uint64_t Offset = 0;        // first byte of the header (its CRC)
    std::uint64_t Next = 0;          // where the first block after it starts
    std::uint16_t Flags = 0;
    std::uint8_t VerExtract = 0;
    std::uint8_t VerCreated = 0;
    std::uint8_t HostOs = 0;
    std::uint8_t VolumeNum = 0;
    std::uint32_t Time = 0;          // DOS date-time
    std::string Av;                  // authenticity text
    std::string Comment;             // the packed comment bytes
};

// One block after the main header: a file (type 1 or 3) or anything else,
// which a reader steps over.
struct TAceBlockInfo {
    std::uint64_t Offset = 0;
    std::uint8_t Type = 0;
    std::uint16_t Flags = 0;
    std::uint64_t DataOffset = 0;    // first byte of the data area
    std::uint64_t DataSize = 0;      // bytes of the data area in this volume
    std::uint64_t Next = 0;          // where the next block starts
    bool IsFile = false;
    // File blocks only.
    std::uint64_t OrigSize = 0;
    std::uint32_t FileTime = 0;      // DOS date-time
    std::uint32_t Attr = 0;
    std::uint32_t Crc32 = 0;         // the CRC register without its final complement
    std::uint8_t CompType = 0;       // 0 stored, 1 LZ77, 2 blocked
    std::uint8_t CompQual = 0;
    std::uint16_t Params = 0;        // bits 0..3: dictionary exponent - 10
    std::string Name;                // stored bytes up to the first NUL
    std::string Comment;             // the packed comment bytes
    bool IsDirectory() const { return (Attr & ACE_ATTR_DIRECTORY) != 0; }
};

enum class TAceRead { arOk, arEnd, arBadHeader, arTruncated };

// Reads exactly n bytes at an absolute offset.
using TAceReadAt = std::function<bool(std::uint64_t offset, void *buf, std::uint32_t n)>;

// The ACE CRC-32: the reflected CRC-32 register without the final complement.
std::uint32_t AceCrc32(const void *data, std::size_t n, std::uint32_t reg = 0xFFFFFFFFu);

// A main header at offset.
TAceRead ReadAceMainHeader(const TAceReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                           TAceMainInfo &main);
// The archive's main header: at 0, or after a self-extractor's stub within
// the first 512 KiB. False when there is none.
bool FindAceMainHeader(const TAceReadAt &readAt, std::uint64_t fileSize, TAceMainInfo &main);
// The block at offset; arEnd at the end of the volume.
TAceRead ReadAceBlock(const TAceReadAt &readAt, std::uint64_t offset, std::uint64_t fileSize,
                      TAceBlockInfo &block);
// The volume after `name`: "x.ace" or "x.exe" -> "x.c00", "x.c07" -> "x.c08".
std::string AceNextVolumeName(const std::string &name);
