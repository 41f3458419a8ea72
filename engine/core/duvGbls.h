// Engine-wide types, tables and utility routines: archive types and their
// capability sets, the shared enumerations, event signatures and records,
// CRC-32/CRC-16, the wildcard matcher, path and name routines, DOS/Unix date
// conversion and octal text. Nothing here keeps state beyond the globals named.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/win32/Win32Files.h"

// ---------------------------------------------------------------------------
// Basic types

using TDateTime = double;   // days since 30 December 1899; the fraction is the time of day
using THandle = win32::THandle;
inline constexpr THandle INVALID_HANDLE = win32::INVALID_HANDLE_VALUE;

inline constexpr std::uint32_t CRC_MASK = 0xFFFFFFFFu;
inline constexpr TDateTime FALLBACK_DATE = 29221.0;   // 1 January 1980, 00:00

// Root of every object handed to events as Sender.
class TObject {
public:
    virtual ~TObject() = default;
};

// ---------------------------------------------------------------------------
// Archive types (the order is stored and compared: never change it)

enum TArcType : std::uint8_t {
    atNA, atUnsupported, atFileOpenErr, atUnknown,
    atAce, atAceExe, atArc, atArcExe, atArj, atArjExe, atBh, atBhExe, atCab, atGZip, atHA,
    atJar, atJarExe, atLha, atLhaExe, atLzh, atLzhExe, atMSGZ, atPak, atPakExe, atRar,
    atRarExe, atTar, atUue, atZip, atZipExe, atZipMV, atZoo,
};
inline constexpr int ArcTypeCount = 32;

// A set of archive types: bit n stands for the type with ordinal n.
using TArcTypeSet = std::uint32_t;
constexpr TArcTypeSet ArcSet(std::initializer_list<TArcType> types) {
    TArcTypeSet s = 0;
    for (TArcType t : types) s |= TArcTypeSet{1} << t;
    return s;
}
// Membership by ordinal; an ordinal above 31 is in no set.
constexpr bool InArcSet(TArcTypeSet set, unsigned ordinal) {
    return ordinal < 32 && ((set >> ordinal) & 1u) != 0;
}

// Display names padded with blanks to ten characters ("Not avail." to eleven).
inline constexpr std::array<const char *, ArcTypeCount> ArcTypeNames = {
    "Not avail. ", "Unsupport.", "File Error", "Unknown   ", "ACE       ", "ACE SFX   ",
    "ARC       ",  "ARC SFX   ", "ARJ       ", "ARJ SFX   ", "BH        ", "BH  SFX   ",
    "CAB       ",  "GZip      ", "HA        ", "Java JAR  ", "JJAR SFX  ", "LHA       ",
    "LHA SFX   ",  "LZH       ", "LZH SFX   ", "MsGZ      ", "PAK       ", "PAK SFX   ",
    "RAR       ",  "RAR SFX   ", "TAR       ", "UUE       ", "ZIP       ", "ZIP SFX   ",
    "Zip MVol  ",  "ZOO       ",
};
static_assert([] {
    for (std::size_t i = 0; i < ArcTypeNames.size(); ++i)
        if (std::char_traits<char>::length(ArcTypeNames[i]) != (i == 0 ? 11u : 10u)) return false;
    return true;
}(), "names are padded to ten characters, the first to eleven");
// The display name without its padding ("ZIP SFX"); "" for an ordinal above 31.
std::string ArcTypeTrimmedName(unsigned ordinal);

inline constexpr TArcTypeSet Invalid_ArcType =
    ArcSet({atNA, atUnsupported, atFileOpenErr, atUnknown});
inline constexpr TArcTypeSet Decompress_ArcType = ArcSet({
    atAce, atAceExe, atArc, atArcExe, atArj, atArjExe, atBh, atBhExe, atCab, atGZip, atJar, atLha,
    atLhaExe, atLzh, atLzhExe, atPak, atPakExe, atRar, atRarExe, atTar, atUue, atZip, atZipExe,
    atZipMV, atZoo});
inline constexpr TArcTypeSet Compress_ArcType =
    ArcSet({atBh, atCab, atGZip, atJar, atLha, atLzh, atTar, atZip});
