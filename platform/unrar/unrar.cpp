// unrar.so: the RAR functions the engine calls (unrar.h), decoding through
// libarchive (RAR 2.9/3.x and RAR 5: store, LZ, PPMd, filters, solid).
//
// libarchive does not report the stored CRC, host, method or attributes, and
// its own scan for a self-extractor's archive misses some stubs. So the
// library walks the headers itself with the engine's RAR block reader: at the
// first header read it walks every volume (asking the volume callback for
// each next one), builds the list of entries, and then feeds libarchive
// through our own read callbacks, each volume a node starting at its marker.
// libarchive's entries come in the order of the file headers and are paired
// with the list one to one.
//
// What libarchive cannot decode is never handed to it as data: RAR 1.5/2.x
// compression and encryption are reported per entry, and the entry's data is
// only skipped, so the other entries still come out.
#include "platform/unrar/unrar.h"

#include <archive.h>
#include <archive_entry.h>
#include <blake2.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/formats/rar/duvRarWalk.h"

namespace {

constexpr int kVersion = 9;
constexpr std::size_t kBlock = 1u << 16;
constexpr int kVolumeAsks = 3;
constexpr std::size_t kMaxLinkTarget = 4096;   // a name that does not open is asked for again, this often

// One volume: libarchive sees it from its marker on.
struct TVolume {
    std::string path;
    int fd = -1;
    std::uint64_t base = 0;   // the marker's offset (a self-extractor's stub lies before it)
    std::uint64_t size = 0;   // bytes from the marker on
    std::uint64_t pos = 0;    // libarchive's position, relative to base
    std::vector<unsigned char> buf;
};

struct TEntry {
    rarwalk::TRarBlock head;        // the first piece's header
    std::uint64_t packTotal = 0;
    std::uint32_t crc = 0;          // of the last piece: the whole file's
    bool hasCrc = false;
    std::string blake2;             // RAR 5: the BLAKE2sp digest of the whole file (last piece)
    bool complete = true;           // every piece was found
    std::string arcName;
    std::string linkTarget;         // RAR 4 symlinks: the target is the entry's data
    struct TPiece {
        std::size_t volume;
        std::uint64_t offset, size;
    };
    std::vector<TPiece> pieces;     // where the packed data lies, volume by volume
};

struct TArchive {
    std::string arcName;
    unsigned mode = RAR_OM_EXTRACT;
    std::vector<std::unique_ptr<TVolume>> volumes;
    std::vector<TEntry> entries;
    bool walked = false;
    int walkResult = ERAR_SUCCESS;   // what ended the walk early (after its entries)
    std::size_t current = 0;         // entries handed out so far
    bool pending = false;            // the last entry handed out is not processed yet
    struct archive *a = nullptr;
    bool laDead = false;             // libarchive failed for good: the rest cannot be decoded
    bool laHasEntry = false;         // libarchive stands at the current entry
    std::string deadReason;          // why libarchive stopped
    RARProcessDataProc dataProc = nullptr;
    void *dataUser = nullptr;
    RARChangeVolProc volProc = nullptr;
    void *volUser = nullptr;
    std::string chosenVolume;
    std::string lastError;
    std::map<std::string, std::string> written;   // stored name -> file written for it
    std::set<std::string> passed;                 // stored names processed without error
    std::string nameOut, arcOut, targetOut;       // what the header record points at
    blake2sp_state hash{};                        // of the entry being decoded, when it has a digest
    bool hashing = false;

