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
#include <memory>
#include <set>
#include <string>
#include <utility>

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
    // Moves the directory offsets of the ZIP archive held in the file by
    // stubSize (the bytes put in front of it): the end record's directory
    // offset and every central record's local-header offset. False when no end
    // record is found or an offset would not fit in 32 bits.
    bool SlideZipOffset(THandle file, std::uint32_t stubSize);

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
    // The folders SearchTree is inside (device, inode), from the root down to
    // the current one: a link back to one of them is a loop, not more files.
    std::set<std::pair<std::uint64_t, std::uint64_t>> searchVisited_;

    std::string fileName_;
    std::string tempDir_;
    std::size_t arjPasswordPos_ = 0;   // position in Password of the ARJ garble
    bool lastWriteEndedCR_ = false;    // AsciiTranslation: a CR ended the previous write
};

// ---------------------------------------------------------------------------
// TUnBase: the base of every extractor. It runs an extraction from start to
// end (UnBase_Execute) and offers the per-entry steps every format's walk uses
// in the same order: SetFilename, DoOnBegin, Open_OutFile, decoding or Unstore,
// CloseAndSetDate, DoOnEnd. The format-specific walk is ExtractIT. The unit's
// extraction part lives in duvBase_UnBase.cpp.

// The replaceable procedures (another component, the integrity tester, puts
// its own in for the duration of an operation).
using TExtractReadProc = std::function<std::uint32_t(THandle &f, TStream *stream, void *buf,
                                                     bool IsEncrypted, std::uint8_t size,
                                                     std::uint32_t Count, TDataType ReadType)>;
using TExtractWriteProc = std::function<std::uint32_t(THandle &f, TStream *stream, bool UpdateCrc,
                                                      std::uint32_t Count, std::uint8_t size,
                                                      bool IsEncrypted, void *buf)>;

class TUnBase : public TZipCommon {
public:
    TUnBase();
    ~TUnBase() override;

    // The extractors' overwrite question (a new name may be answered).
    TUnBase_OnFileExists OnFileExists;
    TCpuType CpuType = cptAuto;
    bool CreateStoredDirs = false;       // create the folders of directory entries
    bool RestoreFileAttr = true;         // give written files their stored attributes

    // --- entry points: each answers FileCount ------------------------------------
    // They raise E_RAISE (after OnError) for a missing archive (25172), a type
    // that cannot be extracted (25242), an archive that cannot be opened
    // (25235) and a missing stream or pointer (25258, 25255).
    std::int32_t Extract();
    // The single entry `name` into the caller's stream, rewound to 0 afterwards.
    std::int32_t ExtractToFileStream(const std::string &name, TStream *stream);
    // The single entry `name` into the caller's memory: at most the entry's
    // unpacked size is written, and only the first entry that matches is.
    std::int32_t ExtractToPointer(const std::string &name, void *pointer);
    std::int32_t ExtractToMemoryStream(TDecompMemoryStream *stream);
    std::int32_t ExtractToSearch();
    std::int32_t ExtractToVerify();
    std::int32_t ExtractToNul();

    // --- per-entry steps ---------------------------------------------------------------
    bool CheckWildcard(const std::string &storedName) override;
    // Forms the output name. When output goes to disk, a stored name with a
    // ".." component gives an empty output name and error 25243 naming the
    // entry; leading separators and drives are dropped.
    void SetFilename(const std::string &storedName) override;
    bool DoOnBegin(bool skipQuestions);
    bool Open_OutFile(THandle &h, TStream *&stream, const std::string &storedName,
                      const std::string &outName);
    // Bytes not copied (0: the whole entry was copied).
    std::uint32_t Unstore(THandle &in, THandle &out, const TInflateRec &rec,
                          const std::string &storedName, std::uint8_t crcWidth);
    void CloseAndSetDate(THandle &h, TStream *stream, std::uint32_t attr,
                         std::uint32_t dosDateTime, const std::string &outName);
    // The CRC verdict. A disk file this entry created and that fails is
    // removed before OnEnd, so no damaged file is left looking complete.
    bool DoOnEnd(std::uint8_t crcWidth, std::uint32_t storedCrc);
    void AdjustProgress(const TInflateRec &rec);
    // Closes an output left open by a failed entry and removes the disk file
    // the entry created.
    void AbandonOutput(THandle &h);
    // The format's walk over its selected entries; empty here.
    virtual void ExtractIT(THandle &archive, THandle &out);

