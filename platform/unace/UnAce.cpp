// unace.so: the exported ACE functions over the shared header reader and our
// own decoder. One handle walks one archive or volume set: ACEReadHeader
// steps over every block that is not a file (recovery records, unknown
// types) and over a leading piece continued from a volume not opened; a
// file's packed data is read as one run through all its volume pieces, the
// next volume being offered to the volume callback and checked (its number
// and the piece's name) before it is used. Solid archives keep the decoder's
// history from file to file, so a skipped file of a solid archive is decoded
// and discarded. Encrypted entries are listed and reported as unsupported.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/formats/ace/duvAceHeaders.h"
#include "platform/unace/AceComment.h"
#include "platform/unace/AceDecoder.h"
#include "platform/unace/UnAceApi.h"

#define ACE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::size_t kVolumeNameMax = 4096;

bool FileExists(const std::string &name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct TFile {
    std::FILE *f = nullptr;
    std::uint64_t size = 0;
    ~TFile() { Close(); }
    void Close() {
        if (f) std::fclose(f);
        f = nullptr;
    }
    bool Open(const std::string &name) {
        Close();
        f = std::fopen(name.c_str(), "rb");
        if (!f) return false;
        struct stat st {};
        if (::fstat(fileno(f), &st) != 0) return false;
        size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    bool ReadAt(std::uint64_t at, void *buf, std::size_t n) {
        return f && ::fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
    }
    TAceReadAt Reader() {
        return [this](std::uint64_t at, void *buf, std::uint32_t n) { return ReadAt(at, buf, n); };
    }
};

struct TArchive {
    TAceOpenArchiveData callbacks{};
    std::string volumeName;
    TFile file;
    TAceMainInfo main;
    bool solid = false;
    std::uint64_t pos = 0;             // the next block of the current volume
    TAceBlockInfo cur;                 // the entry last read
    bool haveCur = false;              // ... and not processed yet
    std::uint64_t pieceLeft = 0;       // packed bytes of the current piece not yet read
    std::uint64_t pieceAt = 0;
    bool chainBroken = false;
    std::unique_ptr<TAceDecoder> decoder;
    std::string password;

    // Opens the next volume for the file that goes on in it; its first
    // block must be the next piece of that file.
    bool NextVolume() {
        std::string next = AceNextVolumeName(volumeName);
        if (!FileExists(next)) {
            // Volume names may come in the other case.
            std::string other = next;
            const std::size_t dot = other.find_last_of('.');
            other[dot + 1] = other[dot + 1] == 'c' ? 'C' : 'c';
            if (FileExists(other)) next = other;
        }
        if (callbacks.ChangeVolProc) {
            std::vector<char> chosen(kVolumeNameMax, '\0');
            std::strncpy(chosen.data(), next.c_str(), chosen.size() - 1);
            if (!callbacks.ChangeVolProc(chosen.data(), chosen.size(), ACE_VOL_ASK, callbacks.UserData)) return false;
            chosen.back() = '\0';
            next = chosen.data();
        }
        const std::string name = cur.Name;
        const std::uint8_t number = main.VolumeNum;
        if (!file.Open(next)) return false;
        volumeName = next;
        TAceMainInfo m;
        TAceBlockInfo piece;
        if (ReadAceMainHeader(file.Reader(), 0, file.size, m) != TAceRead::arOk &&
            !FindAceMainHeader(file.Reader(), file.size, m))
            return false;
        if (m.VolumeNum != static_cast<std::uint8_t>(number + 1)) return false;
        main = m;
        if (ReadAceBlock(file.Reader(), m.Next, file.size, piece) != TAceRead::arOk || !piece.IsFile ||
            !(piece.Flags & ACE_HF_SPLIT_BEFORE) || piece.Name != name)
            return false;
        if (callbacks.ChangeVolProc) {
            std::vector<char> chosen(next.begin(), next.end());
            chosen.push_back('\0');
            callbacks.ChangeVolProc(chosen.data(), chosen.size(), ACE_VOL_NOTIFY, callbacks.UserData);
        }
        const std::uint32_t crc = piece.Crc32;   // the last piece's CRC holds for the file
        cur.Flags = piece.Flags;
        cur.Crc32 = crc;
        pieceAt = piece.DataOffset;
        pieceLeft = piece.DataSize;
        pos = piece.Next;
        return true;
    }

    // The packed bytes of the current file, across its volume pieces.
    std::size_t Pull(std::uint8_t *buf, std::size_t n) {
        while (pieceLeft == 0) {
            if (!(cur.Flags & ACE_HF_SPLIT_AFTER) || chainBroken) return 0;
            if (!NextVolume()) {
                chainBroken = true;
                return 0;
            }
        }
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, pieceLeft));
        if (!file.ReadAt(pieceAt, buf, k)) {
            pieceLeft = 0;
            chainBroken = true;
            return 0;
        }
        pieceAt += k;
        pieceLeft -= k;
        return k;
    }

    // Steps over whatever is left of the current file, in every volume.
    void Drain() {
        pieceLeft = 0;
        while ((cur.Flags & ACE_HF_SPLIT_AFTER) && !chainBroken) {
            if (!NextVolume()) chainBroken = true;
            pieceLeft = 0;
        }
    }

    int Process(int mode, const char *destName);
};