    ~TArchive() {
        if (a) archive_read_free(a);
        for (auto &v : volumes)
            if (v->fd >= 0) close(v->fd);
    }
};

rarwalk::TReadAt ReaderOf(int fd) {
    return [fd](std::uint64_t at, void *buf, std::uint32_t n) {
        std::uint32_t done = 0;
        while (done < n) {
            const ssize_t r = pread(fd, static_cast<char *>(buf) + done, n - done,
                                    static_cast<off_t>(at + done));
            if (r <= 0) return false;
            done += static_cast<std::uint32_t>(r);
        }
        return true;
    };
}

// Opens a volume and finds its marker; ERAR_* on failure.
int OpenVolume(const std::string &path, bool scan, std::unique_ptr<TVolume> &out, rarwalk::TRarVolume &info) {
    auto v = std::make_unique<TVolume>();
    v->path = path;
    v->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (v->fd < 0) return ERAR_EOPEN;
    struct stat st {};
    if (fstat(v->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(v->fd);
        return ERAR_EOPEN;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const rarwalk::TReadAt readAt = ReaderOf(v->fd);
    std::uint64_t at = 0;
    if (!rarwalk::FindMarker(readAt, size, 0, scan, at)) {
        close(v->fd);
        return ERAR_BAD_ARCHIVE;
    }
    const rarwalk::TWalk r = rarwalk::ReadVolume(readAt, size, at, info);
    if (r != rarwalk::TWalk::Ok) {
        close(v->fd);
        return r == rarwalk::TWalk::Encrypted ? ERAR_ENCRYPTED : ERAR_BAD_ARCHIVE;
    }
    v->base = at;
    v->size = size - at;
    out = std::move(v);
    return ERAR_SUCCESS;
}

int ResultOf(rarwalk::TWalk r) {
    switch (r) {
    case rarwalk::TWalk::Encrypted: return ERAR_ENCRYPTED;
    case rarwalk::TWalk::Truncated: return ERAR_EREAD;
    default: return ERAR_BAD_DATA;
    }
}

// Asks for the next volume after `prev` and opens it; false when the
// caller stops or no name opens.
bool NextVolume(TArchive &ar, const std::string &prev, std::unique_ptr<TVolume> &vol,
                rarwalk::TRarVolume &info) {
    std::string offered = rarwalk::NextVolumeName(prev);
    for (int attempt = 0; attempt < kVolumeAsks; ++attempt) {
        ar.chosenVolume.clear();
        if (ar.volProc) {
            if (ar.volProc(&ar, offered.c_str(), RAR_VOL_ASK, ar.volUser) == 0) return false;
            if (!ar.chosenVolume.empty()) offered = ar.chosenVolume;
        }
        if (OpenVolume(offered, false, vol, info) == ERAR_SUCCESS) {
            if (ar.volProc && ar.volProc(&ar, offered.c_str(), RAR_VOL_NOTIFY, ar.volUser) == 0) return false;
            return true;
        }
        if (!ar.volProc) return false;
    }
    return false;
}

// Walks every volume and lists the entries; the volumes stay open for libarchive.
void WalkAll(TArchive &ar) {
    ar.walked = true;
    std::size_t vi = 0;
    rarwalk::TRarVolume info;
    {
        const TVolume &v0 = *ar.volumes[0];
        const rarwalk::TWalk r = rarwalk::ReadVolume(ReaderOf(v0.fd), v0.base + v0.size, v0.base, info);
        if (r != rarwalk::TWalk::Ok) {
            ar.walkResult = ResultOf(r);
            return;
        }
    }
    for (;;) {
        const TVolume &v = *ar.volumes[vi];
        const rarwalk::TReadAt readAt = ReaderOf(v.fd);
        const std::uint64_t size = v.base + v.size;
        std::uint64_t pos = info.FirstBlock;
        bool more = false;          // the set goes on in another volume
        for (;;) {
            rarwalk::TRarBlock b;
            const rarwalk::TWalk r = rarwalk::ReadBlock(readAt, size, info, pos, b);
            if (r == rarwalk::TWalk::End) break;
            if (r != rarwalk::TWalk::Ok) {
                ar.walkResult = ResultOf(r);
                return;
            }
            if (b.IsEnd) {
                more = b.MoreVolumes;
                break;
            }
            pos = b.Next;
            if (!b.IsFile) continue;
            if (b.SplitBefore && !ar.entries.empty() && !ar.entries.back().complete) {
                TEntry &e = ar.entries.back();
                e.packTotal += b.PackedSize;
                e.crc = b.Crc;
                e.hasCrc = b.HasCrc;
                e.blake2 = b.Blake2;
                e.complete = !b.SplitAfter;
                e.pieces.push_back({vi, b.DataOffset, b.PackedSize});
            } else if (!b.SplitBefore) {
                TEntry e;
                e.packTotal = b.PackedSize;
                e.crc = b.Crc;
                e.hasCrc = b.HasCrc && b.Redir == rarwalk::TRedir::None;
                e.blake2 = b.Blake2;
                e.complete = !b.SplitAfter;
                e.arcName = v.path;
                e.pieces.push_back({vi, b.DataOffset, b.PackedSize});
                e.head = std::move(b);
                ar.entries.push_back(std::move(e));
            }
            // A continuation whose start is not in this set is not an entry.
        }
        const bool pieceOpen = !ar.entries.empty() && !ar.entries.back().complete;
        if (!(more || pieceOpen) || !info.IsVolume) return;
        std::unique_ptr<TVolume> next;
        rarwalk::TRarVolume nextInfo;
        if (!NextVolume(ar, v.path, next, nextInfo)) return;   // what was found still comes out
        ar.volumes.push_back(std::move(next));
        info = nextInfo;
        ++vi;
    }
}

// --- libarchive's read callbacks: one node per volume ------------------------

la_ssize_t ReadCb(struct archive *, void *data, const void **buffer) {
    auto *v = static_cast<TVolume *>(data);
    if (v->buf.empty()) v->buf.resize(kBlock);
    if (v->pos >= v->size) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, v->size - v->pos));
    const ssize_t r = pread(v->fd, v->buf.data(), want, static_cast<off_t>(v->base + v->pos));
    if (r < 0) return ARCHIVE_FATAL;
    v->pos += static_cast<std::uint64_t>(r);
    *buffer = v->buf.data();
    return r;
}

la_int64_t SkipCb(struct archive *, void *data, la_int64_t request) {
    auto *v = static_cast<TVolume *>(data);
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(request), v->size - v->pos);
    v->pos += n;
    return static_cast<la_int64_t>(n);
}