inline constexpr TArcTypeSet Compress_PasswordSupport = ArcSet({atBh, atJar, atZip});
inline constexpr TArcTypeSet Search_ArcType = Decompress_ArcType | ArcSet({atJarExe});
inline constexpr TArcTypeSet Verify_ArcType = Search_ArcType & ~ArcSet({atCab});
inline constexpr TArcTypeSet Comment_Support_ArcType = ArcSet({atZip, atZipExe});
inline constexpr TArcTypeSet Wrapper_ArcType = ArcSet({atAce, atAceExe, atCab, atRar, atRarExe});
inline constexpr TArcTypeSet UnSFX_ArcType = ArcSet(
    {atArcExe, atArjExe, atBhExe, atLhaExe, atLzhExe, atPakExe, atRarExe, atZipExe});
inline constexpr TArcTypeSet Encode_ArcType = ArcSet({atUue});

// Family sets: the values one component family handles.
inline constexpr TArcTypeSet Arj_ArcType = ArcSet({atArj, atArjExe});
inline constexpr TArcTypeSet Arc_ArcType = ArcSet({atArc, atArcExe});
inline constexpr TArcTypeSet Bh_ArcType = ArcSet({atBh, atBhExe});
inline constexpr TArcTypeSet Cab_ArcType = ArcSet({atCab});
inline constexpr TArcTypeSet GZip_ArcType = ArcSet({atGZip});
inline constexpr TArcTypeSet Ha_ArcType = ArcSet({atHA});
inline constexpr TArcTypeSet Lha_ArcType = ArcSet({atLha, atLhaExe, atLzh, atLzhExe});
inline constexpr TArcTypeSet Pak_ArcType = ArcSet({atPak, atPakExe});
inline constexpr TArcTypeSet Rar_ArcType = ArcSet({atRar, atRarExe});
inline constexpr TArcTypeSet Tar_ArcType = ArcSet({atTar});
inline constexpr TArcTypeSet Zip_ArcType = ArcSet({atJar, atJarExe, atZip, atZipExe, atZipMV});
inline constexpr TArcTypeSet Zoo_ArcType = ArcSet({atZoo});

bool IsArcValid(unsigned ordinal);
bool IsArcDecompressable(unsigned ordinal);
bool IsArcCompressable(unsigned ordinal);
bool IsPasswordSupportedType(unsigned ordinal);   // Compress_PasswordSupport
bool IsArcSearchable(unsigned ordinal);
bool IsArcVerifyable(unsigned ordinal);
bool IsCommentEditable(unsigned ordinal);

// Archive extensions, in this order; index 17 is ".JAR".
inline constexpr std::array<const char *, 20> ExtArray = {
    ".UUE", ".XXE", ".ENC", ".TAR", ".Z",   ".GZ",  ".ZIP", ".ZOO", ".LHA", ".LZH",
    ".ARC", ".ARJ", ".BH",  ".PAK", ".CAB", ".RAR", ".EXE", ".JAR", ".ACE", ".TGZ",
};
inline constexpr int EXT_JAR = 17;
// Index of the extension (".zip", compared without regard to case) in ExtArray, or -1.
int IsArchiveExt(const std::string &ext);

// ---------------------------------------------------------------------------
// Other enumerations (ordinal order is significant; stored as one byte)

enum TSwitch : std::uint8_t { swAdd, swMove, swDelete, swRead };
enum TStoredDirNames : std::uint8_t {
    sdNone, sdAbsolute, sdAbsoluteNoDrv, sdRelative, sdRelativeStoreStart, sdExplorer
};
enum TOverwriteMode : std::uint8_t { omOverwrite, omSkip };
enum TDateAttribute : std::uint8_t { daFileDate, daSysDate, daMaxFileDate };
enum TDeleteOptions : std::uint8_t { doFinal, doAllowUndo };
enum TCompressMethod : std::uint8_t {
    cmStore, cmDeflate, cmFuse, cmFrozen5, cmFrozen6, cmMsZip, cmLzx, cmQuantum, cmUUEncode,
    cmXXEncode, cmBase64, cmTarred, cmGzipTar
};
using TCompressMethodState = std::uint16_t;   // set of TCompressMethod
enum TDeflateType : std::uint8_t { dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX };
enum THostOS : std::uint8_t {
    osMsdos, osOS2, osWin32, osUnix, osMAC, osWinNT, osPrimos, osAppleGS, osAtari, osVaxVms, osNone
};
enum TCpuType : std::uint8_t { cptAuto, cpt80286, cpt80386, cpt80486 };
enum TFileAccessMethod : std::uint8_t {
    faFile, faMemoryStream, faFileStream, faUserStream, faPointer, faNul, faSearch, faVerify,
    faAppend
};
enum TReadType : std::uint8_t { FromFile, FromMemoryStream, FromFileStream, FromPointer };
enum TDataType : std::uint8_t { dtHeader, dtData };
enum THeaderStatus : std::uint8_t { pNew, pAdd, pCopy, pSkip, pRename, pReplace };
enum TDateMethod : std::uint8_t { dtCreate, dtLastWrite, dtLastAccess };
enum TduvOperation : std::uint8_t { opRead, opFileOnly, opQueryFile };
enum TSetDate : std::uint8_t { OrigDate, CurDate };
enum TduvDriveType : std::uint8_t {
    dtUnknown, dtNoDrive, dtFloppy, dtFixed, dtNetwork, dtCDROM, dtRAM, dtFloppy3, dtFloppy5
};

