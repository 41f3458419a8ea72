// TMakeCab, the writer of cabinets through cabinet.so's FCI functions:
// stored and MSZIP folders (LZX and Quantum are refused before anything is
// written: no library here writes them), folder and cabinet size limits,
// and sets whose next cabinets the application names (OnGetNextCabinet).
//
// Updating keeps what the cabinet holds: its entries are read through the
// format's header reader into the update list, their data decoded into a
// scratch folder through the FDI functions, and the cabinet is written anew
// into a temporary file from the kept and the new entries, then moved over
// the old one only when complete. A cabinet of a set, or one inside another
// file, is not updated (its other parts would be lost).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"
#include "engine/formats/cab/duvCabGbls.h"

using TGetNextCabinetEvent =
    std::function<void(TObject *Sender, CCAB &CabParameters, std::string &NewCabFileName,
                       std::uint32_t PreviousCabEstimatedSize, bool &AbortCreation)>;

enum TAddFileOption : std::uint8_t { afoNone = 0, afoExecuteOnExtract = 1 };

class TMakeCab : public TCompBase {
public:
    TMakeCab();
    ~TMakeCab() override;

    std::int32_t LzxLevel() const { return lzxLevel_; }
    void SetLzxLevel(std::int32_t v);          // kept within 15..21
    TCompressionType QuantumType = ctMsZip;
    std::int32_t QuantumLevel() const { return quantumLevel_; }
    void SetQuantumLevel(std::int32_t v);      // kept within 1..7
    std::int32_t QuantumMemory() const { return quantumMemory_; }
    void SetQuantumMemory(std::int32_t v);     // kept within 10..21
    bool FailOnIncompressible = true;
    std::uint32_t MaxCabinetSize = 0x7FFFFFFF; // a larger cabinet goes on in the next of a set
    std::uint32_t FolderThreshold = 900000;    // a new folder after this many bytes
    TGetNextCabinetEvent OnGetNextCabinet;

    void SetArcType(TArcType) override { TCompBase::SetArcType(atCab); }
    void CompressIT() override;

    // The compression word of CompressMethod and the method text shown for it:
    // the text names what the word really writes.
    TCOMP MethodWord(std::string &methodText) const;

    // FCI callbacks (public: the library's plain functions reach them).
    CAB_INT_PTR DoGetOpenInfo(const char *name, std::uint16_t &date, std::uint16_t &time,
                              std::uint16_t &attribs, int &err);
    bool DoGetNextCabinet(CCAB &ccab, unsigned long previousSize);
    CAB_INT_PTR DoOpen(const char *name, int oflag, int &err);
    unsigned DoRead(CAB_INT_PTR hf, void *buf, unsigned cb, int &err);

protected:
    std::string StandardExt() const override { return ".cab"; }
    TCompressMethodState AllowedMethods() const override {
        return static_cast<TCompressMethodState>((1u << cmStore) | (1u << cmMsZip) | (1u << cmLzx) | (1u << cmQuantum));
    }
    bool PackFile(THandle &temp, int index, TCompBaseFileInfo &info) override;
    void ArcToList(THandle &archive) override;

private:
    struct TKept {
        std::string Data;                  // the decoded copy in the scratch folder
        std::uint16_t Date = 0, Time = 0, Attribs = 0;
    };
    bool AddFile(const std::string &source, const std::string &nameInCab, std::uint8_t options);
    bool AddKept(int index);
    bool KeepExistingData();
    void WriteCabinet();
    void RemoveScratch();
    bool CheckLibrary(const char *what);

    std::int32_t lzxLevel_ = 21, quantumLevel_ = 7, quantumMemory_ = 21;
    HFCI context_ = nullptr;
    ERF erf_{};
    CCAB ccab_{};
    std::string scratch_;                   // folder of the kept entries' data
    std::map<const TCompBaseHeaderItem *, TKept> kept_;
    std::map<std::string, const TKept *> keptBySource_;
    std::uint64_t sourceLeft_ = 0, sourceSize_ = 0;
    CAB_INT_PTR sourceHandle_ = -1;
    std::int32_t cabinetNumber_ = 1;
};
