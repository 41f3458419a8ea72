// TZipCommon: attribute texts, compression method texts, the deflate level
// flags, ratios, dates and file type names.
#include "engine/core/duvBase.h"
#include "engine/core/duvSysUtils.h"
#include "platform/shell/Shell.h"

// Turns raw header values of an archive entry, such as attribute bits, method numbers, flag words
// and sizes, into display text or small numbers. The archive type from ArcType() steers most of
// it: FileAttrToString uses it to choose between the Unix and Windows renderings, and
// GetCompressionMethodStr to choose how a method number is read. Several branches also consult the
// current entry (directory test, gzip magic, host system, fileName_), so that entry must be
// selected before the call. The deflate level is written by SetDeflateBitFlag and read back by
// GetDeflateMethodStr through the same two flag bits.
std::string TZipCommon::WinAttrToString(std::uint32_t attr, char fill) {
    std::string s(4, fill);
    // Place 1 shows one mark; the later test wins (directory over archive).
    if (attr & 0x20) s[0] = 'a';
    if (attr & 0x10) s[0] = 'd';
    if (attr & 0x08) s[0] = 'v';
    if (attr & 0x01) s[1] = 'r';
    if (attr & 0x04) s[2] = 's';
    if (attr & 0x02) s[3] = 'h';
    return s;
}

// Builds the ten-place form of ls, with unset places keeping fill: mode 0x41ED with fill '-' gives
// "drwxr-xr-x".
std::string TZipCommon::UnixAttrToString(std::uint32_t mode, char fill) {
    std::string s(10, fill);
    if (mode & 0x4000) s[0] = 'd';
    // Owner, group, others: read, write, execute, with set-id marks on execute.
    const auto triple = [&](std::size_t at, unsigned r, unsigned w, unsigned x, unsigned setId) {
        if (mode & r) s[at] = 'r';
        if (mode & w) s[at + 1] = 'w';
        const bool exec = (mode & x) != 0, id = setId != 0 && (mode & setId) != 0;
        // A set-id mark takes the execute place, so its case tells whether execute is also set:
        // 0x840 gives 's', 0x800 alone gives 'S'.
        if (id)
            s[at + 2] = exec ? 's' : 'S';
        else if (exec)
            s[at + 2] = 'x';
    };
    triple(1, 0x100, 0x80, 0x40, 0x800);
    triple(4, 0x20, 0x10, 0x08, 0x400);
    // The zero means this group has no set-id bit to test.
    triple(7, 0x04, 0x02, 0x01, 0);
    return s;
}

std::string TZipCommon::FileAttrToString(std::uint32_t attr, char fill) {
    const TArcType t = ArcType();
    if (!IsArcValid(t)) return {};
    // The host system is asked for only with the RAR and ACE types; entries of other types get the
    // four-place Windows form.
    const bool unixHost =
        (InArcSet(Rar_ArcType, t) || t == atAce || t == atAceExe) && CurrentHostOS() == osUnix;
    return unixHost ? UnixAttrToString(attr, fill) : WinAttrToString(attr, fill);
}

// Only bits 1 and 2 count; the mask drops the other flags, so 0x0806 still reads as 6, "DeflateS".
std::string TZipCommon::GetDeflateMethodStr(std::uint16_t flags) {
    switch (flags & 6) {
    case 6: return "DeflateS";
    case 4: return "DeflateF";
    case 2: return "DeflateX";
    default: return "DeflateN";
    }
}

// Bits are only added, so both level bits must be clear on entry: level 2 on flags already holding
// 2 would give 6, the mark of level 1. Other levels leave the flags as they are.
std::uint16_t TZipCommon::SetDeflateBitFlag(std::uint16_t flags) const {
    switch (PackLevel) {
    case 1: return static_cast<std::uint16_t>(flags | 6);
    case 2: return static_cast<std::uint16_t>(flags | 4);
    case 9: return static_cast<std::uint16_t>(flags | 2);
    default: return flags;
    }
}

namespace {

// A text from a table indexed by method, or "" past its end.
template <std::size_t N>
const char *Pick(const char *const (&table)[N], std::uint32_t method) {
    // Returning "" rather than null lets callers test the first character without a null check.
    return method < N ? table[method] : "";
}

} // namespace