    // Whether a path below ExtractDir may be written: no existing component
    // of it below ExtractDir (the last one included) is a symbolic link.
    // Reports error 25243 naming the entry when one is.
    bool OutputPathSafe(const std::string &outName);

    // --- replaceable procedures (default: ReadProc and ExtractWriteProc) --------------------
    TExtractReadProc ReadBlock;
    TExtractWriteProc WriteBlock;
    void RestoreDataProcs();

    // --- per-entry state the walks and the decoders share ------------------------------------
    std::string StoredName;              // the entry's name as in the archive
    TInflateRec InflateRec;              // the entry being decoded
    bool IsEncrypted = false;            // the entry is encrypted
    bool PassOverEncrypted = false;      // an encrypted entry the walk passes over
    std::uint32_t MaxFileDate = 0;       // newest DOS date-time of the selected entries
    std::uint64_t ArchiveTotal = 0;      // unpacked bytes of all selected entries
    std::uint32_t ExpectedCrc = 0;       // the CRC the walk will verify (GZIP member chaining)
    std::uint32_t EntryDosDate = 0;      // the entry's DOS date-time (memory stream directory)
    TStream *OutStream = nullptr;        // the output stream of faFileStream (owned while open)

protected:
    // Runs one extraction with the access methods set by the entry points.
    std::int32_t UnBase_Execute();
    // What the default read procedure does: ReadProc. A format whose data
    // may go on in the next volume overrides it.
    virtual std::uint32_t DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                                   std::uint8_t size, std::uint32_t count, TDataType type);
    // The default write procedure: ExtractWriteProc, and the caller's memory
    // for faPointer. A short write is reported (25136) before it raises.
    std::uint32_t UnBaseWriteProc(THandle &f, TStream *stream, bool UpdateCrc,
                                  std::uint32_t Count, std::uint8_t size, bool encrypted,
                                  void *buf);

    std::uint8_t *outPointer_ = nullptr; // ExtractToPointer's target
    std::uint64_t outPointerLeft_ = 0;   // bytes it may still take
    bool outPointerUsed_ = false;        // an entry was given the pointer
    std::string createdName_;            // the disk file the current entry created
};

// ---------------------------------------------------------------------------
// TCompBase: the base of every writer. It creates an archive or rewrites an
// existing one through a temporary file: the existing entries are read into
// the update list (ArcToList), the files named by FileSpec are gathered
// (GetFileList) and decided one by one (FileInArchive), the list is written
// in order (ExecuteCompression: raw copies, renamed copies, packed files) and
// the temporary file finally replaces the archive (doMove). The format's own
// work is done by the virtual operations below, which each writer overrides.
// The unit's update part lives in duvBase_CompBase*.cpp.
//
// The archive is replaced only by a complete rewrite: a failure while writing,
// a cancel, or a temporary file that cannot be moved leaves it byte for byte
// as it was, and the sources of swMove are deleted only after the replacement.

// One entry of the update list (the list owns it).
struct TCompBaseHeaderItem : public TObject, public TCompBaseHeaderObj {
    std::int32_t SpecIndex = 0;          // FileSpec index + 1 of a gathered file; 0: existing entry
    bool HasOldEntry = false;            // a replaced entry: OldName/OldInfo describe the old one
    std::string OldName;
    TCompBaseFileInfo OldInfo;
};

class TTempFile;
class TCompBase : public TZipCommon {
public:
    TCompBase();
    ~TCompBase() override;

