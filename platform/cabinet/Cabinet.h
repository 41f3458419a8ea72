// The cabinet library's interface as the engine calls it: the FDI functions
// (reading cabinets) and the FCI functions (writing them), their records,
// callbacks and error numbers. These declarations are our own, written from
// what the engine expects of the library; cabinet.so implements them and the
// engine binds them by name at run time.
//
// Name and path fields are sized for full paths here (CB_MAX_CAB_PATH), and
// the library copies into them only with bounded copies that always end the
// text.
#pragma once

#include <cstdint>

extern "C" {

using CAB_BOOL = int;
using CAB_INT_PTR = std::intptr_t;

// File open flags and permission bits the callbacks receive.
inline constexpr int _O_RDONLY = 0x0000;
inline constexpr int _O_WRONLY = 0x0001;
inline constexpr int _O_RDWR = 0x0002;
inline constexpr int _O_APPEND = 0x0008;
inline constexpr int _O_CREAT = 0x0100;
inline constexpr int _O_TRUNC = 0x0200;
inline constexpr int _O_EXCL = 0x0400;
inline constexpr int _O_BINARY = 0x8000;
inline constexpr int _S_IREAD = 0x0100;
inline constexpr int _S_IWRITE = 0x0080;

inline constexpr int CB_MAX_DISK_NAME = 256;
inline constexpr int CB_MAX_CABINET_NAME = 256;
inline constexpr int CB_MAX_CAB_PATH = 4096;
inline constexpr int CB_MAX_FILENAME = 256;

// The error record every call fills on failure.
struct ERF {
    int erfOper;     // FDIERROR_* or FCIERR_*
    int erfType;     // a system error code, when there is one
    CAB_BOOL fError;
};

// Compression-type word: bits 0-3 type, 4-7 Quantum level, 8-12 Quantum
// memory or LZX window.
using TCOMP = std::uint16_t;
inline constexpr TCOMP tcompTYPE_NONE = 0;
inline constexpr TCOMP tcompTYPE_MSZIP = 1;
inline constexpr TCOMP tcompTYPE_QUANTUM = 2;
inline constexpr TCOMP tcompTYPE_LZX = 3;
inline constexpr TCOMP tcompMASK_TYPE = 0x000F;

// ---------------------------------------------------------------------------
// FDI

enum FDIERROR : int {
    FDIERROR_NONE,
    FDIERROR_CABINET_NOT_FOUND,
    FDIERROR_NOT_A_CABINET,
    FDIERROR_UNKNOWN_CABINET_VERSION,
    FDIERROR_CORRUPT_CABINET,
    FDIERROR_ALLOC_FAIL,
    FDIERROR_BAD_COMPR_TYPE,
    FDIERROR_MDI_FAIL,
    FDIERROR_TARGET_FILE,
    FDIERROR_RESERVE_MISMATCH,
    FDIERROR_WRONG_CABINET,
    FDIERROR_USER_ABORT,
    FDIERROR_EOF,
};

using HFDI = void *;

struct FDICABINETINFO {
    long cbCabinet;
    std::uint16_t cFolders;
    std::uint16_t cFiles;
    std::uint16_t setID;
    std::uint16_t iCabinet;
    CAB_BOOL fReserve;
    CAB_BOOL hasprev;
    CAB_BOOL hasnext;
};

enum FDINOTIFICATIONTYPE : int {
    fdintCABINET_INFO,    // psz1 next cabinet, psz2 next disk, psz3 cabinet path
    fdintPARTIAL_FILE,    // psz1 file, psz2 cabinet where it starts, psz3 its disk
    fdintCOPY_FILE,       // psz1 file, cb size: answer a handle, 0 skip, -1 abort
    fdintCLOSE_FILE_INFO, // psz1 file, hf the handle answered: close it, answer TRUE
    fdintNEXT_CABINET,    // psz1 next cabinet (CB_MAX_CABINET_NAME), psz2 disk, psz3 path
                          // (CB_MAX_CAB_PATH): both may be changed to name another file
    fdintENUMERATE,
};

struct FDINOTIFICATION {
    long cb;
    char *psz1;
    char *psz2;
    char *psz3;          // for fdintNEXT_CABINET a buffer of CB_MAX_CAB_PATH bytes
    void *pv;            // the caller's value given to FDICopy
    CAB_INT_PTR hf;
    std::uint16_t date;
    std::uint16_t time;
    std::uint16_t attribs;
    std::uint16_t setID;
    std::uint16_t iCabinet;
    std::uint16_t iFolder;
    FDIERROR fdie;
};

using PFNALLOC = void *(*)(unsigned long cb);
using PFNFREE = void (*)(void *pv);
using PFNOPEN = CAB_INT_PTR (*)(char *pszFile, int oflag, int pmode);
using PFNREAD = unsigned (*)(CAB_INT_PTR hf, void *pv, unsigned cb);
using PFNWRITE = unsigned (*)(CAB_INT_PTR hf, void *pv, unsigned cb);
using PFNCLOSE = int (*)(CAB_INT_PTR hf);
using PFNSEEK = long (*)(CAB_INT_PTR hf, long dist, int seektype);
using PFNFDINOTIFY = CAB_INT_PTR (*)(FDINOTIFICATIONTYPE type, FDINOTIFICATION *pfdin);
using PFNFDIDECRYPT = int (*)(void *pfdid);

using FnFDICreate = HFDI (*)(PFNALLOC, PFNFREE, PFNOPEN, PFNREAD, PFNWRITE, PFNCLOSE, PFNSEEK,
                             int cpuType, ERF *perf);
using FnFDIIsCabinet = CAB_BOOL (*)(HFDI, CAB_INT_PTR hf, FDICABINETINFO *pfdici);
using FnFDICopy = CAB_BOOL (*)(HFDI, char *pszCabinet, char *pszCabPath, int flags,
                               PFNFDINOTIFY, PFNFDIDECRYPT, void *pvUser);
using FnFDIDestroy = CAB_BOOL (*)(HFDI);

// ---------------------------------------------------------------------------
// FCI

enum FCIERROR : int {
    FCIERR_NONE,
    FCIERR_OPEN_SRC,
    FCIERR_READ_SRC,
    FCIERR_ALLOC_FAIL,
    FCIERR_TEMP_FILE,
    FCIERR_BAD_COMPR_TYPE,
    FCIERR_CAB_FILE,
    FCIERR_USER_ABORT,
    FCIERR_MCI_FAIL,
    FCIERR_CAB_FORMAT_LIMIT,
};

// The parameters of the cabinet being written.
struct CCAB {
    unsigned long cb;              // largest cabinet, bytes
    unsigned long cbFolderThresh;  // start a new folder after this many bytes
    unsigned cbReserveCFHeader;
    unsigned cbReserveCFFolder;
    unsigned cbReserveCFData;
    int iCab;
    int iDisk;
    int fFailOnIncompressible;
    std::uint16_t setID;
    char szDisk[CB_MAX_DISK_NAME];
    char szCab[CB_MAX_CABINET_NAME];
    char szCabPath[CB_MAX_CAB_PATH];   // folder of the cabinet, with its separator
};

using HFCI = void *;

using PFNFCIFILEPLACED = int (*)(CCAB *pccab, char *pszFile, long cbFile, CAB_BOOL fContinuation,
                                 void *pv);
using PFNFCIALLOC = void *(*)(unsigned long cb);
using PFNFCIFREE = void (*)(void *memory);
using PFNFCIOPEN = CAB_INT_PTR (*)(char *pszFile, int oflag, int pmode, int *err, void *pv);
using PFNFCIREAD = unsigned (*)(CAB_INT_PTR hf, void *memory, unsigned cb, int *err, void *pv);
using PFNFCIWRITE = unsigned (*)(CAB_INT_PTR hf, void *memory, unsigned cb, int *err, void *pv);
using PFNFCICLOSE = int (*)(CAB_INT_PTR hf, int *err, void *pv);
using PFNFCISEEK = long (*)(CAB_INT_PTR hf, long dist, int seektype, int *err, void *pv);
using PFNFCIDELETE = int (*)(char *pszFile, int *err, void *pv);
using PFNFCIGETTEMPFILE = CAB_BOOL (*)(char *pszTempName, int cbTempName, void *pv);
// The next cabinet of a set: the callee fills in szCab (and szCabPath);
// FALSE stops the writing.
using PFNFCIGETNEXTCABINET = CAB_BOOL (*)(CCAB *pccab, unsigned long cbPrevCab, void *pv);
using PFNFCISTATUS = long (*)(unsigned typeStatus, unsigned long cb1, unsigned long cb2, void *pv);
using PFNFCIGETOPENINFO = CAB_INT_PTR (*)(char *pszName, std::uint16_t *pdate, std::uint16_t *ptime,
                                          std::uint16_t *pattribs, int *err, void *pv);

using FnFCICreate = HFCI (*)(ERF *perf, PFNFCIFILEPLACED, PFNFCIALLOC, PFNFCIFREE, PFNFCIOPEN,
                             PFNFCIREAD, PFNFCIWRITE, PFNFCICLOSE, PFNFCISEEK, PFNFCIDELETE,
                             PFNFCIGETTEMPFILE, CCAB *pccab, void *pv);
using FnFCIAddFile = CAB_BOOL (*)(HFCI, char *pszSourceFile, char *pszFileName, CAB_BOOL fExecute,
                                  PFNFCIGETNEXTCABINET, PFNFCISTATUS, PFNFCIGETOPENINFO,
                                  TCOMP typeCompress);
using FnFCIFlushCabinet = CAB_BOOL (*)(HFCI, CAB_BOOL fGetNextCab, PFNFCIGETNEXTCABINET,
                                       PFNFCISTATUS);
using FnFCIFlushFolder = CAB_BOOL (*)(HFCI, PFNFCIGETNEXTCABINET, PFNFCISTATUS);
using FnFCIDestroy = CAB_BOOL (*)(HFCI);

} // extern "C"