std::string TZipCommon::GetCompressionMethodStr(std::uint32_t method, std::uint16_t flags) {
    static const char *const kAce[] = {"Fastest", "Fast", "Normal", "Good", "Best", "Lzw"};
    static const char *const kArc[] = {"",         "Stored",   "Stored",   "Packed",
                                       "Squeezed", "crunched", "crunched", "crunched",
                                       "Crunched", "Squashed", "Pack10",   "Pack11",
                                       "Pack12"};
    static const char *const kArj[] = {"Stored", "Most", "2nd Most", "2nd Fast", "Fastest"};
    static const char *const kBh[] = {"Stored", "Fused", "Deflate"};
    static const char *const kCab[] = {"Stored", "MsZIP", "Quantum", "Lzx"};
    static const char *const kZip[] = {"Stored",   "Shrunk",   "Reduce-1", "Reduce-2",
                                       "Reduce-3", "Reduce-4", "Imploded", "Tokened"};
    static const char *const kPak[] = {"",         "Stored",   "Stored",   "RLE",
                                       "Squeezed", "FIXEDLEN", "FIXEDLEN", "FIXEDLEN",
                                       "VARIBLE",  "VARIBLE",  "Crushed",  "Distill"};
    static const char *const kRar[] = {"Stored", "Fastest", "Fast", "Normal", "Good", "Best"};
    static const char *const kZoo[] = {"Stored", "Fastest", "Greatest"};
    const std::string unsupported = "Unsupported";
    // Maps both an empty table slot and a number past the end to "Unsupported".
    const auto fromTable = [&](const std::string &text) { return text.empty() ? unsupported : text; };

    switch (ArcType()) {
    case atAce:
    case atAceExe:
        return fromTable(Pick(kAce, method));
    case atArc:
    case atArcExe:
        // Slot 0 is empty, so method 0 falls through to the directory test, as does a number past
        // the table.
        if (*Pick(kArc, method)) return Pick(kArc, method);
        return CurrentEntryIsDirectory() ? "Dir" : unsupported;
    case atArj:
    case atArjExe:
        if (*Pick(kArj, method)) return Pick(kArj, method);
        return CurrentEntryIsDirectory() ? "Dir" : unsupported;
    case atBh:
    case atBhExe:
        if (method == 8) return GetDeflateMethodStr(flags);
        return fromTable(Pick(kBh, method));
    case atCab:
        // Only the low four bits select the method; 0x1503 gives 3, "Lzx".
        return fromTable(Pick(kCab, method & 0x0F));
    case atGZip:
        switch (method) {
        case 0: return "Stored";
        case 8: return "Deflate";
        case 144: return "LzwMAGIC";
        default:
            // The method number didn't settle it, so the magic number of the current entry
            // decides.
            switch (CurrentGZipMagic()) {
            case 0x1E1F: return "PackMAGIC";
            case 0xA01F: return "LzhMAGIC";
            default: return unsupported;
            }
        }
    case atHA:
        switch (method) {
        case 0: return "Cpy";
        case 1: return "Asc";
        case 2: return "HSC";
        case 14: return "Dir";
        case 15: return "Special";
        default: return {};
        }
    case atJar:
    case atJarExe:
    case atZip:
    case atZipExe:
    case atZipMV:
        if (method == 8) return GetDeflateMethodStr(flags);
        if (*Pick(kZip, method)) return Pick(kZip, method);
        return CurrentEntryIsDirectory() ? "Dir" : unsupported;
    case atLha:
    case atLhaExe:
    case atLzh:
    case atLzhExe:
        // The method is a character code here, not a small number: '5' gives "Frozen-5".
        if (method == '0') return "Stored";
        if (method >= '1' && method <= '6') return "Frozen-" + std::string(1, static_cast<char>(method));
        if (method == 'd') return "<DIR>";
        return unsupported;
    case atPak:
    case atPakExe:
        return fromTable(Pick(kPak, method));
    case atRar:
    case atRarExe:
        if (CurrentEntryIsDirectory()) return "<Dir>";
        // Character codes again: '3' becomes index 3, "Normal", while '6' runs past the table and
        // gives "Unsupported".
        return method >= '0' ? fromTable(Pick(kRar, method - '0')) : unsupported;
    case atTar:
        if (method == 0) return "Tarred";
        // A name with no file part after its path counts as a directory.
        return ExtractFileName(fileName_).empty() ? "Dir" : unsupported;
    case atZoo:
        return fromTable(Pick(kZoo, method));
    default:   // MSGZ, UUE and the invalid types
        return {};
    }
}

// The type is used directly as an index, so ArcTypeNames needs an entry for each value ArcType()
// can return, in the same order.
std::string TZipCommon::ArcTypeName() const { return ArcTypeNames[ArcType()]; }

// Gives the percentage saved, rounded down: 25 packed from 100 gives 75. Empty entries and those
// that didn't shrink give 0.
std::int32_t TZipCommon::CalcRatio(std::uint32_t packed, std::uint32_t unpacked) {
    if (packed == 0 || unpacked == 0 || packed >= unpacked) return 0;
    std::uint64_t p = packed, u = unpacked;
    // Scaling both sizes down barely moves the result, but a tiny packed size can vanish: 1 from
    // 200000 becomes 0 from 2000, which gives 100.
    if (u - p > 100000) {
        p /= 100;
        u /= 100;
    }
    if (u == 0) return 0;
    const auto ratio = static_cast<std::int32_t>((u - p) * 100 / u);
    // A saving below one percent shows as 1, so 0 stays reserved for no saving: 999 from 1000
    // gives 1.
    return ratio == 0 ? 1 : ratio;
}

TDateTime TZipCommon::ConvertDate(std::uint32_t dosDateTime) { return duvConvertDate(dosDateTime); }

int TZipCommon::ImageIndex() const { return 0; }   // icons are drawn by the program's window

std::string TZipCommon::GetFileType(const std::string &name) {
    // Only the extension is passed on, so the entry needn't be extracted first.
    return shell::FileTypeName(ExtractFileExt(name));
}
