// cabinet.so, writing: the FCI functions over libgcab.
//
// Sources are read through the caller's callbacks (get-open-info, read,
// close) when they are added, so the engine opens them, dates them and
// reports progress; each cabinet is built in memory when it is flushed and
// written through the caller's open, write and close callbacks, so the
// library never names a file of its own. libgcab writes stored and MSZIP
// folders only: LZX and Quantum are refused (FCIERR_BAD_COMPR_TYPE) before
// anything is written. A set is a chain of cabinets whose files do not span:
// when the next file would pass the cabinet size, the caller names the next
// cabinet and the finished one gets the set's previous and next names in its
// header (libgcab writes none), with every offset after them moved.
#include <libgcab.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cabinet/Cabinet.h"

namespace {

constexpr unsigned kReadBlock = 65536;
constexpr std::uint32_t kMaxFileSize = 0x7FFF8000u;   // what one folder of the format holds
constexpr unsigned long kEntryOverhead = 16 + CB_MAX_FILENAME;   // CFFILE and its name, at most
constexpr std::uint16_t kAttrExec = 0x40;
constexpr std::uint16_t kAttrNameIsUtf = 0x80;
constexpr unsigned statusCabinet = 2;

struct FciEntry {
    std::string name;
    GBytes *data = nullptr;
    std::uint16_t date = 0, time = 0, attribs = 0;
};

struct FciFolder {
    TCOMP comp = 0;
    unsigned long bytes = 0;
    std::vector<FciEntry> entries;
};

struct FciContext {
    ERF *erf;
    PFNFCIFILEPLACED placed;
    PFNFCIOPEN open;
    PFNFCIREAD read;
    PFNFCIWRITE write;
    PFNFCICLOSE close;
    PFNFCIDELETE remove;
    void *pv;
    CCAB ccab;
    std::vector<FciFolder> folders;
    bool folderClosed = true;          // the next file starts a new folder
    unsigned long estimate = 0;        // bytes of the cabinet being gathered, at most
    std::string prevName, prevDisk;    // the cabinet before this one in the set
};

CAB_BOOL Fail(FciContext *ctx, FCIERROR code, int type = 0) {
    if (ctx && ctx->erf) *ctx->erf = ERF{code, type, 1};
    return 0;
}

void Clear(FciContext *ctx) {
    for (FciFolder &f : ctx->folders)
        for (FciEntry &e : f.entries)
            if (e.data) g_bytes_unref(e.data);
    ctx->folders.clear();
    ctx->folderClosed = true;
    ctx->estimate = 0;
}

std::string Text(const char *buf, std::size_t size) {
    return std::string(buf, strnlen(buf, size));
}

void Put16(std::vector<std::uint8_t> &b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

// The set fields of the header: its number and id, and the names of the
// cabinets before and after it, put in after the fixed header.
bool SetSetFields(std::vector<std::uint8_t> &cab, const CCAB &ccab, const std::string &prevName,
                  const std::string &prevDisk, const std::string &nextName, const std::string &nextDisk) {
    if (cab.size() < 36) return false;
    std::uint16_t flags = static_cast<std::uint16_t>(cab[30] | cab[31] << 8);
    if (flags & 0x0004) return false;   // libgcab writes no reserved areas
    std::vector<std::uint8_t> names;
    const auto add = [&names](const std::string &s) {
        names.insert(names.end(), s.begin(), s.end());
        names.push_back(0);
    };
    if (!prevName.empty()) {
        add(prevName);
        add(prevDisk);
        flags |= 0x0001;
    }
    if (!nextName.empty()) {
        add(nextName);
        add(nextDisk);
        flags |= 0x0002;
    }
    const auto delta = static_cast<std::uint32_t>(names.size());
    const std::uint16_t nFolders = static_cast<std::uint16_t>(cab[26] | cab[27] << 8);
    if (cab.size() < 36 + std::size_t{nFolders} * 8) return false;
    Put32(cab, 8, Get32(cab, 8) + delta);
    Put32(cab, 16, Get32(cab, 16) + delta);
    Put16(cab, 30, flags);
    Put16(cab, 32, ccab.setID);
    Put16(cab, 34, static_cast<std::uint16_t>(ccab.iCab));
    for (std::size_t i = 0; i < nFolders; ++i) Put32(cab, 36 + i * 8, Get32(cab, 36 + i * 8) + delta);
    cab.insert(cab.begin() + 36, names.begin(), names.end());
    return true;
}

GDateTime *DateOf(std::uint16_t date, std::uint16_t time) {
    const int y = 1980 + (date >> 9), mo = (date >> 5) & 0x0F, d = date & 0x1F;
    const int h = time >> 11, mi = (time >> 5) & 0x3F, s = (time & 0x1F) * 2;
    GDateTime *dt = g_date_time_new_utc(y, std::clamp(mo, 1, 12), std::clamp(d, 1, 31), std::min(h, 23),
                                        std::min(mi, 59), std::min(s, 59));
    return dt ? dt : g_date_time_new_utc(1980, 1, 1, 0, 0, 0);
}

// One folder as libgcab writes it: a cabinet of that folder alone (it
// writes one folder per cabinet).
bool BuildFolder(FciFolder &f, std::vector<std::uint8_t> &bytes) {
    GCabCabinet *cabinet = gcab_cabinet_new();
    GError *error = nullptr;
    GCabFolder *folder = gcab_folder_new((f.comp & tcompMASK_TYPE) == tcompTYPE_MSZIP ? GCAB_COMPRESSION_MSZIP
                                                                                    : GCAB_COMPRESSION_NONE);
    bool ok = true;
    for (FciEntry &e : f.entries) {
        GCabFile *file = gcab_file_new_with_bytes(e.name.c_str(), e.data);
        gcab_file_set_attributes(file, e.attribs);
        GDateTime *dt = DateOf(e.date, e.time);
        gcab_file_set_date_time(file, dt);
        g_date_time_unref(dt);
        ok = gcab_folder_add_file(folder, file, FALSE, nullptr, &error);
        g_object_unref(file);
        if (!ok) break;
    }
    if (ok) ok = gcab_cabinet_add_folder(cabinet, folder, &error);
    g_object_unref(folder);
    if (ok) {
        GOutputStream *mem = g_memory_output_stream_new_resizable();
        ok = gcab_cabinet_write_simple(cabinet, mem, nullptr, nullptr, nullptr, &error) &&
             g_output_stream_close(mem, nullptr, &error);
        if (ok) {
            auto *m = G_MEMORY_OUTPUT_STREAM(mem);
            const auto *data = static_cast<const std::uint8_t *>(g_memory_output_stream_get_data(m));
            bytes.assign(data, data + g_memory_output_stream_get_data_size(m));
        }
        g_object_unref(mem);
    }
    g_object_unref(cabinet);
    if (error) g_error_free(error);
    return ok;
}

// Joins one-folder cabinets into one cabinet of all their folders: the
// folders, then every file (its folder index renumbered), then the data
// blocks, with the offsets moved to match.
bool JoinFolders(const std::vector<std::vector<std::uint8_t>> &parts, std::vector<std::uint8_t> &out) {
    std::vector<std::uint8_t> folders, files, data;
    std::uint32_t nFiles = 0;
    std::vector<std::uint32_t> dataStart;   // where each part's blocks begin in `data`
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::vector<std::uint8_t> &p = parts[k];
        if (p.size() < 44 || (p[30] | p[31] << 8) != 0 || (p[26] | p[27] << 8) != 1) return false;
        const std::uint32_t coffFiles = Get32(p, 16), coffData = Get32(p, 36);
        const unsigned count = p[28] | p[29] << 8;
        if (coffFiles < 44 || coffData < coffFiles || coffData > p.size()) return false;
        dataStart.push_back(static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> folder(p.begin() + 36, p.begin() + 44);
        folders.insert(folders.end(), folder.begin(), folder.end());
        std::vector<std::uint8_t> entries(p.begin() + coffFiles, p.begin() + coffData);
        std::size_t at = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (at + 17 > entries.size()) return false;
            Put16(entries, at + 8, static_cast<std::uint16_t>(k));
            const auto nul = std::find(entries.begin() + static_cast<std::ptrdiff_t>(at + 16), entries.end(), 0);
            if (nul == entries.end()) return false;
            at = static_cast<std::size_t>(nul - entries.begin()) + 1;
        }
        files.insert(files.end(), entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(at));
        nFiles += count;
        data.insert(data.end(), p.begin() + coffData, p.end());
    }
    if (parts.size() > 0xFFFF || nFiles > 0xFFFF) return false;
    const auto filesAt = static_cast<std::uint32_t>(36 + folders.size());
    const auto dataAt = static_cast<std::uint32_t>(filesAt + files.size());
    for (std::size_t k = 0; k < parts.size(); ++k) Put32(folders, k * 8, dataAt + dataStart[k]);
    out.assign(parts.front().begin(), parts.front().begin() + 36);
    Put32(out, 8, static_cast<std::uint32_t>(dataAt + data.size()));
    Put32(out, 16, filesAt);
    Put16(out, 26, static_cast<std::uint16_t>(parts.size()));
    Put16(out, 28, static_cast<std::uint16_t>(nFiles));
    out.insert(out.end(), folders.begin(), folders.end());
    out.insert(out.end(), files.begin(), files.end());
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

// Builds the gathered files into one cabinet and writes it through the
// caller's callbacks under ccab's path and name.
CAB_BOOL WriteCabinet(FciContext *ctx, const std::string &nextName, const std::string &nextDisk,
                      PFNFCISTATUS status) {
    std::vector<std::vector<std::uint8_t>> parts;
    for (FciFolder &f : ctx->folders) {
        if (f.entries.empty()) continue;
        parts.emplace_back();
        if (!BuildFolder(f, parts.back())) return Fail(ctx, FCIERR_MCI_FAIL);
    }
    std::vector<std::uint8_t> bytes;
    if (parts.size() == 1) {
        bytes = std::move(parts.front());
    } else if (parts.empty() || !JoinFolders(parts, bytes)) {
        return Fail(ctx, parts.empty() ? FCIERR_MCI_FAIL : FCIERR_CAB_FORMAT_LIMIT);
    }
    if (!SetSetFields(bytes, ctx->ccab, ctx->prevName, ctx->prevDisk, nextName, nextDisk))
        return Fail(ctx, FCIERR_CAB_FORMAT_LIMIT);

    std::string full = Text(ctx->ccab.szCabPath, sizeof ctx->ccab.szCabPath) + Text(ctx->ccab.szCab, sizeof ctx->ccab.szCab);
    int err = 0;
    const CAB_INT_PTR hf = ctx->open(full.data(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE, &err, ctx->pv);
    if (hf == -1) return Fail(ctx, FCIERR_CAB_FILE, err);
    bool written = true;
    for (std::size_t at = 0; at < bytes.size() && written;) {
        const auto n = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - at, kReadBlock));
        written = ctx->write(hf, bytes.data() + at, n, &err, ctx->pv) == n;
        at += n;
    }
    int closeErr = 0;
    const bool closed = ctx->close(hf, &closeErr, ctx->pv) == 0;
    if (!written || !closed) return Fail(ctx, FCIERR_CAB_FILE, written ? closeErr : err);
    if (status) status(statusCabinet, ctx->estimate, static_cast<unsigned long>(bytes.size()), ctx->pv);
    return 1;
}

// Finishes the cabinet being gathered; with getNext, asks for the next one's
// name first (so that the finished one can name it) and goes on with it.
CAB_BOOL Flush(FciContext *ctx, bool getNext, PFNFCIGETNEXTCABINET next, PFNFCISTATUS status) {
    std::string nextName, nextDisk;
    const CCAB finished = ctx->ccab;
    if (getNext) {
        if (!next) return Fail(ctx, FCIERR_USER_ABORT);
        CCAB asked = ctx->ccab;
        ++asked.iCab;
        if (!next(&asked, ctx->estimate, ctx->pv)) return Fail(ctx, FCIERR_USER_ABORT);
        asked.szCab[sizeof asked.szCab - 1] = '\0';
        asked.szDisk[sizeof asked.szDisk - 1] = '\0';
        asked.szCabPath[sizeof asked.szCabPath - 1] = '\0';
        nextName = Text(asked.szCab, sizeof asked.szCab);
        nextDisk = Text(asked.szDisk, sizeof asked.szDisk);
        if (nextName.empty()) return Fail(ctx, FCIERR_USER_ABORT);
        if (!WriteCabinet(ctx, nextName, nextDisk, status)) return 0;
        ctx->prevName = Text(finished.szCab, sizeof finished.szCab);
        ctx->prevDisk = Text(finished.szDisk, sizeof finished.szDisk);
        ctx->ccab = asked;
    } else if (!WriteCabinet(ctx, "", "", status)) {
        return 0;
    }
    Clear(ctx);
    return 1;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) HFCI FCICreate(ERF *perf, PFNFCIFILEPLACED placed, PFNFCIALLOC, PFNFCIFREE,
                                                     PFNFCIOPEN open, PFNFCIREAD read, PFNFCIWRITE write,
                                                     PFNFCICLOSE close, PFNFCISEEK, PFNFCIDELETE remove,
                                                     PFNFCIGETTEMPFILE, CCAB *pccab, void *pv) {
    if (perf) *perf = ERF{0, 0, 0};
    if (!open || !read || !write || !close || !pccab) {
        if (perf) *perf = ERF{FCIERR_ALLOC_FAIL, 0, 1};
        return nullptr;
    }
    auto *ctx = new (std::nothrow) FciContext{};
    if (ctx) {
        ctx->erf = perf;
        ctx->placed = placed;
        ctx->open = open;
        ctx->read = read;
        ctx->write = write;
        ctx->close = close;
        ctx->remove = remove;
        ctx->pv = pv;
        ctx->ccab = *pccab;
    }
    if (!ctx) {
        if (perf) *perf = ERF{FCIERR_ALLOC_FAIL, 0, 1};
        return nullptr;
    }
    ctx->ccab.szCab[sizeof ctx->ccab.szCab - 1] = '\0';
    ctx->ccab.szDisk[sizeof ctx->ccab.szDisk - 1] = '\0';
    ctx->ccab.szCabPath[sizeof ctx->ccab.szCabPath - 1] = '\0';
    return ctx;
}

__attribute__((visibility("default"))) CAB_BOOL FCIAddFile(HFCI hfci, char *pszSourceFile, char *pszFileName,
                                                          CAB_BOOL fExecute, PFNFCIGETNEXTCABINET next,
                                                          PFNFCISTATUS status, PFNFCIGETOPENINFO openInfo,
                                                          TCOMP typeCompress) {
    auto *ctx = static_cast<FciContext *>(hfci);
    if (!ctx) return 0;
    if (!pszSourceFile || !pszFileName || !openInfo) return Fail(ctx, FCIERR_OPEN_SRC);
    const TCOMP type = typeCompress & tcompMASK_TYPE;
    if (type != tcompTYPE_NONE && type != tcompTYPE_MSZIP) return Fail(ctx, FCIERR_BAD_COMPR_TYPE);
    const std::string name(pszFileName, strnlen(pszFileName, CB_MAX_FILENAME));
    if (name.empty() || name.size() >= CB_MAX_FILENAME) return Fail(ctx, FCIERR_CAB_FORMAT_LIMIT);

    std::uint16_t date = 0, time = 0, attribs = 0;
    int err = 0;
    const CAB_INT_PTR hf = openInfo(pszSourceFile, &date, &time, &attribs, &err, ctx->pv);
    if (hf == -1) return Fail(ctx, FCIERR_OPEN_SRC, err);
    GByteArray *data = g_byte_array_new();
    std::vector<std::uint8_t> buf(kReadBlock);
    bool readOk = true;
    for (;;) {
        const unsigned n = ctx->read(hf, buf.data(), kReadBlock, &err, ctx->pv);
        if (n == static_cast<unsigned>(-1) || (n == 0 && err != 0)) {
            readOk = false;
            break;
        }
        if (n == 0) break;
        if (data->len + std::uint64_t{n} > kMaxFileSize) {
            g_byte_array_unref(data);
            ctx->close(hf, &err, ctx->pv);
            return Fail(ctx, FCIERR_CAB_FORMAT_LIMIT);
        }
        g_byte_array_append(data, buf.data(), n);
    }
    int closeErr = 0;
    ctx->close(hf, &closeErr, ctx->pv);
    if (!readOk) {
        g_byte_array_unref(data);
        return Fail(ctx, FCIERR_READ_SRC, err);
    }
    const unsigned long size = data->len;
    // A file that would pass the cabinet's size goes into the next cabinet.
    if (!ctx->folders.empty() && ctx->estimate + size + kEntryOverhead > ctx->ccab.cb) {
        if (!Flush(ctx, true, next, status)) {
            g_byte_array_unref(data);
            return 0;
        }
    }
    if (ctx->folderClosed || ctx->folders.empty() || ctx->folders.back().comp != typeCompress ||
        // An empty file never starts a folder: a folder of no data cannot be written.
        (size > 0 && !ctx->folders.back().entries.empty() &&
         ctx->folders.back().bytes + size > ctx->ccab.cbFolderThresh)) {
        ctx->folders.push_back(FciFolder{typeCompress, 0, {}});
        ctx->folderClosed = false;
    }
    FciEntry e;
    e.name = name;
    e.data = g_byte_array_free_to_bytes(data);
    e.date = date;
    e.time = time;
    e.attribs = static_cast<std::uint16_t>(attribs & 0x27);
    if (fExecute) e.attribs |= kAttrExec;
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        e.attribs |= kAttrNameIsUtf;
    ctx->folders.back().entries.push_back(e);
    ctx->folders.back().bytes += size;
    ctx->estimate += size + kEntryOverhead;
    if (ctx->placed) ctx->placed(&ctx->ccab, pszFileName, static_cast<long>(size), 0, ctx->pv);
    return 1;
}

__attribute__((visibility("default"))) CAB_BOOL FCIFlushCabinet(HFCI hfci, CAB_BOOL fGetNextCab,
                                                               PFNFCIGETNEXTCABINET next, PFNFCISTATUS status) {
    auto *ctx = static_cast<FciContext *>(hfci);
    if (!ctx) return 0;
    return Flush(ctx, fGetNextCab != 0, next, status);
}

__attribute__((visibility("default"))) CAB_BOOL FCIFlushFolder(HFCI hfci, PFNFCIGETNEXTCABINET, PFNFCISTATUS) {
    auto *ctx = static_cast<FciContext *>(hfci);
    if (!ctx) return 0;
    ctx->folderClosed = true;
    return 1;
}

__attribute__((visibility("default"))) CAB_BOOL FCIDestroy(HFCI hfci) {
    auto *ctx = static_cast<FciContext *>(hfci);
    if (!ctx) return 0;
    Clear(ctx);
    delete ctx;
    return 1;
}

} // extern "C"
