// TRegisterVovOR, the root of every archive component: it owns the archive
// file name and, whenever the name is set, opens the file, decides its archive
// type from its bytes and records where the archive begins inside the file
// (after a self-extractor stub, say), where a ZIP central directory is and
// which ZIP structures are usable. Every component reads these results before
// it walks the archive.
//
// Detection treats the file as hostile: every read is bounded (at most a few
// blocks of 32 KB whatever the headers claim) and every offset taken from the
// file is checked before use, so empty, tiny, truncated or random files end
// as a type, never as a crash. The unit spreads over three files:
// duvRegister.cpp (state, errors, volume sets), duvRegister_Detect.cpp (type
// detection and signature searches) and duvRegister_Zip.cpp (the ZIP end
// record and central directory).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/core/duvDiskMan.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvGbls.h"
#include "engine/core/duvTypes.h"

// Header status bits: which ZIP structures detection found.
enum : std::uint8_t {
    HS_END_FOUND = 1,       // end record found on this disk
    HS_CENTRAL_FOUND = 8,   // central record at the place the end record names
    HS_LOCAL_FOUND = 16,    // a local header; exactly 16: only local headers are used
};

class TRegisterVovOR : public TErrorReporter {
public:
    TRegisterVovOR();
    ~TRegisterVovOR() override;
    TRegisterVovOR(const TRegisterVovOR &) = delete;
    TRegisterVovOR &operator=(const TRegisterVovOR &) = delete;

    // --- published properties ---------------------------------------------
    const std::string &ArchiveFile() const { return archiveFile_; }
    // Stores the name ('/' become '\') and detects the type (writers override).
    virtual void SetArchiveFile(const std::string &name);
    TArcType ArcType() const { return arcType_; }
    // Ignores the value and detects again (writers override).
    virtual void SetArcType(TArcType value);
    std::int32_t ZipCmntBufSize() const { return zipCmntBufSize_; }
    // Kept between 2000 and 32767.
    void SetZipCmntBufSize(std::int32_t value);

    // While the component is being loaded, a name of a missing file is dropped.
    bool Loading() const { return loading_; }
    void SetLoading(bool on) { loading_ = on; }

    // --- detection results and walk state ---------------------------------
    std::uint32_t ArchiveSize = 0;    // size of the archive file when last opened
    // ZIP types: 0-based offset of the first header to read; others: 1-based.
    std::int64_t StartOffset = 0;
    std::uint8_t HeaderStatus = 0;    // HS_* bits
    TEnd EndRec{};                    // the ZIP end record found
    TCentral CentralRec{};            // the first central record ...
    TCentral64 Central64Rec{};        // ... again when its flag bit 6 is set
    TLocal LocalRec{};                // the local header it points to
    TLocal64 Local64Rec{};            // ... read here when flag bit 6 is set
    std::int64_t CommentPos = 0;      // file offset of the ZIP comment; 0: none found
    std::uint32_t ArchiveDate = 29221;   // creation time, DOS date-time; 29221 when unknown
    std::int32_t VolumeNumber = 0;    // current volume of an ACE, ARJ or RAR set
    char VolumeLetter = 0;            // first letter of the volume extension
    std::int32_t FileCount = 0;       // entries counted by the running operation
    std::int32_t CurrentPosition = 0;   // the walk's position

    TDiskManager &DiskMan() { return diskMan_; }
    const TDiskManager &DiskMan() const { return diskMan_; }

    // --- errors -------------------------------------------------------------
    TOnError OnError;
    // The cancel flag is reached through a reference so that one component may
    // share another's (the application's cancel button stops both).
    bool Cancel() const { return *cancelRef_; }
    bool GetCancel() const { return *cancelRef_; }
    void SetCancel(bool on) { *cancelRef_ = on; }
    void ShareCancelFlag(bool *flag) { cancelRef_ = flag ? flag : &cancel_; }
    // The flag in use (the own one, or the one shared), to share it onwards.
    bool *CancelFlagRef() const { return cancelRef_; }
    // Fires OnError (25449 after a cancel) and carries on.
    void RaiseErrorStr(const std::string &FileName, const std::string &ExtendedMsg,
                       const std::string &VolumeID, std::int32_t ECode) override;
    // The same, then throws E_RAISE with the text of ECode unless cancelled.
    void RaiseError(const std::string &FileName, const std::string &ExtendedMsg,
                    const std::string &VolumeID, std::int32_t ECode);

    // --- operations -----------------------------------------------------------
    // Opens for reading (others may read) and sets ArchiveSize (0 on failure).
    bool OpenArchive(THandle &h, const std::string &name);
    bool CloseArchive(THandle h);
    // Hands the drive of ArchiveFile to the disk manager; its Ready flag.
    bool GetArchiveDriveInfo();
    // Detection: sets ArcType, StartOffset, HeaderStatus and the ZIP copies.
    void GetArcType();
    // Classifies four bytes (read as a little-endian value): mode 1 at the start
    // of the file, mode 0 inside an executable.
    TArcType TAT(THandle h, int mode, std::uint32_t sig);
    // Self-extractor stubs of known size; sets ArcType and StartOffset.
    bool IsSFXZipped(THandle h);
    // Signature search inside an executable from `from`; the start offset found (0: none).
    std::int64_t doByteSearch(THandle h, TArcType &type, std::int64_t from);
    // Reads the ZIP end record and the first central record; the offset of the
    // central directory (or of the first local header), 0 when none was found.
    std::int64_t GetCentralDirOffset(THandle h);
    // Volume number and letter of an ACE, ARJ or RAR set from the extension.
    void InitializeVolumeSet();
    // Sets the type and the start offset without detection: for the listing's
    // spanned-set recognition and for fuzz targets that try every type's reader.
    void ForceArcType(TArcType type, std::int64_t startOffset) {
        arcType_ = type;
        StartOffset = startOffset;
    }

protected:
    // Hooks around OnError for a component that times its operation.
    virtual void PauseTimers() {}
    virtual void ResumeTimers() {}

    bool DriveIsRemovable() const { return diskMan_.DriveType() == dtFloppy; }
    // Sets the type without detection (writers choose the type they create).
    void StoreArcType(TArcType type) { arcType_ = type; }

private:
    // Steps of GetArcType.
    void DetectExecutable(THandle h, std::span<const std::uint8_t> head, bool isElf);
    void DetectPlain(THandle h, std::span<const std::uint8_t> head);
    bool IsUueFile(THandle h);
    bool IsTarFile(THandle h);
    TArcType SearchEmbeddedArchive(THandle h, std::int64_t &start);

    std::string archiveFile_;
    TArcType arcType_ = atNA;
    std::int32_t zipCmntBufSize_ = 2000;
    bool loading_ = false;
    bool cancel_ = false;
    bool *cancelRef_ = &cancel_;
    TDiskManager diskMan_;
};

// Reading helpers of detection: n bytes at an absolute offset (fewer at the end
// of the file, none when the seek fails).
std::uint32_t duvReadAt(THandle h, std::int64_t offset, void *buf, std::uint32_t n);
// The end of an ELF image: the largest of e_shoff + e_shnum * e_shentsize and
// every program header's p_offset + p_filesz (32- and 64-bit, little-endian);
// 0 when the header is not a little-endian ELF header or does not hold.
std::uint64_t ElfImageEnd(THandle h, std::uint64_t fileSize);
