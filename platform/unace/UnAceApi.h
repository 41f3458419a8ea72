/* The functions unace.so exports and the records they exchange, declared by
 * this system from what its engine needs: names of any length, 64-bit sizes,
 * and the two callbacks (volume change, decoded data) given in the open
 * record. Paths are the system's own (outside) paths. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ACE_OPEN_LIST = 0,
    ACE_OPEN_EXTRACT = 1,
};

/* ACEProcessFile modes. */
enum {
    ACE_SKIP = 0,
    ACE_TEST = 1,
    ACE_EXTRACT = 2,
};

/* Results. */
enum {
    ACE_OK = 0,
    ACE_ERR_MEMORY = 1,
    ACE_ERR_FILES = 3,        /* archive not found */
    ACE_ERR_DISKFULL = 4,
    ACE_ERR_OPEN = 5,
    ACE_ERR_READ = 6,         /* read error or archive cut short */
    ACE_ERR_WRITE = 7,
    ACE_ERR_CRC = 9,          /* CRC mismatch or damaged compressed data */
    ACE_END_ARCHIVE = 10,     /* ACEReadHeader: no more entries */
    ACE_ERR_ARCHIVE = 128,    /* not an ACE archive */
    ACE_ERR_PASSWORD = 131,
    ACE_ERR_METHOD = 132,     /* a method or format version this library does not know */
    ACE_ERR_ENCRYPTION = 133, /* encrypted entry: decryption is not supported */
    ACE_ERR_HEADER = 134,     /* a damaged header */
    ACE_ERR_VOLUME = 135,     /* a volume missing, refused or not the next of the set */
    ACE_ERR_NO_ENTRY = 136,   /* ACEProcessFile without a header read */
    ACE_ERR_CANCEL = 255,
};

/* Volume callback modes. */
enum {
    ACE_VOL_ASK = 0,    /* the next volume is needed: `chosen` holds the offered name */
    ACE_VOL_NOTIFY = 1, /* the volume `chosen` has just been opened */
};

/* Answers non-zero to go on; may replace the name in `chosen` (NUL-terminated,
 * at most chosenSize bytes with the NUL). */
typedef int (*TAceChangeVolProc)(char *chosen, size_t chosenSize, int mode, void *user);
/* Each block of decoded data of a tested or extracted entry; 0 stops. */
typedef int (*TAceProcessDataProc)(unsigned char *data, size_t size, void *user);

typedef struct {
    const char *ArcName;
    unsigned OpenMode;
    int OpenResult;                /* out */
    char *CmtBuf;                  /* the archive comment, decoded; may be null */
    unsigned CmtBufSize;
    unsigned CmtSize;              /* out: bytes of the comment (may exceed CmtBufSize) */
    unsigned ArcFlags;             /* out: the main header's flags */
    TAceChangeVolProc ChangeVolProc;
    TAceProcessDataProc ProcessDataProc;
    void *UserData;
} TAceOpenArchiveData;

typedef struct {
    const char *FileName;          /* out: the stored name, valid until the next call */
    size_t FileNameLen;
    unsigned Flags;                /* bit 14: encrypted, 12/13: continued from / in a volume */
    uint64_t PackSize;             /* in this volume */
    uint64_t UnpSize;
    uint32_t FileTime;             /* DOS date-time */
    uint32_t FileAttr;
    uint32_t FileCRC;              /* the CRC register without its final complement */
    unsigned Method;               /* 0 stored, 1 LZ77, 2 blocked */
    unsigned Quality;
    unsigned HostOS;
    unsigned VolumeNum;
} TAceHeaderData;

void *ACEOpenArchive(TAceOpenArchiveData *data);
int ACEReadHeader(void *handle, TAceHeaderData *header);
/* destName: the file ACE_EXTRACT creates (replacing one of that name). */
int ACEProcessFile(void *handle, int mode, const char *destName);
int ACECloseArchive(void *handle);
void ACESetPassword(void *handle, const char *password);

typedef void *(*TACEOpenArchive)(TAceOpenArchiveData *);
typedef int (*TACEReadHeader)(void *, TAceHeaderData *);
typedef int (*TACEProcessFile)(void *, int, const char *);
typedef int (*TACECloseArchive)(void *);
typedef void (*TACESetPassword)(void *, const char *);

#ifdef __cplusplus
}
#endif
