// TZipCommon: the read and write procedures every byte of archive data
// passes through, with the running CRC and the ciphers on the way.
//
// Stream errors are answered as short counts, never as exceptions, so the
// callers' one check (bytes moved == bytes asked) covers every failure. Pointer
// reads are bounded by ReadPointerSize: the caller's block is all there is.
#include <algorithm>
#include <cstring>
#include <span>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvBase.h"
#include "engine/core/duvTypes.h"
#include "engine/zip/duvCrypt.h"

namespace {

std::uint32_t StreamRead(TStream *s, void *buf, std::uint32_t count) {
    if (!s) return 0;
    try {
        return s->Read(buf, count);
    } catch (...) {
        return 0;
    }
}

std::uint32_t StreamWrite(TStream *s, const void *buf, std::uint32_t count) {
    if (!s) return 0;
    try {
        return s->Write(buf, count);
    } catch (...) {
        return 0;
    }
}

// The types whose data the traditional ZIP cipher protects.
constexpr TArcTypeSet ZipCipher_ArcType = Bh_ArcType | Zip_ArcType;

} // namespace

std::uint32_t TZipCommon::ReadProc(THandle &f, TStream *stream, void *buf, bool IsEncrypted,
                                   std::uint8_t size, std::uint32_t Count, TDataType /*ReadType*/) {
    if (!buf || Count == 0) return 0;
    std::uint32_t n = 0;
    switch (ReadAccess) {
    case faFile: n = duvReadFile(f, buf, Count); break;
    case faMemoryStream: n = StreamRead(DecompStream, buf, Count); break;
    case faFileStream: n = StreamRead(stream, buf, Count); break;
    case faUserStream: n = StreamRead(UserStream, buf, Count); break;
    case faPointer:
        if (ReadPointer) {
            n = static_cast<std::uint32_t>(std::min<std::uint64_t>(Count, ReadPointerSize));
            std::memcpy(buf, ReadPointer, n);
            ReadPointer += n;
            ReadPointerSize -= n;
        }
        break;
    default: break;
    }
    UpdateEncryptBuffer(IsEncrypted, buf, n);
    UpdateCrcBuffer(size, buf, n);
    return n;
}

void TZipCommon::ReadFilename(THandle f, char *buffer, std::uint32_t length) {
    if (!buffer) return;
    std::memset(buffer, 0, 256);
    ReadProc(f, nullptr, buffer, false, 0, std::min<std::uint32_t>(length, 256), dtHeader);
}

std::uint32_t TZipCommon::WriteRaw(THandle &f, const void *buf, std::uint32_t count,
                                   TStream *stream) {
    if (count == 0) return 0;
    switch (WriteAccess) {
    case faFile: return duvWriteFile(f, buf, count);
    case faMemoryStream: return StreamWrite(DecompStream, buf, count);
    case faFileStream: return StreamWrite(stream, buf, count);
    case faUserStream: return StreamWrite(UserStream, buf, count);
    case faNul:
    case faSearch:
    case faVerify:
        return count;   // no output wanted: the data only pass (CRC, tests)
    default:
        return 0;       // nothing writes to a memory pointer
    }
}

std::uint32_t TZipCommon::WriteData(THandle &f, const void *buf, bool UpdateCrc,
                                    std::uint32_t Count, std::uint8_t size, TStream *stream) {
    if (Count == 0) return 0;
    const auto *p = static_cast<const std::uint8_t *>(buf);
    std::uint64_t asked = Count, written = 0;
    if (!AsciiTranslation) {
        written = WriteRaw(f, p, Count, stream);
    } else {
        // Every bare LF becomes CR LF; an LF right after a CR (also one that
        // ended the previous write) stays as it is.
        static const std::uint8_t crlf[2] = {'\r', '\n'};
        std::uint32_t runStart = 0;
        bool prevCR = lastWriteEndedCR_;
        for (std::uint32_t i = 0; i < Count; ++i) {
            if (p[i] == '\n' && !prevCR) {
                written += WriteRaw(f, p + runStart, i - runStart, stream);
                written += WriteRaw(f, crlf, 2, stream);
                asked += 1;
                runStart = i + 1;
            }
            prevCR = p[i] == '\r';
        }
        written += WriteRaw(f, p + runStart, Count - runStart, stream);
        lastWriteEndedCR_ = prevCR;
    }
    if (written != asked) throw E_RAISE(E_WRITEERROR);
    // The CRC is that of the entry's data, before any CR was inserted.
    if (UpdateCrc) UpdateCrcBuffer(size, buf, Count);
    return static_cast<std::uint32_t>(written);
}

std::uint32_t TZipCommon::ExtractWriteProc(THandle &f, TStream *stream, bool UpdateCrc,
                                           std::uint32_t Count, std::uint8_t size,
                                           bool IsEncrypted, void *buf) {
    if (IsEncrypted && UpdateCrc && InArcSet(ZipCipher_ArcType, ArcType()) && buf) {
        auto *p = static_cast<std::uint8_t *>(buf);
        for (std::uint32_t i = 0; i < Count; ++i) p[i] = zdecode(p[i]);
    }
    return WriteData(f, buf, UpdateCrc, Count, size, stream);
}

std::uint32_t TZipCommon::CompressWriteProc(THandle &f, TStream *stream, bool UpdateCrc,
                                            std::uint32_t Count, std::uint8_t size,
                                            bool IsEncrypted, void *buf) {
    if (IsEncrypted && UpdateCrc && InArcSet(ZipCipher_ArcType, ArcType()) && buf) {
        auto *p = static_cast<std::uint8_t *>(buf);
        for (std::uint32_t i = 0; i < Count; ++i) p[i] = zencode(p[i]);
    }
    return WriteData(f, buf, UpdateCrc, Count, size, stream);
}

void TZipCommon::UpdateCrcBuffer(std::uint8_t size, const void *buf, std::uint32_t count) {
    if (!buf || count == 0) return;
    if (size == 16)
        Crc16_buf(buf, count, Crc16Val);
    else if (size == 32)
        Crc32_buf(buf, count, Crc32Val);
}

void TZipCommon::UpdateEncryptBuffer(bool decrypt, void *buf, std::uint32_t count) {
    if (!decrypt || !buf) return;
    auto *p = static_cast<std::uint8_t *>(buf);
    if (InArcSet(Arj_ArcType, ArcType())) {
        if (Password.empty()) return;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (arjPasswordPos_ >= Password.size()) arjPasswordPos_ = 0;
            p[i] ^= static_cast<std::uint8_t>(Password[arjPasswordPos_++]);
        }
    } else if (InArcSet(ZipCipher_ArcType, ArcType())) {
        for (std::uint32_t i = 0; i < count; ++i) p[i] = zdecode(p[i]);
    }
}

bool TZipCommon::Close_OutFile(THandle &f, TStream *&stream) {
    lastWriteEndedCR_ = false;
    switch (WriteAccess) {
    case faFile:
        if (f == INVALID_HANDLE || !duvCloseFile(f)) return false;
        break;
    case faFileStream:
        delete stream;
        stream = nullptr;
        break;
    case faMemoryStream:
    case faUserStream:
        break;
    default:
        return false;
    }
    f = INVALID_HANDLE;
    return true;
}

void TZipCommon::DoWriteError() { RaiseError(fileName_, "", "", E_WRITEERROR); }

bool TZipCommon::ValidateTarHeader(const std::uint8_t *block512) {
    if (!block512) return false;
    return TarHeaderChecksumOk(std::span<const std::uint8_t>(block512, TTarHeader::Size));
}
