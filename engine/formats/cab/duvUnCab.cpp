// TUnCab: the passes over a cabinet or set through cabinet.so's FDI
// functions, and the notifications that turn into the framework's steps.
//
// The library calls back through plain functions: the file callbacks go to
// the shared file handler, the write callback and the notifications to the
// component running the copy (one cabinet operation runs at a time). No
// exception crosses the library: a failure inside a callback becomes the
// library's abort, and the component reports it.
#include "engine/formats/cab/duvUnCab.h"

#include <algorithm>
#include <new>

#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/formats/cab/duvCabHeader.h"

namespace {

constexpr std::uint32_t kDosArchive = 0x20;

TUnCab *g_current = nullptr;   // the component whose copy is running

// FDI hands its write callback a file handle but no user pointer, so the running component is
// found through g_current, while the notifications carry it in pv. With no component set the 0
// differs from cb, which the library takes as a failed write.
unsigned FdiWrite(CAB_INT_PTR, void *pv, unsigned cb) {
    return g_current ? g_current->WriteDecoded(pv, cb) : 0;
}

// Types without a case, such as fdintPARTIAL_FILE for a file begun in an earlier cabinet, answer 0
// and the copy goes on. That file was already written by the pass over the cabinet where it
// starts, which followed it through DoNextCabinet.
CAB_INT_PTR FdiNotify(FDINOTIFICATIONTYPE type, FDINOTIFICATION *n) {
    auto *self = static_cast<TUnCab *>(n->pv);
    try {
        switch (type) {
        case fdintCABINET_INFO: return self->DoCabinetInfo(*n);
        case fdintCOPY_FILE: return self->DoExtractFile(*n);
        case fdintCLOSE_FILE_INFO: return self->DoCloseOutFile(*n);
        case fdintNEXT_CABINET: return self->DoNextCabinet(*n);
        default: return 0;
        }
    } catch (...) {
        return -1;   // reported where it was raised
    }
}

// The date takes the high 16 bits, so a plain comparison of two packed values orders them by time;
// the maximum in DoSizeCollection relies on this. Date 5A21 hex and time 6000 hex give 5A216000
// hex.
std::uint32_t DosDateTime(const FDINOTIFICATION &n) { return std::uint32_t{n.date} << 16 | n.time; }

std::string Inside(const FDINOTIFICATION &n, bool translate) {
    return CabNameToInside(n.psz1 ? n.psz1 : "", n.attribs, translate);
}

} // namespace

TUnCab::TUnCab() { StoreArcType(atCab); }

TUnCab::~TUnCab() { DestroyContext(); }

// The context is created on first need and kept for later passes. The library keeps the address of
// erf_ and reports failures there, so erf_ must live as long as the context does.
bool TUnCab::ContextNeeded() {
    if (!context_ && FdiApi().Loaded())
        context_ = FdiApi().Create(cabfiles::Alloc, cabfiles::Free, cabfiles::FdiOpen, cabfiles::FdiRead,
                                   FdiWrite, cabfiles::FdiClose, cabfiles::FdiSeek,
                                   static_cast<int>(CpuType) - 1, &erf_);
    return context_ != nullptr;
}

void TUnCab::DestroyContext() {
    if (context_) FdiApi().Destroy(context_);
    context_ = nullptr;
}

bool TUnCab::IsCabinet(const std::string &name, FDICABINETINFO &info) {
    if (!ContextNeeded()) return false;
    int err = 0;
    const CAB_INT_PTR h = cabfiles::Open(name.c_str(), _O_RDONLY | _O_BINARY, err);
    if (h == -1) RaiseError(name, "", "", E_FOPEN);
    // Should RaiseError return instead of throwing, this keeps the handle -1 away from the library
    // and from Close.
    if (h == -1) return false;
    const bool yes = FdiApi().IsCabinet(context_, h, &info) != 0;
    if (cabfiles::Close(h, err) != 0) RaiseError(name, "", "", E_CLOSEERROR);
    return yes;
}

bool TUnCab::Answered(const std::string &cabinet) const {
    return std::find(answered_.begin(), answered_.end(), LowerCase(cabinet)) != answered_.end();
}

