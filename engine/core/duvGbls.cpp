// duvGbls: archive-type predicates, extensions, the extraction list, octal
// text and the small text and memory helpers. The CRC, wildcard, path and
// date routines live in the duvGbls_*.cpp files beside this one.
#include "engine/core/duvGbls.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/duvSysUtils.h"

std::uint32_t Crc32Val = CRC_MASK;
std::uint16_t Crc16Val = 0;

// ---------------------------------------------------------------------------
// Archive types

std::string ArcTypeTrimmedName(unsigned ordinal) {
    if (ordinal >= ArcTypeNames.size()) return {};
    return TrimRight(ArcTypeNames[ordinal]);
}

bool IsArcValid(unsigned ordinal) { return !InArcSet(Invalid_ArcType, ordinal); }
bool IsArcDecompressable(unsigned ordinal) { return InArcSet(Decompress_ArcType, ordinal); }
bool IsArcCompressable(unsigned ordinal) { return InArcSet(Compress_ArcType, ordinal); }
bool IsPasswordSupportedType(unsigned ordinal) {
    return InArcSet(Compress_PasswordSupport, ordinal);
}
bool IsArcSearchable(unsigned ordinal) { return InArcSet(Search_ArcType, ordinal); }
bool IsArcVerifyable(unsigned ordinal) { return InArcSet(Verify_ArcType, ordinal); }
bool IsCommentEditable(unsigned ordinal) { return InArcSet(Comment_Support_ArcType, ordinal); }

int IsArchiveExt(const std::string &ext) {
    const std::string upper = UpperCase(ext);
    for (std::size_t i = 0; i < ExtArray.size(); ++i)
        if (upper == ExtArray[i]) return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------------------
// The extraction list. Header copies are kept per location, so that a location
// added without a header never shifts the headers of later ones.

void TUnBaseHeaderObj::INIT() { CLEAR_LIST(); }

bool TUnBaseHeaderObj::ADDITEM(const TUnBaseFileInfo &info, const void *header,
                               std::uint16_t len) {
    try {
        locations_.push_back(info);
        try {
            if (len != 0 && header != nullptr) {
                const auto *p = static_cast<const std::uint8_t *>(header);
                headers_.emplace_back(p, p + len);
            } else {
                headers_.emplace_back();
            }
        } catch (...) {
            locations_.pop_back();
            throw;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

const TUnBaseFileInfo &TUnBaseHeaderObj::FileLocationData(std::size_t index) const {
    return locations_.at(index);
}

const std::vector<std::uint8_t> &TUnBaseHeaderObj::HeaderData(std::size_t index) const {
    return headers_.at(index);
}

void TUnBaseHeaderObj::CLEAR_LIST() {
    locations_.clear();
    headers_.clear();
}

void TUnBaseHeaderObj::DONE() {
    CLEAR_LIST();
    locations_.shrink_to_fit();
    headers_.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Text and memory helpers

std::size_t ExtractFilenameOnly(const char *name) {
    if (name == nullptr) return 0;
    const char *dot = std::strchr(name, '.');
    return dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
}

std::string GetToken(std::string &text, const std::string &delimiter) {
    std::size_t i = delimiter.empty() ? std::string::npos : text.find(delimiter);
    if (i == std::string::npos) {
        std::string token = std::move(text);
        text.clear();
        return token;
    }
    std::string token = text.substr(0, i);
    text.erase(0, i + delimiter.size());
    return token;
}

bool IsNumeric(const std::string &text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool CompareMem(const void *a, const void *b, std::size_t len) {
    return len == 0 || std::memcmp(a, b, len) == 0;
}

void MoveMem(void *dest, const void *src, std::size_t len) {
    if (len) std::memmove(dest, src, len);
}

std::uint8_t CalcProgress(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0;
    if (done >= total) return 100;
    // done < total, so done * 100 fits when total does not exceed 2^57; beyond
    // that the double has all the precision a percentage needs.
    if (total <= (std::uint64_t{1} << 57))
        return static_cast<std::uint8_t>((done * 100 + total / 2) / total);
    return static_cast<std::uint8_t>(std::lround(static_cast<double>(done) * 100.0 /
                                                 static_cast<double>(total)));
}

// ---------------------------------------------------------------------------
// Octal text

void IntToOctStr(std::uint64_t value, std::size_t width, bool nulTerminate, char *buffer) {
    if (width == 0 || buffer == nullptr) return;
    std::memset(buffer, '0', width);
    buffer[width - 1] = nulTerminate ? '\0' : ' ';
    // Digits go right-aligned before the last byte; high digits that do not fit are lost.
    for (std::size_t i = width - 1; i > 0 && value != 0; --i) {
        buffer[i - 1] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
}

std::uint64_t OctStrToInt(const char *text, std::size_t len) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < len; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '7') v = v * 8 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::uint64_t OctStrToInt(const std::string &text) { return OctStrToInt(text.data(), text.size()); }

bool IsGZipSignAttr(std::uint16_t sign) {
    switch (sign) {
    case 0x8B1F:   // gzip
    case 0x9D1F:   // compress
    case 0x1E1F:   // pack
    case 0x9E1F:   // old pack
    case 0xA01F:   // SCO compress
        return true;
    default:
        return false;
    }
}

std::string CPassword(bool decode, const std::string &text, std::uint8_t modifier) {
    std::string r = text;
    for (char &c : r) {
        auto b = static_cast<std::uint8_t>(c);
        c = static_cast<char>(static_cast<std::uint8_t>(decode ? b - modifier : b + modifier));
    }
    return r;
}
