// cabinet.so, reading: the FDI functions over libmspack.
//
// libmspack reads and writes through an mspack_system of ours whose files are
// the caller's handles: cabinets are opened through the caller's open
// callback (so the engine decides what a name means), and the output of a
// file goes to the handle the caller answered for fdintCOPY_FILE, reached
// through a reserved output name libmspack hands back unchanged.
//
// FDI works one cabinet per FDICopy; libmspack works on whole sets. The
// context keeps the set read so far: FDICopy on the successor of the last
// cabinet appends it to the set, a file that runs on past the cabinets read
// asks for the next one (fdintNEXT_CABINET) before it is decoded, and each
// cabinet reports only the files that begin in it (the ones continued from
// its predecessor come as fdintPARTIAL_FILE). A cabinet hidden inside another
// file is found by searching for its header. Data errors end the copy with
// FDIERROR_CORRUPT_CABINET; nothing is reported as copied that was not.
#include <mspack.h>

#include <algorithm>
#include <list>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cabinet/Cabinet.h"

namespace {

constexpr const char *kOutputName = "\x01" "fdi-output";
constexpr unsigned kBlockMax = 32768;   // uncompressed bytes of one data block
constexpr int kMaxNextAsks = 8;         // answers naming an unusable next cabinet
constexpr std::uint16_t kContinuedFromPrev = 0xFFFD;
constexpr std::uint16_t kContinuedPrevAndNext = 0xFFFF;
constexpr std::uint16_t kContinuedToNext = 0xFFFE;

struct FdiContext;

struct FdiFile {
    FdiContext *ctx;
    CAB_INT_PTR hf;
    bool output;
};

struct FdiSystem {
    mspack_system sys;   // first: libmspack's pointer is ours
    FdiContext *ctx;
};

// One cabinet of the set and the files of the set's list that begin in it.
struct CabRecord {
    std::string path, name;            // folder (with separator) and file name
    mscabd_cabinet *cab = nullptr;
    std::size_t first = 0, end = 0;    // [first, end) in the set's file list
    std::vector<std::string> partial;  // files continued from the previous cabinet
    std::vector<bool> toNext;          // per file of [first, end): its data goes on in the next cabinet
    bool passesThrough = false;        // a file begins before and ends after this cabinet
};

struct FdiContext {
    PFNALLOC alloc;
    PFNFREE free;
    PFNOPEN open;
    PFNREAD read;
    PFNWRITE write;
    PFNCLOSE close;
    PFNSEEK seek;
    ERF *erf;
    FdiSystem system{};
    mscab_decompressor *cabd = nullptr;
    std::vector<CabRecord> set;        // set[0].cab owns the whole set
    std::list<std::string> names;      // libmspack keeps the names it opened by
    CAB_INT_PTR output = 0;            // the handle of the file being decoded
};

FdiContext *Ctx(mspack_system *self) { return reinterpret_cast<FdiSystem *>(self)->ctx; }

// --- the mspack_system over the caller's callbacks ----------------------------

mspack_file *SysOpen(mspack_system *self, const char *filename, int mode) {
    FdiContext *ctx = Ctx(self);
    auto *f = new (std::nothrow) FdiFile{ctx, 0, false};
    if (!f) return nullptr;
    if (std::strcmp(filename, kOutputName) == 0 && mode == MSPACK_SYS_OPEN_WRITE) {
        f->hf = ctx->output;
        f->output = true;
        return reinterpret_cast<mspack_file *>(f);
    }
    if (mode != MSPACK_SYS_OPEN_READ) {
        delete f;
        return nullptr;
    }
    std::string name(filename);
    f->hf = ctx->open(name.data(), _O_RDONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (f->hf == -1) {
        delete f;
        return nullptr;
    }
    return reinterpret_cast<mspack_file *>(f);
}

void SysClose(mspack_file *file) {
    auto *f = reinterpret_cast<FdiFile *>(file);
    if (!f) return;
    if (!f->output) f->ctx->close(f->hf);   // the output is the caller's to close
    delete f;
}

int SysRead(mspack_file *file, void *buffer, int bytes) {
    auto *f = reinterpret_cast<FdiFile *>(file);
    if (!f || f->output || bytes < 0) return -1;
    const unsigned n = f->ctx->read(f->hf, buffer, static_cast<unsigned>(bytes));
    return n == static_cast<unsigned>(-1) ? -1 : static_cast<int>(n);
}

int SysWrite(mspack_file *file, void *buffer, int bytes) {
    auto *f = reinterpret_cast<FdiFile *>(file);
    if (!f || !f->output || bytes < 0) return -1;
    const unsigned n = f->ctx->write(f->hf, buffer, static_cast<unsigned>(bytes));
    return n == static_cast<unsigned>(bytes) ? bytes : -1;
}

int SysSeek(mspack_file *file, off_t offset, int mode) {
    auto *f = reinterpret_cast<FdiFile *>(file);
    if (!f || f->output) return -1;
    return f->ctx->seek(f->hf, static_cast<long>(offset), mode) == -1 ? -1 : 0;
}

off_t SysTell(mspack_file *file) {
    auto *f = reinterpret_cast<FdiFile *>(file);
    if (!f || f->output) return -1;
    return f->ctx->seek(f->hf, 0, MSPACK_SYS_SEEK_CUR);
}

void SysMessage(mspack_file *, const char *, ...) {}

void *SysAllocPlain(mspack_system *, size_t bytes) { return std::malloc(bytes); }
void SysFree(void *ptr) { std::free(ptr); }
void SysCopy(void *src, void *dest, size_t bytes) { std::memmove(dest, src, bytes); }

// --- helpers --------------------------------------------------------------------

CAB_BOOL Fail(FdiContext *ctx, FDIERROR code, int type = 0) {
    if (ctx->erf) {
        ctx->erf->erfOper = code;
        ctx->erf->erfType = type;
        ctx->erf->fError = 1;
    }
    return 0;
}

FDIERROR FromMspack(int err) {
    switch (err) {
    case MSPACK_ERR_OPEN: return FDIERROR_CABINET_NOT_FOUND;
    case MSPACK_ERR_SIGNATURE: return FDIERROR_NOT_A_CABINET;
    case MSPACK_ERR_NOMEMORY: return FDIERROR_ALLOC_FAIL;
    case MSPACK_ERR_WRITE: return FDIERROR_TARGET_FILE;
    default: return FDIERROR_CORRUPT_CABINET;
    }
}

std::string FileOnly(const char *name) {
    std::string s = name ? name : "";
    const std::size_t cut = s.find_last_of("\\/:");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

bool SameName(const std::string &a, const std::string &b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Bounded copy that always ends the text.
void CopyText(char *dst, std::size_t size, const char *src) {
    if (size == 0) return;
    const std::size_t n = src ? std::min(std::strlen(src), size - 1) : 0;
    if (n) std::memcpy(dst, src, n);
    dst[n] = '\0';
}

std::size_t CountFiles(const mscabd_file *f) {
    std::size_t n = 0;
    for (; f; f = f->next) ++n;
    return n;
}

mscabd_file *FileAt(FdiContext *ctx, std::size_t index) {
    mscabd_file *f = ctx->set.empty() ? nullptr : ctx->set.front().cab->files;
    for (; f && index > 0; --index) f = f->next;
    return f;
}

std::uint16_t FolderIndex(FdiContext *ctx, const mscabd_folder *folder) {
    std::uint16_t i = 0;
    for (const mscabd_folder *f = ctx->set.front().cab->folders; f; f = f->next, ++i)
        if (f == folder) return i;
    return 0;
}

void CloseSet(FdiContext *ctx) {
    if (!ctx->set.empty() && ctx->set.front().cab) ctx->cabd->close(ctx->cabd, ctx->set.front().cab);
    ctx->set.clear();
}

// Reads n bytes at an absolute offset of an open cabinet file.
bool ReadAt(FdiContext *ctx, CAB_INT_PTR hf, long offset, void *buf, unsigned n) {
    return ctx->seek(hf, offset, 0) == offset && ctx->read(hf, buf, n) == n;
}

// The folder index of each of the cabinet's own CFFILEs (which libmspack
// does not show): it says which files continue from the previous cabinet or
// into the next. Empty for a cabinet outside a set.
std::vector<std::uint16_t> FolderIndexes(FdiContext *ctx, const std::string &full, const mscabd_cabinet *cab) {
    std::vector<std::uint16_t> out;
    if (!(cab->flags & (MSCAB_HDR_PREVCAB | MSCAB_HDR_NEXTCAB))) return out;
    std::string name = full;
    const CAB_INT_PTR hf = ctx->open(name.data(), _O_RDONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (hf == -1) return out;
    std::uint8_t h[36];
    const long base = static_cast<long>(cab->base_offset);
    if (ReadAt(ctx, hf, base, h, sizeof h)) {
        const std::uint32_t coffFiles = h[16] | h[17] << 8 | h[18] << 16 | std::uint32_t{h[19]} << 24;
        const unsigned count = h[28] | h[29] << 8;
        long at = base + static_cast<long>(coffFiles);
        for (unsigned i = 0; i < count; ++i) {
            std::uint8_t e[16 + CB_MAX_FILENAME];
            const unsigned got = ctx->seek(hf, at, 0) == at ? ctx->read(hf, e, sizeof e) : 0;
            if (got < 17 || got == static_cast<unsigned>(-1)) break;
            out.push_back(static_cast<std::uint16_t>(e[8] | e[9] << 8));
            const auto *nul = static_cast<const std::uint8_t *>(std::memchr(e + 16, 0, got - 16));
            if (!nul) break;
            at += static_cast<long>(nul - e) + 1;
        }
    }
    ctx->close(hf);
    return out;
}

bool FromPrev(std::uint16_t folder) { return folder == kContinuedFromPrev || folder == kContinuedPrevAndNext; }
bool ToNext(std::uint16_t folder) { return folder == kContinuedToNext || folder == kContinuedPrevAndNext; }

// Opens a cabinet, or the first one found inside the file.
mscabd_cabinet *OpenCabinet(FdiContext *ctx, const std::string &path, int &err) {
    ctx->names.push_back(path);
    const std::string &full = ctx->names.back();
    mscabd_cabinet *cab = ctx->cabd->open(ctx->cabd, full.c_str());
    err = cab ? MSPACK_ERR_OK : ctx->cabd->last_error(ctx->cabd);
    if (cab || err != MSPACK_ERR_SIGNATURE) return cab;
    cab = ctx->cabd->search(ctx->cabd, full.c_str());
    if (cab && cab->next) {
        // Only the first cabinet of the file is this one; the rest go.
        ctx->cabd->close(ctx->cabd, cab->next);
        cab->next = nullptr;
    }
    err = cab ? MSPACK_ERR_OK : MSPACK_ERR_SIGNATURE;
    return cab;
}

// Records a cabinet just made part of the set (or its first one): its files
// are the set's new ones, less those libmspack kept from its predecessor.
void Record(FdiContext *ctx, CabRecord rec, std::size_t before, const std::vector<std::uint16_t> &folders,
            const std::vector<std::string> &ownNames) {
    const std::size_t after = CountFiles(ctx->set.empty() ? rec.cab->files : ctx->set.front().cab->files);
    const std::size_t nContinued = static_cast<std::size_t>(std::count_if(folders.begin(), folders.end(), FromPrev));
    rec.first = before;
    rec.end = after;
    // libmspack drops a successor's copies of the continued files; should
    // they still be there, they lead the cabinet's list and are passed over.
    if (after - before == ownNames.size() && nContinued > 0) rec.first = before + nContinued;
    for (std::size_t i = 0; i < folders.size() && i < ownNames.size(); ++i) {
        if (FromPrev(folders[i])) {
            rec.partial.push_back(ownNames[i]);
            rec.passesThrough = rec.passesThrough || folders[i] == kContinuedPrevAndNext;
        } else {
            rec.toNext.push_back(ToNext(folders[i]));
        }
    }
    rec.toNext.resize(rec.end - rec.first, false);
    ctx->set.push_back(std::move(rec));
}

std::vector<std::string> OwnNames(const mscabd_cabinet *cab) {
    std::vector<std::string> names;
    for (const mscabd_file *f = cab->files; f; f = f->next) names.push_back(f->filename ? f->filename : "");
    return names;
}

// Appends the cabinet to the set; false leaves the set and cab as they were.
bool AppendToSet(FdiContext *ctx, mscabd_cabinet *cab, const std::string &path, const std::string &name) {
    const std::vector<std::string> own = OwnNames(cab);
    const std::vector<std::uint16_t> continued = FolderIndexes(ctx, path + name, cab);
    const std::size_t before = CountFiles(ctx->set.front().cab->files);
    if (ctx->cabd->append(ctx->cabd, ctx->set.back().cab, cab) != MSPACK_ERR_OK) return false;
    CabRecord rec;
    rec.path = path;
    rec.name = name;
    rec.cab = cab;
    Record(ctx, std::move(rec), before, continued, own);
    return true;
}

bool InSet(FdiContext *ctx, const std::string &path, const std::string &name) {
    for (const CabRecord &r : ctx->set)
        if (r.path == path && SameName(r.name, name)) return true;
    return false;
}

// Asks for and appends the cabinet that follows the set; FDIERROR_NONE on success.
FDIERROR NextCabinet(FdiContext *ctx, PFNFDINOTIFY notify, void *pv) {
    const CabRecord &last = ctx->set.back();
    if (!(last.cab->flags & MSCAB_HDR_NEXTCAB) || !last.cab->nextname) return FDIERROR_CORRUPT_CABINET;
    // The successor is a file name in the set's folder, never a path.
    std::string nextName = FileOnly(last.cab->nextname);
    std::string nextDisk = last.cab->nextinfo ? last.cab->nextinfo : "";
    std::vector<char> pathBuf(CB_MAX_CAB_PATH);
    CopyText(pathBuf.data(), pathBuf.size(), last.path.c_str());
    FDIERROR why = FDIERROR_NONE;
    for (int asked = 0; asked < kMaxNextAsks; ++asked) {
        std::vector<char> nameBuf(CB_MAX_CABINET_NAME);
        CopyText(nameBuf.data(), nameBuf.size(), nextName.c_str());
        std::vector<char> diskBuf(nextDisk.begin(), nextDisk.end());
        diskBuf.push_back('\0');
        FDINOTIFICATION n{};
        n.psz1 = nameBuf.data();
        n.psz2 = diskBuf.data();
        n.psz3 = pathBuf.data();
        n.pv = pv;
        n.fdie = why;
        if (notify(fdintNEXT_CABINET, &n) == -1) return FDIERROR_USER_ABORT;
        // The caller may name another file or folder; the name stays a file name.
        pathBuf.back() = '\0';
        nameBuf.back() = '\0';
        nextName = FileOnly(nameBuf.data());
        const std::string path = pathBuf.data();
        if (InSet(ctx, path, nextName)) return FDIERROR_WRONG_CABINET;   // the set would loop
        int err = 0;
        mscabd_cabinet *cab = OpenCabinet(ctx, path + nextName, err);
        if (!cab) {
            why = FDIERROR_CABINET_NOT_FOUND;
            continue;
        }
        if (!AppendToSet(ctx, cab, path, nextName)) {
            ctx->cabd->close(ctx->cabd, cab);
            why = FDIERROR_WRONG_CABINET;
            continue;
        }
        return FDIERROR_NONE;
    }
    return why;
}

std::uint16_t DosDate(const mscabd_file *f) {
    const int y = f->date_y < 1980 ? 0 : f->date_y - 1980;
    return static_cast<std::uint16_t>((y & 0x7F) << 9 | (f->date_m & 0x0F) << 5 | (f->date_d & 0x1F));
}

std::uint16_t DosTime(const mscabd_file *f) {
    return static_cast<std::uint16_t>((f->time_h & 0x1F) << 11 | (f->time_m & 0x3F) << 5 | ((f->time_s / 2) & 0x1F));
}

// Opens the cabinet FDICopy names, or finds it in the set already read. A
// cabinet that does not follow the set read so far starts a set of its own.
CabRecord *Enter(FdiContext *ctx, const std::string &path, const std::string &name, FDIERROR &why) {
    for (CabRecord &r : ctx->set)
        if (r.path == path && SameName(r.name, name)) return &r;
    int err = 0;
    mscabd_cabinet *cab = OpenCabinet(ctx, path + name, err);
    if (!cab) {
        why = FromMspack(err);
        return nullptr;
    }
    if (!ctx->set.empty() && (cab->flags & MSCAB_HDR_PREVCAB) && ctx->set.back().cab->nextname &&
        SameName(FileOnly(ctx->set.back().cab->nextname), name) && AppendToSet(ctx, cab, path, name))
        return &ctx->set.back();
    CloseSet(ctx);
    CabRecord rec;
    rec.path = path;
    rec.name = name;
    rec.cab = cab;
    // Opened in the middle of its set, a cabinet's continued files cannot be
    // decoded without their beginning: they are only reported.
    const std::vector<std::uint16_t> continued = FolderIndexes(ctx, path + name, cab);
    Record(ctx, std::move(rec), 0, continued, OwnNames(cab));
    return &ctx->set.back();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) HFDI FDICreate(PFNALLOC pfnalloc, PFNFREE pfnfree, PFNOPEN pfnopen,
                                                      PFNREAD pfnread, PFNWRITE pfnwrite,
                                                      PFNCLOSE pfnclose, PFNSEEK pfnseek, int,
                                                      ERF *perf) {
    if (perf) *perf = ERF{0, 0, 0};
    if (!pfnalloc || !pfnfree || !pfnopen || !pfnread || !pfnwrite || !pfnclose || !pfnseek) {
        if (perf) *perf = ERF{FDIERROR_ALLOC_FAIL, 0, 1};
        return nullptr;
    }
    auto *ctx = new (std::nothrow) FdiContext{};
    if (ctx) {
        ctx->alloc = pfnalloc;
        ctx->free = pfnfree;
        ctx->open = pfnopen;
        ctx->read = pfnread;
        ctx->write = pfnwrite;
        ctx->close = pfnclose;
        ctx->seek = pfnseek;
        ctx->erf = perf;
    }
    if (!ctx) {
        if (perf) *perf = ERF{FDIERROR_ALLOC_FAIL, 0, 1};
        return nullptr;
    }
    mspack_system &s = ctx->system.sys;
    s.open = SysOpen;
    s.close = SysClose;
    s.read = SysRead;
    s.write = SysWrite;
    s.seek = SysSeek;
    s.tell = SysTell;
    s.message = SysMessage;
    s.alloc = SysAllocPlain;
    s.free = SysFree;
    s.copy = SysCopy;
    s.null_ptr = nullptr;
    ctx->system.ctx = ctx;
    ctx->cabd = mspack_create_cab_decompressor(&s);
    if (!ctx->cabd) {
        delete ctx;
        if (perf) *perf = ERF{FDIERROR_ALLOC_FAIL, 0, 1};
        return nullptr;
    }
    // Damaged MSZIP blocks are errors, never silently patched over.
    ctx->cabd->set_param(ctx->cabd, MSCABD_PARAM_FIXMSZIP, 0);
    ctx->cabd->set_param(ctx->cabd, MSCABD_PARAM_SALVAGE, 0);
    ctx->cabd->set_param(ctx->cabd, MSCABD_PARAM_DECOMPBUF, 65536);
    return ctx;
}

__attribute__((visibility("default"))) CAB_BOOL FDIDestroy(HFDI hfdi) {
    auto *ctx = static_cast<FdiContext *>(hfdi);
    if (!ctx) return 0;
    CloseSet(ctx);
    mspack_destroy_cab_decompressor(ctx->cabd);
    delete ctx;
    return 1;
}

// A cabinet header at the start of the file, or further in (a cabinet
// inside another file), checked field by field.
__attribute__((visibility("default"))) CAB_BOOL FDIIsCabinet(HFDI hfdi, CAB_INT_PTR hf, FDICABINETINFO *info) {
    auto *ctx = static_cast<FdiContext *>(hfdi);
    if (!ctx || !info) return 0;
    const long size = ctx->seek(hf, 0, 2);
    if (size < 36) return Fail(ctx, FDIERROR_NOT_A_CABINET);
    constexpr long kChunk = 65536;
    std::vector<std::uint8_t> buf(kChunk + 35);
    for (long at = 0; at + 36 <= size; at += kChunk) {
        const long want = std::min<long>(kChunk + 35, size - at);
        if (ctx->seek(hf, at, 0) != at || ctx->read(hf, buf.data(), static_cast<unsigned>(want)) != static_cast<unsigned>(want))
            return Fail(ctx, FDIERROR_NOT_A_CABINET);
        for (long i = 0; i + 36 <= want && i < kChunk; ++i) {
            const std::uint8_t *h = buf.data() + i;
            if (h[0] != 'M' || h[1] != 'S' || h[2] != 'C' || h[3] != 'F') continue;
            const std::uint32_t reserved1 = h[4] | h[5] << 8 | h[6] << 16 | std::uint32_t{h[7]} << 24;
            const std::uint32_t cb = h[8] | h[9] << 8 | h[10] << 16 | std::uint32_t{h[11]} << 24;
            const std::uint32_t coffFiles = h[16] | h[17] << 8 | h[18] << 16 | std::uint32_t{h[19]} << 24;
            const std::uint16_t folders = static_cast<std::uint16_t>(h[26] | h[27] << 8);
            const std::uint16_t files = static_cast<std::uint16_t>(h[28] | h[29] << 8);
            const std::uint16_t flags = static_cast<std::uint16_t>(h[30] | h[31] << 8);
            if (reserved1 != 0 || h[25] != 1 || cb < 36 || coffFiles >= cb || cb > static_cast<std::uint32_t>(size - at - i) + 8)
                continue;
            info->cbCabinet = static_cast<long>(cb);
            info->cFolders = folders;
            info->cFiles = files;
            info->setID = static_cast<std::uint16_t>(h[32] | h[33] << 8);
            info->iCabinet = static_cast<std::uint16_t>(h[34] | h[35] << 8);
            info->fReserve = (flags & MSCAB_HDR_RESV) != 0;
            info->hasprev = (flags & MSCAB_HDR_PREVCAB) != 0;
            info->hasnext = (flags & MSCAB_HDR_NEXTCAB) != 0;
            return 1;
        }
    }
    return Fail(ctx, FDIERROR_NOT_A_CABINET);
}

__attribute__((visibility("default"))) CAB_BOOL FDICopy(HFDI hfdi, char *pszCabinet, char *pszCabPath, int,
                                                        PFNFDINOTIFY notify, PFNFDIDECRYPT, void *pvUser) {
    auto *ctx = static_cast<FdiContext *>(hfdi);
    if (!ctx || !pszCabinet || !notify) return ctx ? Fail(ctx, FDIERROR_CABINET_NOT_FOUND) : 0;
    if (ctx->erf) *ctx->erf = ERF{0, 0, 0};
    const std::string name = pszCabinet;
    const std::string path = pszCabPath ? pszCabPath : "";
    FDIERROR why = FDIERROR_NONE;
    CabRecord *rec = Enter(ctx, path, name, why);
    if (!rec) return Fail(ctx, why);
    const std::size_t recIndex = static_cast<std::size_t>(rec - ctx->set.data());

    {
        mscabd_cabinet *cab = rec->cab;
        std::string next = cab->nextname ? FileOnly(cab->nextname) : "";
        std::string disk = cab->nextinfo ? cab->nextinfo : "";
        std::string where = path;
        FDINOTIFICATION n{};
        n.psz1 = next.data();
        n.psz2 = disk.data();
        n.psz3 = where.data();
        n.pv = pvUser;
        n.setID = cab->set_id;
        n.iCabinet = static_cast<std::uint16_t>(cab->set_index);
        if (notify(fdintCABINET_INFO, &n) == -1) return Fail(ctx, FDIERROR_USER_ABORT);
        std::string prev = cab->prevname ? cab->prevname : "";
        std::string prevDisk = cab->previnfo ? cab->previnfo : "";
        for (std::string partial : rec->partial) {
            FDINOTIFICATION p{};
            p.psz1 = partial.data();
            p.psz2 = prev.data();
            p.psz3 = prevDisk.data();
            p.pv = pvUser;
            if (notify(fdintPARTIAL_FILE, &p) == -1) return Fail(ctx, FDIERROR_USER_ABORT);
        }
    }

    const std::size_t first = ctx->set[recIndex].first, end = ctx->set[recIndex].end;
    for (std::size_t i = first; i < end; ++i) {
        mscabd_file *f = FileAt(ctx, i);
        if (!f) return Fail(ctx, FDIERROR_CORRUPT_CABINET);
        // Our own copy of the name: the caller may change what it is given.
        char fileName[CB_MAX_FILENAME + 1];
        CopyText(fileName, sizeof fileName, f->filename);
        FDINOTIFICATION n{};
        n.cb = static_cast<long>(f->length);
        n.psz1 = fileName;
        n.pv = pvUser;
        n.date = DosDate(f);
        n.time = DosTime(f);
        n.attribs = static_cast<std::uint16_t>(f->attribs);
        n.iFolder = FolderIndex(ctx, f->folder);
        const CAB_INT_PTR hf = notify(fdintCOPY_FILE, &n);
        if (hf == -1) return Fail(ctx, FDIERROR_USER_ABORT);
        if (hf == 0) continue;
        // A file that runs on past the cabinets read needs the next ones: it
        // says so in its folder index, or its data lies past the blocks read.
        const bool spans = i - first < ctx->set[recIndex].toNext.size() && ctx->set[recIndex].toNext[i - first];
        while ((ctx->set.back().cab->flags & MSCAB_HDR_NEXTCAB) &&
               ((spans && (ctx->set.size() == recIndex + 1 || ctx->set.back().passesThrough)) ||
                (f->folder && std::uint64_t{f->offset} + f->length > std::uint64_t{f->folder->num_blocks} * kBlockMax))) {
            const FDIERROR e = NextCabinet(ctx, notify, pvUser);
            if (e != FDIERROR_NONE) return Fail(ctx, e);
            f = FileAt(ctx, i);
            if (!f) return Fail(ctx, FDIERROR_CORRUPT_CABINET);
        }
        ctx->output = hf;
        const int err = ctx->cabd->extract(ctx->cabd, f, kOutputName);
        ctx->output = 0;
        if (err != MSPACK_ERR_OK) return Fail(ctx, err == MSPACK_ERR_OPEN ? FDIERROR_CABINET_NOT_FOUND : FromMspack(err), err);
        FDINOTIFICATION c{};
        CopyText(fileName, sizeof fileName, f->filename);
        c.psz1 = fileName;
        c.hf = hf;
        c.pv = pvUser;
        c.date = DosDate(f);
        c.time = DosTime(f);
        c.attribs = static_cast<std::uint16_t>(f->attribs);
        c.cb = (f->attribs & MSCAB_ATTRIB_EXEC) ? 1 : 0;
        const CAB_INT_PTR done = notify(fdintCLOSE_FILE_INFO, &c);
        if (done == 0 || done == -1) return Fail(ctx, FDIERROR_USER_ABORT);
    }
    return 1;
}

} // extern "C"
