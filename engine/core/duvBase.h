// TZipCommon, the common base of the listing component, the extractors and
// the writers: shared settings, file patterns and exclusions, stored-name
// formatting, attribute filters and texts, temporary files, cancel and progress
// with an elapsed-time stopwatch, the read and write procedures through which
// all archive data flows (CRC and cipher on the way), volume changes of
// multi-volume sets and spanned ZIP disks, directory search and deletion.
//
// A few texts depend on the header the listing is looking at (is the entry a
// directory, which host made it, the GZIP magic); those are asked through
// protected virtual queries with neutral answers here, so the base needs no
// knowledge of any header layout. The unit spreads over duvBase.cpp (settings,
// progress, file patterns), duvBase_Names.cpp (names, folders, search,
// deletion), duvBase_Attr.cpp (attribute and method texts), duvBase_DataFlow.cpp
// (read and write procedures) and duvBase_Volumes.cpp (volume sets, spanned disks).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/duvClasses.h"
#include "engine/core/duvGbls.h"
#include "engine/core/duvRegister.h"

// Elapsed-time stopwatch of an operation (milliseconds from a monotonic clock).
class TduvTimer {
public:
    void Start();
    void Stop();
    void Suspend();
    void Resume();
    bool Running() const { return start_ != 0; }
    float Elapsed() const { return elapsed_; }   // seconds, valid after Stop

private:
    std::uint64_t start_ = 0;
    std::uint64_t suspendTick_ = 0;
    float elapsed_ = 0;
};

// Attribute filter of writers.
class TduvFileAttr {
public:
    TduvFileAttr();
    bool ftArchive() const { return archive_; }
    bool ftHidden() const { return hidden_; }
    bool ftReadOnly() const { return readOnly_; }
    bool ftSysFile() const { return sysFile_; }
    bool ftCompressed() const { return compressed_; }
    bool ftVolumeID() const { return volumeID_; }
    bool ftDirectory() const { return directory_; }
    bool ftTemporary() const { return temporary_; }
    bool ftAnyFile() const { return anyFile_; }
    bool ftZeroAttr() const { return zeroAttr_; }
    std::int32_t ftFileAttr() const { return fileAttr_; }
    void SetArchive(bool v);
    void SetHidden(bool v);
    void SetReadOnly(bool v);
    void SetSysFile(bool v);
    void SetVolumeID(bool v);
    void SetDirectory(bool v);
    void SetZeroAttr(bool v);
    void SetAnyFile(bool v);
    void SetAttribute(std::int32_t value);
    void Assign(const TduvFileAttr &other);

private:
    void FlagChanged(bool cleared);
    void Recalculate();
    bool archive_ = false, hidden_ = false, readOnly_ = false, sysFile_ = false,
         compressed_ = true, volumeID_ = false, directory_ = false, temporary_ = false,
         anyFile_ = true, zeroAttr_ = true;
    std::int32_t fileAttr_ = 63;
};

using TReadBlock = std::function<std::uint32_t(THandle &f, TStream *Stream, void *buf,
                                               bool IsEncrypted, std::uint8_t size,
                                               std::uint32_t Count, TDataType ReadType)>;
using TWriteBlock = std::function<std::uint32_t(THandle &f, TStream *Stream, void *buf,
                                                bool IsEncrypted, std::uint8_t size,
                                                std::uint32_t Count, TDataType WriteType)>;
using TProgress = std::function<void(std::uint8_t ProgressByFile, std::uint8_t ProgressByArchive)>;
using TReportDirChange = std::function<void(const std::string &CurrentDirectory)>;
using TSearchRecAction =
    std::function<void(int Index, const std::string &Dir, const win32::TFindData &FindData)>;

class TZipCommon : public TRegisterVovOR {
public:
    TZipCommon();
    ~TZipCommon() override;