la_int64_t SeekCb(struct archive *, void *data, la_int64_t offset, int whence) {
    auto *v = static_cast<TVolume *>(data);
    std::int64_t to = offset;
    if (whence == SEEK_CUR) to += static_cast<std::int64_t>(v->pos);
    else if (whence == SEEK_END) to += static_cast<std::int64_t>(v->size);
    if (to < 0) return ARCHIVE_FATAL;
    v->pos = std::min<std::uint64_t>(static_cast<std::uint64_t>(to), v->size);
    return static_cast<la_int64_t>(v->pos);
}

int SwitchCb(struct archive *, void *, void *next) {
    if (next) static_cast<TVolume *>(next)->pos = 0;
    return ARCHIVE_OK;
}

int CloseCb(struct archive *, void *) { return ARCHIVE_OK; }

bool OpenLibarchive(TArchive &ar) {
    ar.a = archive_read_new();
    if (!ar.a) return false;
    archive_read_support_format_rar(ar.a);
    archive_read_support_format_rar5(ar.a);
    archive_read_set_read_callback(ar.a, ReadCb);
    archive_read_set_skip_callback(ar.a, SkipCb);
    archive_read_set_seek_callback(ar.a, SeekCb);
    archive_read_set_switch_callback(ar.a, SwitchCb);
    archive_read_set_close_callback(ar.a, CloseCb);
    archive_read_set_callback_data(ar.a, ar.volumes[0].get());
    for (std::size_t i = 1; i < ar.volumes.size(); ++i)
        archive_read_append_callback_data(ar.a, ar.volumes[i].get());
    if (archive_read_open1(ar.a) != ARCHIVE_OK) {
        ar.deadReason = archive_error_string(ar.a) ? archive_error_string(ar.a) : "cannot read the archive";
        ar.laDead = true;
        return false;
    }
    return true;
}

