// What the cabinet extractor and writer share: the binding of cabinet.dll
// (cabinet.so here, loaded by name when first needed), the compression-type
// word, the library's error as an exception, the file handler the library's
// callbacks go through, and the lookup of a set's next cabinet whose name
// differs from the file's only in case.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/core/duvGbls.h"
#include "platform/cabinet/Cabinet.h"

inline constexpr const char *kCabinetDll = "cabinet.dll";

struct TFdiApi {
    FnFDICreate Create = nullptr;
    FnFDIIsCabinet IsCabinet = nullptr;
    FnFDICopy Copy = nullptr;
    FnFDIDestroy Destroy = nullptr;
    bool Loaded() const { return Create && IsCabinet && Copy && Destroy; }
};

struct TFciApi {
    FnFCICreate Create = nullptr;
    FnFCIAddFile AddFile = nullptr;
    FnFCIFlushCabinet FlushCabinet = nullptr;
    FnFCIFlushFolder FlushFolder = nullptr;
    FnFCIDestroy Destroy = nullptr;
    bool Loaded() const { return Create && AddFile && FlushCabinet && FlushFolder && Destroy; }
};

// Looked up once, on first use; unloaded entries stay null.
const TFdiApi &FdiApi();
const TFciApi &FciApi();
// Why the library or a function of it is missing ("cabinet.so: cannot open ...").
std::string CabinetMissingReason();

// The compression-type word (TCOMP).
enum TCompressionType : std::uint8_t { ctStore, ctMsZip, ctLzx };
int CompressionTypeFromTCOMP(TCOMP t);
int CompressionLevelFromTCOMP(TCOMP t);
int CompressionMemoryFromTCOMP(TCOMP t);
int LZXCompressionWindowFromTCOMP(TCOMP t);
TCOMP TCOMPfromTypeLevelMemory(int type, int level, int memory);
TCOMP TCOMPfromLZXWindow(int window);

// A failed library call: the library's operation and type numbers.
class ECabinetError : public std::runtime_error {
public:
    ECabinetError(int oper, int type);
    int Oper() const { return oper_; }
    int Type() const { return type_; }

private:
    int oper_, type_;
};
[[noreturn]] void RaiseCabinetError(int oper, int type);

// The file handler behind the library's callbacks: engine file calls on
// inside paths, and only handles it opened itself are used.
namespace cabfiles {
CAB_INT_PTR Open(const char *name, int oflag, int &err);
unsigned Read(CAB_INT_PTR hf, void *buf, unsigned cb, int &err);
unsigned Write(CAB_INT_PTR hf, const void *buf, unsigned cb, int &err);
int Close(CAB_INT_PTR hf, int &err);
long Seek(CAB_INT_PTR hf, long dist, int origin, int &err);
int Delete(const char *name, int &err);
void *Alloc(unsigned long cb);
void Free(void *p);
// The same with the FDI callbacks' signatures (errors as -1).
CAB_INT_PTR FdiOpen(char *name, int oflag, int pmode);
unsigned FdiRead(CAB_INT_PTR hf, void *pv, unsigned cb);
int FdiClose(CAB_INT_PTR hf);
long FdiSeek(CAB_INT_PTR hf, long dist, int origin);
} // namespace cabfiles

// path when it exists; otherwise the one file of its folder whose name
// differs only in case (cabinets name their successors as their maker
// spelled them); otherwise path.
std::string FindCabinetFile(const std::string &path);
// Copies text into a fixed field of n bytes, always ending it; false when it
// did not fit (the field then holds nothing).
bool CopyToField(char *field, std::size_t n, const std::string &text);