    // --- published properties (those not in TZipCommon) --------------------------
    TSwitch Switch = swAdd;
    bool StoreEmptySubDirs = false;
    bool StoreAlreadyCompressedFiles = true;
    bool VerifyBeforeDelete = true;
    TCompressMethod CompressMethod = cmDeflate;
    TDeflateType DeflateType = dtDeflateN;
    const std::string &DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const std::string &ext);
    std::string GetDefaultDir();
    void SetDefaultDir(const std::string &dir);
    void SetDeflateType(TDeflateType type);
    static std::int32_t DeflateTypeToPackLevel(TDeflateType type);
    void SetCompressMethod(TCompressMethod method);
    static bool IsPasswordSupported(TArcType type);

    // The entry OnRead reports: while listing (swRead), and for every entry a
    // run wrote, once the archive is replaced.
    struct TReadEntry {
        std::string FileName;          // stored name, '\' separated, OEM names converted
        std::uint32_t PackedSize = 0, UnpackedSize = 0, CRC = 0, ExternalAttr = 0;
        std::uint16_t Version = 0, Method = 0, Flags = 0, InternalAttr = 0;
        std::uint32_t FileDate = 0;    // DOS date-time
        bool Encrypted = false;
        std::int32_t Ratio = 0;
        std::string MethodText;
    } ReadEntry;
    // Sums over the entries of the archive after a run.
    std::uint64_t TotalPacked = 0, TotalUnpacked = 0;

    TOnNonWriteableArchive OnNonWriteableArchive;
    TOnRecurseDir OnRecurseDir;
    TOnRenameFile OnRenameFile;
    TOnRenameFile OnRenameDupFile;
    TOnReplaceFile OnReplaceFile;
    TOnClearDisk OnClearDisk;

    // Stores the name ('/' become '\') and keeps the writer's own type.
    void SetArchiveFile(const std::string &name) override;
    // Stores the type (a writer narrows it to its own) and applies DefaultExt.
    void SetArcType(TArcType value) override;
    void CompressArcType();

    // --- operations -----------------------------------------------------------------
    // Entries deleted for swDelete, otherwise files packed. Raises E_RAISE
    // (after OnError) for the errors that end the operation.
    std::int32_t Compress();
    void Setup();
    std::uint32_t GetHeadSize() const;
    std::uint32_t GetDateTime(std::uint32_t dosDateTime) const;
    bool CheckAttributes(std::uint32_t attr) const;

    // --- steps the writers call --------------------------------------------------------
    void GetFileList(int index);
    void SearchRecProc(int index, const std::string &dir, const win32::TFindData &data);
    // The archive and its temporary file (device, inode): never added to themselves.
    std::set<std::pair<std::uint64_t, std::uint64_t>> ownFiles_;
    // Index of the entry found in the update list, or -1.
    int FileInArchive(const std::string &fullName, std::uint32_t size, std::uint32_t dosDate,
                      std::uint32_t attr, bool add);
    void ExecuteCompression(THandle &archive, THandle &temp);
    // Raw copy of count bytes from archive to temp; the bytes written.
    std::uint32_t StoreFile(THandle &archive, THandle &temp, std::uint32_t count,
                            std::uint8_t crcWidth);
    // Copies size bytes of a source as they are into the new archive, with the
    // CRC of crcWidth bits taken on reading or on writing and the cipher on
    // the way out; progress per block, stops when cancelled. The bytes copied
    // (fewer when the source shrank).
    std::uint64_t StoreSourceData(THandle &src, THandle &temp, std::uint64_t size,
                                  std::uint8_t crcWidth, bool crcOnWrite, bool encrypt);
    // Whether the folder entry index is stored: only an empty folder, with
    // StoreEmptySubDirs, once OnBegin agreed; otherwise the entry is skipped.
    bool TakeEmptyDirectory(int index);
    // Opens the source of the update-list entry index; on failure the entry is skipped.
    bool OpenDataFile(int index, THandle &h);
    // OnBegin and the rename question for the entry index; sets FileName() to
    // the stored name. Answer: pack it.
    bool DoOnBegin(int index);
    void doRenameFile(int index);
    bool HandleNonWriteableFile();
    void ReadFileInfo();

    // --- virtual operations (neutral here) -------------------------------------------
    virtual bool GetFirst(std::string &name, THandle h);
    virtual std::uint32_t GetHeaderSize(int index);
    virtual bool GetNext(std::string &name, THandle h);
    virtual bool PackFile(THandle &temp, int index, TCompBaseFileInfo &info);
    virtual bool ReadHeader(std::string &name, THandle h);
    virtual void CompressIT();
    virtual void DecypherHeader() {}
    virtual void doPCopy(THandle & /*archive*/, THandle & /*temp*/, int /*index*/) {}
    virtual void ArcToList(THandle & /*archive*/) {}
    virtual void CommentObjDone();
    virtual void doCleanUp(THandle & /*temp*/) {}
    virtual void doFinish() {}
    virtual void doGZipedTar() {}
    virtual void GetComment(int index, std::string &name, std::uint32_t &length,
                            std::string &comment);
    virtual void SetComment(int index, const std::string &comment);
    virtual void SetArchiveComment(const std::string &comment);
    virtual void CommentObjInit();
    virtual bool doMove(const std::string &tempName, const std::string &archiveName, TTempFile &temp);
    // The run changed nothing: the temporary file is dropped, not moved.
    bool NothingToMove() const;
    virtual std::string GetArchiveComment();
    virtual std::string GetFileComment(int index);

    // --- state of one run --------------------------------------------------------------
    std::unique_ptr<TStringList> HeadList;     // the update list (exists during Setup)
    std::unique_ptr<TStringList> MovedList;    // swMove sources to delete at the end
    TCompBaseHeaderItem &HeadObj(std::size_t i) const;
    // Adds an entry read from the archive (status pCopy unless the writer says otherwise).
    std::size_t AddExisting(const std::string &storedName, TCompBaseHeaderObj obj);
    void HeadList_Clear();
    std::int32_t FilesPacked = 0;
    std::int32_t FilesDeleted = 0;
    std::uint32_t MaxFileDate = 0;         // newest DOS date-time seen
    std::uint64_t ArchiveTotal = 0;        // bytes the run will process
    std::uint64_t UnpackedSize = 0;        // bytes of the files gathered
    bool ArchiveIsNew = false;
    bool ArchiveReplaced = false;
    bool WroteInPlace = false;             // the writer wrote the archive itself: nothing to move
    std::string TempArchiveName;
    std::int64_t PrevHeaderPos = 0, CurHeaderPos = 0, NextHeaderPos = 0;

protected:
    // Bytes in front of the archive (a self-extractor stub) kept as they are:
    // StartOffset - 1 for the 1-based start offsets of the writers' types. A
    // writer whose start offset is 0-based overrides it.
    virtual std::int64_t StubLength() const { return StartOffset > 1 ? StartOffset - 1 : 0; }
    // Bytes that follow a kept entry's data and travel with it (a ZIP data
    // descriptor); none here.
    virtual std::uint32_t KeptEntryTrailer(int index) { (void)index; return 0; }
    // The writer's standard extension (".zip"); empty here.
    virtual std::string StandardExt() const { return {}; }
    // Methods the writer accepts (bit n: TCompressMethod n); all here.
    virtual TCompressMethodState AllowedMethods() const { return 0xFFFF; }
    // Forms the stored name of a source path (FormatFilename with BaseDir and DefaultDir).
    void SetFilename(const std::string &path) override;

private:
    void CopyEntry(THandle &archive, THandle &temp, int index);
    void RestoreOldEntry(THandle &archive, THandle &temp, int index);
    std::string defaultExt_;
    std::string defaultDir_;
    int currentSpec_ = -1;               // FileSpec index being gathered
};