std::string Normal(std::string s) {
    for (char &c : s)
        if (c == '\\') c = '/';
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Moves libarchive to the header of the current entry.
void PairWithLibarchive(TArchive &ar) {
    ar.laHasEntry = false;
    if (ar.laDead) return;
    struct archive_entry *le = nullptr;
    const int r = archive_read_next_header(ar.a, &le);
    if (r == ARCHIVE_FATAL || r == ARCHIVE_EOF || !le) {
        ar.laDead = true;
        ar.deadReason = r != ARCHIVE_EOF && archive_error_string(ar.a) ? archive_error_string(ar.a)
                                                                       : "the decoder found fewer entries";
        return;
    }
    ar.laHasEntry = true;
}

unsigned LinkTypeOf(const TEntry &e) {
    switch (e.head.Redir) {
    case rarwalk::TRedir::UnixSymlink:
    case rarwalk::TRedir::WinSymlink:
    case rarwalk::TRedir::Junction: return RAR_LINK_SYMLINK;
    case rarwalk::TRedir::HardLink: return RAR_LINK_HARDLINK;
    case rarwalk::TRedir::FileCopy: return RAR_LINK_COPY;
    default: return e.head.UnixSymlink ? RAR_LINK_SYMLINK : RAR_LINK_NONE;
    }
}

bool Supported(const TEntry &e) { return !e.head.Encrypted && rarwalk::MethodSupported(e.head); }

// Hands a block to the data callback; false when it says stop.
bool Deliver(TArchive &ar, const unsigned char *p, std::size_t n) {
    if (ar.hashing) blake2sp_update(&ar.hash, p, n);
    return !ar.dataProc || ar.dataProc(p, n, ar.dataUser) != 0;
}

bool WriteAll(int fd, const unsigned char *p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// A hard link or file copy: the bytes of the file written for its target.
int CopyTarget(TArchive &ar, const TEntry &e, int op, int out) {
    std::string target = Normal(e.head.RedirTarget);
    const auto w = ar.written.find(target);
    if (op != RAR_EXTRACT) {
        if (ar.passed.count(target)) return ERAR_SUCCESS;
        ar.lastError = "the link target " + target + " was not extracted before it";
        return ERAR_BAD_DATA;
    }
    if (w == ar.written.end()) {
        ar.lastError = "the link target " + target + " was not extracted before it";
        return ERAR_BAD_DATA;
    }
    const int in = open(w->second.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return ERAR_EOPEN;
    std::vector<unsigned char> buf(kBlock);
    int result = ERAR_SUCCESS;
    for (;;) {
        const ssize_t r = read(in, buf.data(), buf.size());
        if (r < 0) result = ERAR_EREAD;
        if (r <= 0) break;
        if (!WriteAll(out, buf.data(), static_cast<std::size_t>(r))) {
            result = ERAR_EWRITE;
            break;
        }
        if (!Deliver(ar, buf.data(), static_cast<std::size_t>(r))) {
            result = ERAR_UNKNOWN;
            break;
        }
    }
    close(in);
    return result;
}

// Whether the entry's data are the file's bytes as they stand, checked by
// the stored CRC: such data are copied here, whatever libarchive makes of the
// archive (it refuses some old archives' headers and solid RAR 4 sets).
bool CopiedHere(const TEntry &e) {
    return e.head.Method == '0' && !e.head.Encrypted && e.hasCrc && e.complete &&
           e.head.Redir == rarwalk::TRedir::None;
}

// The stored data of an entry, piece by piece, to out (or -1) and the
// callback; at most limit bytes go to keep (when given).
int CopyStored(TArchive &ar, const TEntry &e, int out, std::string *keep = nullptr, std::size_t limit = 0) {
    std::vector<unsigned char> buf(kBlock);
    for (const TEntry::TPiece &p : e.pieces) {
        if (p.volume >= ar.volumes.size()) return ERAR_EREAD;
        const TVolume &v = *ar.volumes[p.volume];
        for (std::uint64_t done = 0; done < p.size;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, p.size - done));
            if (!ReaderOf(v.fd)(p.offset + done, buf.data(), static_cast<std::uint32_t>(n))) return ERAR_EREAD;
            done += n;
            if (keep) {
                keep->append(reinterpret_cast<const char *>(buf.data()), std::min(n, limit - keep->size()));
                if (keep->size() >= limit) return ERAR_SUCCESS;
                continue;
            }
            if (out >= 0 && !WriteAll(out, buf.data(), n)) return ERAR_EWRITE;
            if (!Deliver(ar, buf.data(), n)) return ERAR_UNKNOWN;
        }
    }
    return ERAR_SUCCESS;
}

// The data of the current entry from libarchive, to out (or -1) and the callback.
int Decode(TArchive &ar, int out) {
    if (!ar.laHasEntry) {
        ar.lastError = ar.deadReason.empty() ? "the decoder lost its place in the archive" : ar.deadReason;
        return ERAR_BAD_DATA;
    }
    std::vector<unsigned char> buf(kBlock);
    for (;;) {
        const la_ssize_t r = archive_read_data(ar.a, buf.data(), buf.size());
        if (r == 0) return ERAR_SUCCESS;
        if (r < 0) {
            ar.lastError = archive_error_string(ar.a) ? archive_error_string(ar.a) : "bad data";
            if (r == ARCHIVE_FATAL) ar.laDead = true;
            return ERAR_BAD_DATA;
        }
        if (out >= 0 && !WriteAll(out, buf.data(), static_cast<std::size_t>(r))) return ERAR_EWRITE;
        if (!Deliver(ar, buf.data(), static_cast<std::size_t>(r))) return ERAR_UNKNOWN;
    }
}

int Process(TArchive &ar, int op, const char *destName) {
    if (!ar.pending) return ERAR_UNKNOWN;
    ar.pending = false;
    TEntry &e = ar.entries[ar.current - 1];
    const std::string stored = Normal(e.head.Name);
    const unsigned link = LinkTypeOf(e);
    const bool skipOnly = op == RAR_SKIP || !Supported(e) || e.head.Directory;
    if (skipOnly) {
        // libarchive skips by decoding where the archive is solid.
        if (ar.laHasEntry && archive_read_data_skip(ar.a) == ARCHIVE_FATAL) ar.laDead = true;
        if (op == RAR_SKIP) return ERAR_SUCCESS;
        if (e.head.Encrypted) return ERAR_ENCRYPTED;
        if (!Supported(e)) return ERAR_UNSUPPORTED_METHOD;
        if (op == RAR_EXTRACT && destName && mkdir(destName, 0777) != 0 && errno != EEXIST) return ERAR_ECREATE;
        return ERAR_SUCCESS;
    }
    if (!e.complete) {
        ar.lastError = "the next volume is missing";
        if (ar.laHasEntry) archive_read_data_skip(ar.a);
        return ERAR_UNKNOWN;
    }
    if (op == RAR_EXTRACT && link == RAR_LINK_SYMLINK) {
        const std::string target = !e.head.RedirTarget.empty() ? e.head.RedirTarget : e.linkTarget;
        if (ar.laHasEntry) archive_read_data_skip(ar.a);
        if (!destName || target.empty()) return ERAR_BAD_DATA;
        if (symlink(target.c_str(), destName) != 0) return ERAR_ECREATE;
        ar.passed.insert(stored);
        return ERAR_SUCCESS;
    }
    int out = -1;
    if (op == RAR_EXTRACT) {
        if (!destName) return ERAR_ECREATE;
        out = open(destName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (out < 0) return ERAR_ECREATE;
    }
    int result;
    if (link == RAR_LINK_HARDLINK || link == RAR_LINK_COPY) {
        if (ar.laHasEntry) archive_read_data_skip(ar.a);
        result = CopyTarget(ar, e, op, out);
    } else if (CopiedHere(e)) {
        // (stored entries with a CRC; those with only a digest go through the check below)
        if (ar.laHasEntry && archive_read_data_skip(ar.a) == ARCHIVE_FATAL) ar.laDead = true;
        result = CopyStored(ar, e, out);
    } else {
        // libarchive of this generation does not check BLAKE2sp digests: the library does.
        ar.hashing = e.blake2.size() == BLAKE2S_OUTBYTES && blake2sp_init(&ar.hash, BLAKE2S_OUTBYTES) == 0;
        result = Decode(ar, out);
        if (ar.hashing && result == ERAR_SUCCESS) {
            unsigned char digest[BLAKE2S_OUTBYTES];
            blake2sp_final(&ar.hash, digest, sizeof digest);
            if (e.blake2.compare(0, std::string::npos, reinterpret_cast<const char *>(digest), sizeof digest) != 0) {
                ar.lastError = "BLAKE2 check failed";
                result = ERAR_BAD_DATA;
            }
        }
        ar.hashing = false;
        // libarchive of this generation refuses the later entries of a solid RAR 4 set.
        if (result == ERAR_BAD_DATA && e.head.Solid && e.head.UnpVer < 50) result = ERAR_UNSUPPORTED_METHOD;
    }
    if (out >= 0) {
        if (close(out) != 0 && result == ERAR_SUCCESS) result = ERAR_ECLOSE;
        if (result != ERAR_SUCCESS) unlink(destName);
    }
    if (result == ERAR_SUCCESS) {
        ar.passed.insert(stored);
        if (op == RAR_EXTRACT) ar.written[stored] = destName;
    }
    return result;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) RARHANDLE RAROpenArchive(RAROpenArchiveData *data) {
    if (!data) return nullptr;
    data->OpenResult = ERAR_EOPEN;
    if (!data->ArcName) return nullptr;
    try {
        auto ar = std::make_unique<TArchive>();
        ar->arcName = data->ArcName;
        ar->mode = data->OpenMode;
        std::unique_ptr<TVolume> v;
        rarwalk::TRarVolume info;
        const int r = OpenVolume(ar->arcName, true, v, info);
        data->OpenResult = static_cast<unsigned>(r);
        if (r != ERAR_SUCCESS) return nullptr;
        ar->volumes.push_back(std::move(v));
        return ar.release();
    } catch (const std::bad_alloc &) {
        data->OpenResult = ERAR_NO_MEMORY;
        return nullptr;
    }
}

__attribute__((visibility("default"))) int RARCloseArchive(RARHANDLE h) {
    delete static_cast<TArchive *>(h);
    return ERAR_SUCCESS;
}

__attribute__((visibility("default"))) int RARReadHeader(RARHANDLE h, RARHeaderData *hd) {
    auto *ar = static_cast<TArchive *>(h);
    if (!ar || !hd) return ERAR_UNKNOWN;
    try {
        if (!ar->walked) {
            WalkAll(*ar);
            if (!ar->entries.empty()) OpenLibarchive(*ar);
        }
        if (ar->pending) Process(*ar, RAR_SKIP, nullptr);   // the previous entry was not processed
        if (ar->current >= ar->entries.size())
            return ar->walkResult != ERAR_SUCCESS ? ar->walkResult : ERAR_END_ARCHIVE;
        TEntry &e = ar->entries[ar->current++];
        ar->pending = true;
        PairWithLibarchive(*ar);
        if (e.head.UnixSymlink && e.linkTarget.empty() && e.head.Method == '0' && !e.head.Encrypted)
            CopyStored(*ar, e, -1, &e.linkTarget, kMaxLinkTarget);
        const rarwalk::TRarBlock &b = e.head;
        ar->nameOut = b.Name;
        ar->arcOut = e.arcName;
        ar->targetOut = !b.RedirTarget.empty() ? b.RedirTarget : e.linkTarget;
        *hd = RARHeaderData{};
        hd->ArcName = ar->arcOut.c_str();
        hd->FileName = ar->nameOut.c_str();
        hd->Flags = (b.SplitBefore ? RHDF_SPLITBEFORE : 0) | (e.complete ? 0 : RHDF_SPLITAFTER) |
                    (b.Encrypted ? RHDF_ENCRYPTED : 0) | (b.Solid ? RHDF_SOLID : 0) |
                    (b.Directory ? RHDF_DIRECTORY : 0);
        hd->PackSize = e.packTotal;
        hd->UnpSize = b.UnpackedSize;
        hd->HostOS = b.HostOS;
        hd->FileCRC = e.crc;
        hd->HasCRC = e.hasCrc && LinkTypeOf(e) == RAR_LINK_NONE ? 1 : 0;
        hd->FileTime = b.DosTime;
        hd->UnixTime = b.UnixTime;
        hd->HasUnixTime = b.HasUnixTime ? 1 : 0;
        hd->UnpVer = b.UnpVer;
        hd->Method = b.Method;
        hd->FileAttr = b.Attr;
        hd->LinkType = LinkTypeOf(e);
        hd->LinkTarget = ar->targetOut.c_str();
        hd->Supported = Supported(e) ? 1 : 0;
        return ERAR_SUCCESS;
    } catch (const std::bad_alloc &) {
        return ERAR_NO_MEMORY;
    }
}

__attribute__((visibility("default"))) int RARProcessFile(RARHANDLE h, int operation, const char *destName) {
    auto *ar = static_cast<TArchive *>(h);
    if (!ar) return ERAR_UNKNOWN;
    if (ar->mode == RAR_OM_LIST && operation != RAR_SKIP) return ERAR_UNKNOWN;
    try {
        ar->lastError.clear();
        return Process(*ar, operation, destName);
    } catch (const std::bad_alloc &) {
        return ERAR_NO_MEMORY;
    }
}

__attribute__((visibility("default"))) void RARSetProcessDataProc(RARHANDLE h, RARProcessDataProc proc,
                                                                  void *user) {
    if (auto *ar = static_cast<TArchive *>(h)) ar->dataProc = proc, ar->dataUser = user;
}

__attribute__((visibility("default"))) void RARSetChangeVolProc(RARHANDLE h, RARChangeVolProc proc, void *user) {
    if (auto *ar = static_cast<TArchive *>(h)) ar->volProc = proc, ar->volUser = user;
}

__attribute__((visibility("default"))) void RARSetPassword(RARHANDLE, const char *) {}

__attribute__((visibility("default"))) void RARSetVolumeName(RARHANDLE h, const char *name) {
    if (auto *ar = static_cast<TArchive *>(h); ar && name) ar->chosenVolume = name;
}

__attribute__((visibility("default"))) const char *RARLastError(RARHANDLE h) {
    auto *ar = static_cast<TArchive *>(h);
    return ar ? ar->lastError.c_str() : "";
}

__attribute__((visibility("default"))) int RARGetDllVersion() { return kVersion; }

} // extern "C"