// ---------------------------------------------------------------------------
// Events (Sender is the component; reference parameters are answers)

using TNotifyEvent = std::function<void(TObject *Sender)>;
using TOnRead = std::function<void(TObject *Sender, std::int32_t Offset, std::int32_t Filenum)>;
using TOnReadFile = std::function<void(TObject *Sender, const std::string &Filename)>;
using TOnTotals = std::function<void(TObject *Sender, std::int64_t UnpackSize,
                                     std::int64_t PackSize, std::int32_t Ratio,
                                     std::int32_t NumFiles)>;
using TOnProgress =
    std::function<void(TObject *Sender, std::uint8_t ProgressByFile, std::uint8_t ProgressByArchive)>;
using TOnBegin = std::function<void(TObject *Sender, const std::string &fName, std::int32_t Count,
                                    bool &Extract)>;
using TOnEnd = std::function<void(TObject *Sender, const std::string &FN, bool CRC_PASS)>;
using TOnError = std::function<void(TObject *Sender, const std::string &FileName,
                                    const std::string &ExtendedMsg, const std::string &VolumeID,
                                    std::int32_t ECode)>;
using TOnFileExists = std::function<void(TObject *Sender, const std::string &FileName,
                                         TDateTime FileDate, TOverwriteMode &OverwriteMode)>;
using TUnBase_OnFileExists = std::function<void(TObject *Sender, const std::string &FileName,
                                                std::string &NewFilename,
                                                TOverwriteMode &OverwriteMode)>;
using TOnGetPassword = std::function<void(TObject *Sender, const std::string &FN,
                                          std::string &Password, bool &TryAgain)>;
using TOnNextVolume = std::function<void(TObject *Sender, std::string &VolumeName,
                                         const std::string &VolumeID, bool fExists, bool &Cancel)>;
using TOnInsertDisk =
    std::function<void(TObject *Sender, const std::string &VolumeName, bool &Cancel)>;
using TOnGetZipFirstDisk = std::function<void(TObject *Sender, bool &Cancel)>;
using TOnGetZipNextDisk =
    std::function<void(TObject *Sender, const std::string &VolumeName, bool &Cancel)>;
using TOnGetZipLastDisk = std::function<void(TObject *Sender, bool &Cancel)>;
using TOnCorruptZipHeader =
    std::function<void(TObject *Sender, std::uint8_t HeadFlag, bool &Cancel)>;
using TOnElapsedTime = std::function<void(TObject *Sender, float ElapsedTime)>;
using TOnDeleteFile = std::function<void(TObject *Sender, const std::string &FileName,
                                         std::int32_t Count, std::int32_t MaxCount)>;
using TOnClearDisk = std::function<void(TObject *Sender, const std::string &Drive,
                                        std::uint32_t RequiredSpace, std::uint32_t FreeSpace,
                                        std::uint32_t TotalSpace, bool &Cancel)>;
using TOnNestedTarFile =
    std::function<void(TObject *Sender, const std::string &FileName, bool &doUnTar)>;
using TOnExcludeFile = std::function<void(TObject *Sender, const std::string &FileName)>;
using TOnRenameFile = std::function<void(TObject *Sender, const std::string &OldFilename,
                                         std::string &NewFilename)>;
using TOnRemoveTempfile = std::function<void(TObject *Sender, const std::string &FileName)>;
using TOnRecurseDir = std::function<void(TObject *Sender, const std::string &Directory)>;
using TOnReplaceFile = std::function<void(
    TObject *Sender, const std::string &OldFN, const std::string &FN, TDateTime OldDate,
    TDateTime NewDate, std::uint32_t OldFileSize, std::uint32_t NewFileSize, std::int32_t OldAttr,
    std::int32_t NewAttr, bool &Replace)>;
