// TUnCab, the extractor of cabinets: the data is decoded by cabinet.so (its
// FDI functions) and arrives through the library's write callback in the
// extraction framework's output path. A size pass (FDICopy answering skip to
// every file) gathers the totals for progress; the copy pass answers each
// selected file with its output; a set goes on cabinet by cabinet, and a file
// that runs into the next cabinet asks for it on the way (OnNextVolume).
//
// What the library rejects is reported, never passed over: a file that is not
// a cabinet, a damaged block or header (25110, with the library's error), and
// a set whose next cabinet is one already read (which would loop). The entry
// being written when the library fails is removed and reported as failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"
#include "engine/formats/cab/duvCabGbls.h"

class TUnCab : public TUnBase {
public:
    TUnCab();
    ~TUnCab() override;

    void ExtractIT(THandle &archive, THandle &out) override;
    // Whether the library takes the file for a cabinet (found at its start
    // or inside it); raises 25235 when it cannot be opened.
    bool IsCabinet(const std::string &name, FDICABINETINFO &info);
    bool ContextNeeded();
    void DestroyContext();
    // The size pass over one cabinet; false when the library failed (reported).
    bool BuildRecoveryHeadArray(const std::string &cabinet);

    // The library's notifications.
    CAB_INT_PTR DoCabinetInfo(const FDINOTIFICATION &n);
    CAB_INT_PTR DoSizeCollection(const FDINOTIFICATION &n);
    CAB_INT_PTR DoExtractFile(const FDINOTIFICATION &n);
    CAB_INT_PTR DoCloseOutFile(const FDINOTIFICATION &n);
    CAB_INT_PTR DoNextCabinet(FDINOTIFICATION &n);
    // The library's write callback: the decoded bytes of the current entry.
    unsigned WriteDecoded(void *buf, unsigned cb);

    // What the last pass learnt from its first fdintCABINET_INFO.
    struct TCabinetInfo {
        std::string NextCabinet, NextDisk, CabinetPath;
        std::uint16_t SetId = 0, CabinetNumber = 0;
    };
    const TCabinetInfo &CabinetInfo() const { return info_; }

private:
    // One FDICopy of the cabinet; false when the library failed (reported,
    // and the entry it was writing removed and failed).
    bool Copy(const std::string &cabinet, bool sizePass);
    bool Answered(const std::string &cabinet) const;

    HFDI context_ = nullptr;
    ERF erf_{};
    bool sizePass_ = false;
    bool infoTaken_ = false;
    TCabinetInfo info_;
    THandle *out_ = nullptr;
    bool entryOpen_ = false;
    bool refused_ = false;          // a next cabinet the user did not give
    std::uint64_t entryDone_ = 0;
    std::vector<std::string> answered_;   // cabinets given during a copy pass
};