    // --- settings (defaults as created) ----------------------------------------
    TStringList FileSpec;                 // empty
    TStringList ExcludeSpec;              // empty
    std::string ExtractDir;               // see SetExtractDir
    bool UseStoredDirs = true;
    TStoredDirNames StoredDirNames = sdRelative;
    bool RecurseDirs = false;
    bool ConfirmOverwrites = true;
    TOverwriteMode OverwriteMode = omOverwrite;
    TDateAttribute DateAttribute = daFileDate;
    TDeleteOptions DeleteOptions = doAllowUndo;
    bool AsciiTranslation = false;
    bool TranslateOemChar = true;
    std::int32_t PasswordAttempts = 3;
    TStringList Passwords;
    std::string Password;
    TduvFileAttr FileAttribute;
    std::int32_t PackLevel = 6;           // writers' deflate level 1..9 (SetDeflateBitFlag)

    // --- events ------------------------------------------------------------------
    TNotifyEvent OnActivate, OnDeactivate;
    TOnBegin OnBegin;
    TOnEnd OnEnd;
    TOnElapsedTime OnElapsedTime;
    TOnProgress OnProgress;
    TOnFileExists OnFileExists;
    TOnGetPassword OnGetPassword;
    TOnGetZipFirstDisk OnGetZipFirstDisk;
    TOnGetZipNextDisk OnGetZipNextDisk;
    TOnGetZipLastDisk OnGetZipLastDisk;
    TOnInsertDisk OnInsertDisk;
    TOnNextVolume OnNextVolume;
    TOnNestedTarFile OnNestedTarFile;
    TOnDeleteFile OnDeleteFile;
    TOnExcludeFile OnExcludeFile;
    TOnCorruptZipHeader OnCorruptZipHeader;
    TOnRead OnRead;

    // --- cancel and progress ------------------------------------------------------
    // GetCancel, SetCancel and ShareCancelFlag come from TRegisterVovOR.
    void RetProgress(std::uint8_t ProgressByFile, std::uint8_t ProgressByArchive);
    void doBranchProgress(std::uint64_t done, std::uint64_t total, std::uint64_t archiveTotal);
    TProgress ProgressRoutine;            // RetProgress unless switched off
    std::uint64_t BytesToProcess = 0;     // still to process for the archive
    std::uint8_t ProgressByFile = 0, ProgressByArchive = 0;
    TduvTimer Timer;

    // --- file patterns -------------------------------------------------------------
    void SetFileSpec(const TStringList &list) { FileSpec.Assign(list); }
    void SetExcludeSpec(const TStringList &list) { ExcludeSpec.Assign(list); }
    virtual bool CheckWildcard(const std::string &name);
    static bool IsWildCard(const TStringList &list);
    bool FileInExcludeList(const std::string &name, const std::string &defaultDir);
    void SetExcludeExts() { ExcludeExts.Clear(); }
    TStringList ExcludeExts;              // extensions with their dot (".bak") a directory search skips
    std::string BaseDir;                  // base directory of the current file pattern

    // --- names and directories ------------------------------------------------------------
    void FormatFilename(const std::string &path, const std::string &baseDir, std::string &result,
                        const std::string &defaultDir);
    virtual void SetFilename(const std::string &storedName);
    const std::string &FileName() const { return fileName_; }
    void SetExtractDir(const std::string &dir);
    std::string ReadTempDir() const;
    void SetTempDir(const std::string &dir);
    const std::string &TempDir() const { return tempDir_; }
    std::string GetTempFilenameStr();
    void SearchTree(int index, const std::string &spec, const std::string &dir);
    TSearchRecAction SearchRecAction;
    TReportDirChange ReportDirChange;
    bool EraseFile(const std::string &name, TDeleteOptions option);

    // --- attributes and texts -----------------------------------------------------------------
    static std::string WinAttrToString(std::uint32_t attr, char fill);
    static std::string UnixAttrToString(std::uint32_t mode, char fill);
    virtual std::string FileAttrToString(std::uint32_t attr, char fill);
    virtual std::string GetCompressionMethodStr(std::uint32_t method, std::uint16_t flags);
    static std::string GetDeflateMethodStr(std::uint16_t flags);
    std::uint16_t SetDeflateBitFlag(std::uint16_t flags) const;
    std::string ArcTypeName() const;
    static std::int32_t CalcRatio(std::uint32_t packed, std::uint32_t unpacked);
    static TDateTime ConvertDate(std::uint32_t dosDateTime);
    int ImageIndex() const;
    static std::string GetFileType(const std::string &name);