int TArchive::Process(int mode, const char *destName) {
    if (!haveCur) return ACE_ERR_NO_ENTRY;
    haveCur = false;
    chainBroken = false;
    pieceAt = cur.DataOffset;
    pieceLeft = cur.DataSize;
    struct TDrain {
        TArchive &a;
        ~TDrain() { a.Drain(); }
    } drain{*this};

    if (cur.IsDirectory()) return ACE_OK;
    const bool encrypted = (cur.Flags & ACE_HF_PASSWORD) != 0;
    const bool known = cur.CompType <= 2;
    // A skipped file of a solid archive still feeds the history.
    const bool decode = known && !encrypted && cur.OrigSize > 0 && (mode != ACE_SKIP || solid);
    if (mode != ACE_SKIP && encrypted) return ACE_ERR_ENCRYPTION;
    if (mode != ACE_SKIP && !known) return ACE_ERR_METHOD;
    if (!decode && mode == ACE_SKIP) return ACE_OK;

    std::FILE *out = nullptr;
    if (mode == ACE_EXTRACT) {
        if (!destName) return ACE_ERR_OPEN;
        out = std::fopen(destName, "wb");
        if (!out) return ACE_ERR_OPEN;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    int failure = ACE_OK;
    const TAceSink sink = [&](const std::uint8_t *data, std::size_t n) {
        if (mode == ACE_SKIP) return true;
        crc = AceCrc32(data, n, crc);
        if (out && std::fwrite(data, 1, n, out) != n) {
            failure = errno == ENOSPC ? ACE_ERR_DISKFULL : ACE_ERR_WRITE;
            return false;
        }
        if (callbacks.ProcessDataProc) {
            std::vector<std::uint8_t> copy(data, data + n);   // the callback may change its buffer
            if (!callbacks.ProcessDataProc(copy.data(), n, callbacks.UserData)) {
                failure = ACE_ERR_CANCEL;
                return false;
            }
        }
        return true;
    };
    const TAceSource source = [this](std::uint8_t *buf, std::size_t n) { return Pull(buf, n); };

    bool ok = true;
    if (!decoder && (solid || cur.CompType != 0)) decoder = std::make_unique<TAceDecoder>();
    if (!solid && decoder) decoder->ResetHistory();
    if (cur.CompType == 0) {
        std::vector<std::uint8_t> buf(1u << 16);
        std::uint64_t left = cur.OrigSize;
        while (left > 0 && ok) {
            const std::size_t got = Pull(buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size())));
            if (got == 0) break;
            if (solid && decoder) decoder->AddToHistory(buf.data(), got);
            left -= got;
            ok = sink(buf.data(), got);
        }
        if (ok && left > 0) failure = chainBroken && (cur.Flags & ACE_HF_SPLIT_AFTER) ? ACE_ERR_VOLUME : ACE_ERR_READ;
    } else if (cur.OrigSize > 0) {
        const TAceDecodeResult r = decoder->DecodeFile(cur.CompType, cur.OrigSize, source, sink);
        if (r == TAceDecodeResult::drCorrupt)
            failure = chainBroken ? ACE_ERR_VOLUME : ACE_ERR_CRC;
        else if (r == TAceDecodeResult::drAborted && failure == ACE_OK)
            failure = ACE_ERR_CANCEL;
    }
    if (out && std::fclose(out) != 0 && failure == ACE_OK) failure = ACE_ERR_WRITE;
    if (failure == ACE_OK && mode != ACE_SKIP) {
        Drain();   // the last piece's CRC holds for the file
        if (chainBroken) failure = ACE_ERR_VOLUME;
        else if (crc != cur.Crc32) failure = ACE_ERR_CRC;
    }
    if (failure != ACE_OK && out) std::remove(destName);
    return failure;
}

} // namespace