// Each cabinet gets a size pass, then a copy pass, before the next one is looked for. The
// callbacks find their output and component through out_ and g_current, so both are set before the
// first library call and cleared on the way out, after exceptions too.
void TUnCab::ExtractIT(THandle &, THandle &out) {
    out_ = &out;
    g_current = this;
    answered_.clear();
    try {
        if (!FdiApi().Loaded()) {
            RaiseErrorStr(ArchiveFile(), CabinetMissingReason(), "", E_CABINETDLL);
        } else if (!ContextNeeded()) {
            RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
        } else {
            Crc32Val = 0;
            std::string cabinet = ArchiveFile();
            FDICABINETINFO ci{};
            std::vector<std::string> visited{LowerCase(cabinet)};
            if (!IsCabinet(cabinet, ci)) {
                RaiseErrorStr(cabinet, "", "", E_BADFILEHEADER);
            } else if (BuildRecoveryHeadArray(cabinet)) {
                for (;;) {
                    // info_ was filled by DoCabinetInfo during this very pass, so its next name is
                    // read only after Copy returns. The next cabinet needs its own pass even when
                    // a file already ran into it, because other files may start there.
                    if (!Copy(cabinet, false) || GetCancel() || info_.NextCabinet.empty()) break;
                    std::string next = FindCabinetFile(ExtractFilePath(cabinet) + CabSetFileName(info_.NextCabinet));
                    if (std::find(visited.begin(), visited.end(), LowerCase(next)) != visited.end()) {
                        // The set names a cabinet already read: it would never end.
                        RaiseErrorStr(next, "", "", E_BADFILEHEADER);
                        break;
                    }
                    // A cabinet that DoNextCabinet obtained during the copy is not asked for a
                    // second time.
                    if (!Answered(next)) {
                        const std::string id = info_.NextDisk.empty() ? CabSetFileName(info_.NextCabinet) : info_.NextDisk;
                        if (!GetNextVolume(next, id)) break;
                    }
                    visited.push_back(LowerCase(next));
                    VolumeName = next;
                    ArchiveTotal = 0;
                    BytesToProcess = 0;
                    if (!BuildRecoveryHeadArray(next)) break;
                    cabinet = next;
                }
            }
        }
    } catch (const E_RAISE &) {
        // reported where it was raised
    } catch (const std::bad_alloc &) {
        RaiseErrorStr(ArchiveFile(), "", "", E_MEMERR);
    }
    // Copy clears entryOpen_ when the library fails, so an entry still open here was left by an
    // exception that bypassed that step.
    if (entryOpen_) AbandonOutput(out);
    entryOpen_ = false;
    out_ = nullptr;
    g_current = nullptr;
}

bool TUnCab::BuildRecoveryHeadArray(const std::string &cabinet) {
    ArchiveTotal = 0;
    if (!Copy(cabinet, true)) return false;
    BytesToProcess = ArchiveTotal;
    return true;
}

// The state of the previous pass is cleared first, so that info_, refused_ and erf_ speak of this
// cabinet alone. The library takes name and folder as separate writable strings, hence the local
// copies.
bool TUnCab::Copy(const std::string &cabinet, bool sizePass) {
    sizePass_ = sizePass;
    infoTaken_ = false;
    refused_ = false;
    info_ = TCabinetInfo{};
    erf_ = ERF{};
    std::string name = ExtractFileName(cabinet), path = ExtractFilePath(cabinet);
    const bool ok = FdiApi().Copy(context_, name.data(), path.data(), 0, FdiNotify, nullptr, this) != 0;
    sizePass_ = false;
    if (ok) return true;
    if (entryOpen_) {
        // The entry the library was writing is incomplete: it goes, and fails.
        AbandonOutput(*out_);
        entryOpen_ = false;
        // Flipping the lowest bit gives a checksum that cannot equal Crc32Val, which marks the
        // entry as failed; a cancelled entry gets no such end step.
        if (!GetCancel()) DoOnEnd(32, Crc32Val ^ 1u);
    }
    // A cancel or a next cabinet the user did not supply also makes the library fail, but these
    // are choices and not damage, so no error is raised for them.
    if (GetCancel() || refused_) return false;
    const int code = erf_.erfOper == FDIERROR_CABINET_NOT_FOUND ? E_FOPEN : E_BADFILEHEADER;
    RaiseErrorStr(cabinet, ECabinetError(erf_.erfOper, erf_.erfType).what(), "", code);
    return false;
}

// ---------------------------------------------------------------------------
// Notifications

CAB_INT_PTR TUnCab::DoCabinetInfo(const FDINOTIFICATION &n) {
    // The library sends this notification again when a file leads it into the next cabinet. Taking
    // only the first keeps info_ on the cabinet given to Copy; otherwise the loop in ExtractIT
    // would follow the later cabinet's link and skip one.
    if (infoTaken_) return 0;
    infoTaken_ = true;
    info_.NextCabinet = n.psz1 ? n.psz1 : "";
    info_.NextDisk = n.psz2 ? n.psz2 : "";
    info_.CabinetPath = n.psz3 ? n.psz3 : "";
    info_.SetId = n.setID;
    info_.CabinetNumber = n.iCabinet;
    return 0;
}