    // --- data flow ------------------------------------------------------------------------
    TFileAccessMethod ReadAccess = faFile;
    TFileAccessMethod WriteAccess = faFile;
    TDecompMemoryStream *DecompStream = nullptr;   // the component's memory stream (not owned)
    TStream *UserStream = nullptr;                  // not owned
    const std::uint8_t *ReadPointer = nullptr;      // pointer access: advances on read
    std::uint64_t ReadPointerSize = 0;              // bytes left at ReadPointer (bounds reads)
    std::uint32_t ReadProc(THandle &f, TStream *stream, void *buf, bool IsEncrypted,
                           std::uint8_t size, std::uint32_t Count, TDataType ReadType);
    void ReadFilename(THandle f, char *buffer, std::uint32_t length);
    std::uint32_t WriteData(THandle &f, const void *buf, bool UpdateCrc, std::uint32_t Count,
                            std::uint8_t size, TStream *stream);
    std::uint32_t ExtractWriteProc(THandle &f, TStream *stream, bool UpdateCrc,
                                   std::uint32_t Count, std::uint8_t size, bool IsEncrypted,
                                   void *buf);
    std::uint32_t CompressWriteProc(THandle &f, TStream *stream, bool UpdateCrc,
                                    std::uint32_t Count, std::uint8_t size, bool IsEncrypted,
                                    void *buf);
    void UpdateCrcBuffer(std::uint8_t size, const void *buf, std::uint32_t count);
    // Writes by WriteAccess; the bytes taken (faNul, faSearch and faVerify take
    // all and keep nothing; a pointer takes nothing).
    std::uint32_t WriteRaw(THandle &f, const void *buf, std::uint32_t count, TStream *stream);
    void UpdateEncryptBuffer(bool decrypt, void *buf, std::uint32_t count);
    bool Close_OutFile(THandle &f, TStream *&stream);
    bool WriteToFile() const { return WriteAccess == faFile || WriteAccess == faFileStream; }
    void DoWriteError();
    static bool ValidateTarHeader(const std::uint8_t *block512);

    // --- volumes -----------------------------------------------------------------------------
    std::string VolumeName;
    std::string GetNextVolumeName(const std::string &name, std::int32_t volumeNumber);
    bool GetNextVolume(std::string &volumeName, const std::string &volumeId);
    bool GetNextVolume(std::string &volumeName, std::int32_t volumeId);
    bool doGetNextVolume(THandle &h, std::string &volumeName);
    bool ZipDiskGetLast(THandle &h);
    bool ZipDiskGetNext(THandle &h, std::int32_t diskNumber);

    void SetPasswords(const TStringList &list) { Passwords.Assign(list); }

protected:
    void PauseTimers() override { Timer.Suspend(); }
    void ResumeTimers() override { Timer.Resume(); }

    // What the texts ask of the header being listed; the listing overrides them.
    // The entry is a directory: ARC method 30, ARJ file type 3, ZIP external
    // attributes (of the 64-bit record with flag bit 6), RAR attribute bit 4.
    virtual bool CurrentEntryIsDirectory() const { return false; }
    // The first two bytes of a GZIP-family file as a little-endian word
    // (1F 8B reads 0x8B1F).
    virtual std::uint16_t CurrentGZipMagic() const { return 0x8B1F; }
    // The host that made the entry (RAR file header) or the archive (ACE main
    // header); 3 is Unix.
    virtual std::uint8_t CurrentHostOS() const { return 0; }
    // A refused volume ends the walk in progress: its position moves to the end.
    virtual void OnVolumeRefused() { CurrentPosition = static_cast<std::int32_t>(ArchiveSize); }

    // One folder of SearchTree (full: absolute, with a trailing '\'); throws through.
    void SearchTreeLevel(int index, const std::string &spec, const std::string &full);

    std::string fileName_;
    std::string tempDir_;
    std::size_t arjPasswordPos_ = 0;   // position in Password of the ARJ garble
    bool lastWriteEndedCR_ = false;    // AsciiTranslation: a CR ended the previous write
};