ACE_EXPORT void *ACEOpenArchive(TAceOpenArchiveData *data) {
    if (!data) return nullptr;
    data->OpenResult = ACE_OK;
    try {
        auto a = std::make_unique<TArchive>();
        a->callbacks = *data;
        if (!data->ArcName || !FileExists(data->ArcName)) {
            data->OpenResult = ACE_ERR_FILES;
            return nullptr;
        }
        a->volumeName = data->ArcName;
        if (!a->file.Open(a->volumeName)) {
            data->OpenResult = ACE_ERR_OPEN;
            return nullptr;
        }
        if (!FindAceMainHeader(a->file.Reader(), a->file.size, a->main)) {
            data->OpenResult = ACE_ERR_ARCHIVE;
            return nullptr;
        }
        a->solid = (a->main.Flags & ACE_MF_SOLID) != 0;
        a->pos = a->main.Next;
        data->ArcFlags = a->main.Flags;
        data->CmtSize = 0;
        std::string comment;
        if (!a->main.Comment.empty() && DecodeAceComment(a->main.Comment, comment)) {
            data->CmtSize = static_cast<unsigned>(comment.size());
            if (data->CmtBuf && data->CmtBufSize > 0) {
                const std::size_t n = std::min<std::size_t>(comment.size(), data->CmtBufSize - 1);
                std::memcpy(data->CmtBuf, comment.data(), n);
                data->CmtBuf[n] = '\0';
            }
        }
        return a.release();
    } catch (const std::bad_alloc &) {
        data->OpenResult = ACE_ERR_MEMORY;
        return nullptr;
    }
}

ACE_EXPORT int ACEReadHeader(void *handle, TAceHeaderData *header) {
    auto *a = static_cast<TArchive *>(handle);
    if (!a || !header) return ACE_ERR_ARCHIVE;
    try {
        if (a->haveCur) {
            const int r = a->Process(ACE_SKIP, nullptr);
            if (r == ACE_ERR_VOLUME || r == ACE_ERR_CANCEL) return r;
        }
        for (;;) {
            TAceBlockInfo b;
            const TAceRead r = ReadAceBlock(a->file.Reader(), a->pos, a->file.size, b);
            if (r == TAceRead::arEnd) return ACE_END_ARCHIVE;
            if (r == TAceRead::arTruncated) return ACE_ERR_READ;
            if (r != TAceRead::arOk) return ACE_ERR_HEADER;
            a->pos = b.Next;
            // A piece whose start lies in a volume not opened cannot be decoded.
            if (!b.IsFile || (b.Flags & ACE_HF_SPLIT_BEFORE)) continue;
            a->cur = b;
            a->haveCur = true;
            break;
        }
    } catch (const std::bad_alloc &) {
        return ACE_ERR_MEMORY;
    }
    const TAceBlockInfo &b = a->cur;
    header->FileName = b.Name.c_str();
    header->FileNameLen = b.Name.size();
    header->Flags = b.Flags;
    header->PackSize = b.DataSize;
    header->UnpSize = b.OrigSize;
    header->FileTime = b.FileTime;
    header->FileAttr = b.Attr;
    header->FileCRC = b.Crc32;
    header->Method = b.CompType;
    header->Quality = b.CompQual;
    header->HostOS = a->main.HostOs;
    header->VolumeNum = a->main.VolumeNum;
    return ACE_OK;
}

ACE_EXPORT int ACEProcessFile(void *handle, int mode, const char *destName) {
    auto *a = static_cast<TArchive *>(handle);
    if (!a) return ACE_ERR_ARCHIVE;
    if (mode != ACE_SKIP && mode != ACE_TEST && mode != ACE_EXTRACT) return ACE_ERR_NO_ENTRY;
    try {
        return a->Process(mode, destName);
    } catch (const std::bad_alloc &) {
        return ACE_ERR_MEMORY;
    }
}

ACE_EXPORT int ACECloseArchive(void *handle) {
    delete static_cast<TArchive *>(handle);
    return ACE_OK;
}

ACE_EXPORT void ACESetPassword(void *handle, const char *password) {
    if (auto *a = static_cast<TArchive *>(handle)) a->password = password ? password : "";
}