using TOnNonWriteableArchive =
    std::function<void(TObject *Sender, const std::string &ArchiveFile, bool &WriteToFile)>;

// ---------------------------------------------------------------------------
// Shared records

struct TInflateRec {
    std::uint16_t BitFlag = 0;        // bit 0: encrypted
    std::uint32_t CompressType = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
};

struct TUnBaseFileInfo {
    std::uint32_t FileAttr = 0;
    std::uint16_t DiskNumber = 0;     // 1-based volume number
    std::uint32_t HeaderOffset = 0;   // offset of the entry's header in its volume
};

struct TStreamHeader {
    std::uint32_t FileDate = 0;
    std::uint32_t Reserved = 0;
    std::uint32_t FileSize = 0;
    std::uint32_t FileOffset = 0;
    std::uint8_t FileNameLen = 0;     // short string: length byte and up to 255 characters
    std::array<char, 255> FileName{};
};

struct TCompBaseFileInfo {
    std::uint32_t UnpackedSize = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t FileDate = 0;       // DOS packed date-time
    std::uint32_t FileAttr = 0;
    std::uint32_t HeaderOffset = 0;   // offset of the entry's header in the old archive
};

// One entry of a writer's update list: owns its header copy and comment.
struct TCompBaseHeaderObj {
    std::vector<std::uint8_t> HeaderBuffer;
    TCompBaseFileInfo FileInfo;
    std::string Comment;              // empty: none (length is Comment.size(), at most 65535)
    THeaderStatus Status = pNew;
};

// The extraction list: entry locations and raw header copies.
class TUnBaseHeaderObj {
public:
    void INIT();
    // Copies the location and, when len > 0 and header is set, len header bytes.
    bool ADDITEM(const TUnBaseFileInfo &info, const void *header, std::uint16_t len);
    const TUnBaseFileInfo &FileLocationData(std::size_t index) const;
    // The header copy that belongs to the index-th location (empty when none was given).
    const std::vector<std::uint8_t> &HeaderData(std::size_t index) const;
    void CLEAR_LIST();
    void DONE();
    std::size_t Count() const { return locations_.size(); }

private:
    std::vector<TUnBaseFileInfo> locations_;
    std::vector<std::vector<std::uint8_t>> headers_;
};
using THeaderObj = TUnBaseHeaderObj;

struct TSearchRec32 {
    std::uint32_t Time = 0;           // DOS date-time of the last write, local time
    std::uint32_t Size = 0;           // low 32 bits
    std::uint32_t Attr = 0;
    std::string Name;
    std::uint32_t ExcludeAttr = 0;
    THandle FindHandle = INVALID_HANDLE;
    win32::TFindData FindData;
};

// ---------------------------------------------------------------------------
// Global state: the running CRCs of the entry being processed (one per process)

extern std::uint32_t Crc32Val;
extern std::uint16_t Crc16Val;

namespace duvcrc {
// Reflected table of a polynomial: entry n is n shifted out bit by bit.
template <class T>
constexpr std::array<T, 256> MakeTable(T reflectedPoly) {
    std::array<T, 256> t{};
    for (unsigned n = 0; n < 256; ++n) {
        T c = static_cast<T>(n);
        for (int k = 0; k < 8; ++k)
            c = static_cast<T>((c & 1) ? (reflectedPoly ^ (c >> 1)) : (c >> 1));
        t[n] = c;
    }
    return t;
}
} // namespace duvcrc

// CRC-32 of ISO 3309 (polynomial 04C11DB7, reflected EDB88320) and the CRC-16
// of ARC and LHA (polynomial 8005, reflected A001).
inline constexpr std::array<std::uint32_t, 256> CRC32Table =
    duvcrc::MakeTable<std::uint32_t>(0xEDB88320u);
inline constexpr std::array<std::uint16_t, 256> CRC16Table =
    duvcrc::MakeTable<std::uint16_t>(0xA001u);
static_assert(CRC32Table[1] == 0x77073096u && CRC32Table[255] == 0x2D02EF8Du);
static_assert(CRC16Table[0] == 0x0000 && CRC16Table[1] == 0xC0C1 && CRC16Table[2] == 0xC181 &&
              CRC16Table[3] == 0x0140);