CAB_INT_PTR TUnCab::DoSizeCollection(const FDINOTIFICATION &n) {
    // The same wildcard test as in DoExtractFile, so the total covers the entries the copy pass
    // will select.
    if (!GetCancel() && CheckWildcard(Inside(n, TranslateOemChar))) {
        ArchiveTotal += static_cast<std::uint32_t>(n.cb);
        MaxFileDate = std::max(MaxFileDate, DosDateTime(n));
    }
    return 0;   // the size pass copies nothing
}

// The answer steers the library: 0 skips the file, any other value except -1 is taken as the
// handle to write to.
CAB_INT_PTR TUnCab::DoExtractFile(const FDINOTIFICATION &n) {
    if (sizePass_) return DoSizeCollection(n);
    const std::string name = Inside(n, TranslateOemChar);
    if (GetCancel() || !CheckWildcard(name)) return 0;
    StoredName = name;
    IsEncrypted = false;
    InflateRec = TInflateRec{};
    // The notification gives only the uncompressed size, since files share compressed folders, so
    // it stands for both sizes.
    InflateRec.PackedSize = InflateRec.UnpackedSize = static_cast<std::uint32_t>(n.cb);
    EntryDosDate = DosDateTime(n);
    entryDone_ = 0;
    SetFilename(name);
    if (!DoOnBegin(false) || (WriteToFile() && FileName().empty())) {
        AdjustProgress(InflateRec);   // declined, or an unsafe name reported by SetFilename
        return 0;
    }
    Crc32Val = CRC_MASK;
    if (!Open_OutFile(*out_, OutStream, StoredName, FileName())) {
        RaiseErrorStr(FileName().empty() ? StoredName : FileName(), "", "", E_FOPEN);
        AdjustProgress(InflateRec);
        return 0;
    }
    entryOpen_ = true;
    // An output that is not a file has no handle to give, but 0 would mean skip, so 1 is returned.
    // The number is not used for writing: FdiWrite ignores it and WriteDecoded writes to *out_.
    return WriteAccess == faFile && *out_ > 0 ? *out_ : 1;
}

// The library compares the result with cb and aborts on a difference, so a short write, a cancel
// or an exception ends the copy and Copy then discards the open entry.
unsigned TUnCab::WriteDecoded(void *buf, unsigned cb) {
    if (sizePass_) return cb;
    if (GetCancel() || !entryOpen_) return 0;   // the library stops the copy
    std::uint32_t put = 0;
    try {
        put = WriteBlock(*out_, OutStream, true, cb, 32, false, buf);
    } catch (...) {
        return 0;   // reported by the write procedure
    }
    entryDone_ += put;
    // The count is unsigned, so the subtraction stops at zero: with 100 left and 300 written it
    // becomes 0 instead of wrapping.
    BytesToProcess -= std::min<std::uint64_t>(BytesToProcess, put);
    doBranchProgress(entryDone_, InflateRec.UnpackedSize, ArchiveTotal);
    return put;
}

CAB_INT_PTR TUnCab::DoCloseOutFile(const FDINOTIFICATION &n) {
    if (!entryOpen_) return 1;
    // Cleared before the closing steps, so that an exception from them does not make ExtractIT
    // abandon an output that is already being closed.
    entryOpen_ = false;
    // The mask keeps read-only, hidden, system and archive, and drops the cabinet's own flags for
    // execution and UTF-8 names. Attributes of 80 hex leave 0 and become 20 hex, a plain archive
    // file.
    std::uint32_t attr = n.attribs & 0x27u;
    if (attr == 0) attr = kDosArchive;
    CloseAndSetDate(*out_, OutStream, attr, EntryDosDate, FileName());
    DoOnEnd(32, Crc32Val);   // the library checked the data: the entry passes
    return GetCancel() ? 0 : 1;
}

// Called in the middle of a file whose data goes on in the next cabinet. The answer travels back
// through the notification's own path and name fields, which is why n is not const here.
CAB_INT_PTR TUnCab::DoNextCabinet(FDINOTIFICATION &n) {
    const std::string stored = CabSetFileName(n.psz1 ? n.psz1 : "");
    std::string next = FindCabinetFile(std::string(n.psz3 ? n.psz3 : "") + stored);
    const std::string id = n.psz2 && *n.psz2 ? std::string(n.psz2) : stored;
    if (stored.empty() || !GetNextVolume(next, id)) {
        // Tells Copy that the failure following this -1 was a refusal, so that it is not reported
        // as a damaged cabinet.
        refused_ = true;
        return -1;
    }
    answered_.push_back(LowerCase(next));
    // The set may go on in another folder, under the name the user chose.
    if (!CopyToField(n.psz3, CB_MAX_CAB_PATH, ExtractFilePath(next)) ||
        !CopyToField(n.psz1, CB_MAX_CABINET_NAME, ExtractFileName(next))) {
        RaiseErrorStr(next, "", "", E_INVALIDNAME);
        return -1;
    }
    return 0;
}