// ---------------------------------------------------------------------------
// Routines

constexpr std::uint32_t UpdC32(std::uint8_t b, std::uint32_t crc) {
    return CRC32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}
// Table-driven CRC-32 without start value or final complement (callers start with CRC_MASK).
void Crc32_buf(const void *buf, std::size_t len, std::uint32_t &crc);
void Crc16_buf(const void *buf, std::size_t len, std::uint16_t &crc);
// CRC-32 of the whole open file from offset 0, not complemented; CRC_MASK when a
// read fails. The file position is back at 0 afterwards.
std::uint32_t CalcFileCRC(THandle f);

bool WildCard(const std::string &Name, const std::string &Spec);

std::string AppendDirTail(const std::string &path);
std::string RemoveDirTail(const std::string &path);
std::string AppendDrive(const std::string &path);
std::string MakeRelativeDir(const std::string &path);
bool IsUncPath(const std::string &path);
bool DirExists(const std::string &path);
bool ForceDirectories(const std::string &path);   // throws E_RAISE(25156) for an empty path
bool duvFileExists(const std::string &name);
bool IsWriteable(const std::string &name);
std::string UnixToDosFilename(const std::string &name);
std::string DOSToUnixFilename(const std::string &name);
std::string doOemToChar(const std::string &name, bool translate);
std::string DoCharToUnixOem(const std::string &name, bool translate);
std::string doCharToOem(const std::string &name, bool translate);
std::string DecodeDir(const std::string &name);
std::size_t ExtractFilenameOnly(const char *name);
std::string GetToken(std::string &text, const std::string &delimiter);
bool IsNumeric(const std::string &text);
inline std::uint32_t SwapWords(std::uint32_t v) { return (v << 16) | (v >> 16); }
inline std::uint32_t Min(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }
inline std::uint32_t Max(std::uint32_t a, std::uint32_t b) { return a > b ? a : b; }
bool CompareMem(const void *a, const void *b, std::size_t len);
void MoveMem(void *dest, const void *src, std::size_t len);
std::uint8_t CalcProgress(std::uint64_t done, std::uint64_t total);

// Dates
// DOS date-time -> date-time; 0 and impossible dates or times give 29221.
TDateTime duvConvertDate(std::uint32_t dosDateTime);
std::uint32_t TFileTimeToInt(win32::TFileTime utc);    // to local time, then DOS date-time
// Unix seconds (sign dropped; 0 is 1 January 1980 00:01) -> local date-time.
TDateTime UnixDateToDos(std::int64_t unixSeconds);
// Local date-time -> Unix seconds.
std::int64_t DosDateToUnix(TDateTime localDateTime);
// Date-time <-> DOS packed date-time and calendar helpers (used by the routines above
// and by the components). EncodeDateTime gives 29221 for parts that are no real
// date or time; TryEncodeDateTime answers false and leaves result alone.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       TDateTime &result);
// Rounded to the nearest second; a value outside years 1..9999 decodes as 29221.
void DecodeDateTime(TDateTime dt, int &year, int &month, int &day, int &hour, int &minute,
                    int &second);
// Seconds are halved down; years before 1980 or after 2107 clamp to the range's ends.
std::uint32_t DateTimeToDosDateTime(TDateTime dt);
bool IsDaylightSaving(TDateTime localDateTime);   // by TimeZoneInfo

// Octal text (TAR)
void IntToOctStr(std::uint64_t value, std::size_t width, bool nulTerminate, char *buffer);
std::uint64_t OctStrToInt(const char *text, std::size_t len);
std::uint64_t OctStrToInt(const std::string &text);

bool IsGZipSignAttr(std::uint16_t sign);

// Name readers (position grows past what was read)
std::string ReadFilename_DefinedLen(THandle f, std::int64_t &position, std::uint8_t length);
std::string ReadFilename_NullTerminate(THandle f, std::int64_t &position);

// Directory search that skips entries carrying any attribute bit of
// ExcludeAttr = (~attributes) & 0x3F; returns 0 or the system's error.
std::uint32_t duvFindFirst(const std::string &path, std::uint32_t attributes, TSearchRec32 &rec);
std::uint32_t duvFindNext(TSearchRec32 &rec);
void duvFindClose(TSearchRec32 &rec);

std::string CPassword(bool decode, const std::string &text, std::uint8_t modifier);
