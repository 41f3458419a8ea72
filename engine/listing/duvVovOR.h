// TVovOR, the listing component: walks an archive's headers from the start
// offset to the end without extracting anything and, for every entry that
// passes FileSpec, fills the per-entry properties and fires OnRead; totals
// come last through OnTotals. The walk is the same for every type: a per-type
// preparation (Setup) fixes the header size and the first position, then each
// header of that size is read and handed to the type's step (DoProcRecord),
// which reads the rest of the header, reports the entry and leaves the
// position at the next header. One source file per format family
// (duvVovOR_Zip.cpp, duvVovOR_Lha.cpp, ...) holds its Setup, step and values.
//
// How a step is written (every format):
//   1. read the name (check its length against EndPosition first), SetFilename
//      (or SetFilenameDecoded), FireReadFile();
//   2. fill the per-entry properties (Date, sizes, FileCrc, Ratio, methods...);
//   3. ReportEntry(h, offset) for a file, ShowEntry(h, offset) for a directory;
//      both apply CheckWildcard(FileName());
//   4. leave Position at the next header, or at EndPosition to stop.
// The archive is hostile: a length or offset that leads outside the file ends
// the walk through EndWalk(E_FREAD or E_BADFILEHEADER) after the entries read
// so far. The walk itself ends when a step leaves Position not beyond the
// header it started at (unless the step moved to another volume and said so
// with MarkNewVolume), so no header can make it loop.
#pragma once

#include <memory>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"

class TVovOR : public TZipCommon {
public:
    TVovOR();
    ~TVovOR() override;

    // --- published ------------------------------------------------------------
    bool ShowEmptyDirs = false;
    TOnReadFile OnReadFile;
    TNotifyEvent OnReadBegin, OnReadEnd;
    TOnTotals OnTotals;
    TduvOperation Operation = opRead;

    // Detection, plus the last file of a ZIP split set on a fixed disk
    // (x.z01, x.z02, ..., x.zip), which detection alone leaves unknown: when
    // its end record names a later disk, the set is listed as atZipMV from
    // its central directory, which may begin in an earlier file of the set.
    void SetArchiveFile(const std::string &name) override;

    // --- operations ------------------------------------------------------------
    // Lists the archive; true when the walk ran (also when it stopped early at
    // a bad header); false when it could not start or an exception ended it.
    bool Activate();
    // Adds the names of the entries that pass FileSpec; cleared when the listing fails.
    void FilesInArchive(TStringList *list);
    // Looks one entry up (the values of the last match stay in the properties).
    bool GetFileInfo(const std::string &name);
    std::int64_t GetFileCrc(const std::string &name);
    std::int64_t GetFilePackedSize(const std::string &name);
    std::int64_t GetFileUnpackedSize(const std::string &name);
    TDateTime GetFileDate(const std::string &name);
    // The ZIP archive comment (ZIP family only); its length, 0 when none.
    std::size_t GetArchiveComment(std::string &comment);

    // --- per-entry properties (valid during OnRead; OnReadFile: name only) -----
    // FileName() (from TZipCommon) is the stored name with '\' separators.
    TDateTime Date = FALLBACK_DATE;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t UnpackedSize = 0;
    std::uint32_t FileCrc = 0;
    bool Encrypted = false;
    std::string MethodText;
    std::uint16_t MethodCode = 0;
    std::uint16_t InternalAttr = 0;
    std::uint32_t ExternalAttr = 0;
    std::uint8_t Ratio = 0;
    bool HasFileComment = false;
    std::string FileComment;    // valid during OnRead when HasFileComment
    bool IsDirectory = false;   // set by ShowEntry (true) and ReportEntry (false)

    // --- running state ------------------------------------------------------------
    std::uint64_t TotalPackedSize = 0;     // 64-bit: five 1 GiB entries are 5 GiB
    std::uint64_t TotalUnpackedSize = 0;

    // Sets FileName from a stored name: DecodeArchiveName (UTF-8 when valid,
    // else OEM converted when TranslateOemChar), then '/' become '\'.
    void SetFilename(const std::string &storedName) override;
    // Sets FileName from a name already decoded: only '/' become '\'.
    void SetFilenameDecoded(const std::string &name);
    void IncTotals(std::uint32_t packed, std::uint32_t unpacked);
    void DoEvents(std::int32_t Offset, std::int32_t Filenum);

protected:
    // The walk's per-format hooks: the dispatch by ArcType to the pairs below.
    void Setup(THandle h);
    void DoProcRecord(THandle h);
    // Reports the current entry by Operation: opFileOnly adds FileName to the
    // caller's list; opRead and opQueryFile fire DoEvents(offset, FileCount).
    void DoRead(THandle h, std::int32_t offset);
    // Reads a comment at Position: length bytes, or up to 2500 bytes ending at
    // NUL when length is 0; never past the end of the file. Position grows by
    // the comment's length (+1 for the NUL when length was 0). False when
    // nothing could be read.
    bool GetComment(THandle h, std::string &comment, std::uint32_t length);
    // Reads exactly n bytes at an absolute offset; false when fewer came.
    bool ReadAt(THandle h, std::int64_t offset, void *buf, std::uint32_t n);
    // Whether n bytes at offset lie inside the current volume (before EndPosition).
    bool InFile(std::int64_t offset, std::uint64_t n) const;
    // A reported entry (counted, added to the totals with PackedSize and
    // UnpackedSize, DoRead) or a shown one (DoRead when ShowEmptyDirs, not
    // counted), after CheckWildcard(FileName).
    void ReportEntry(THandle h, std::int32_t offset);
    void ShowEntry(THandle h, std::int32_t offset);
    // Fires OnReadFile with FileName.
    void FireReadFile();
    // Ends the walk; a non-zero code is reported through OnError first.
    void EndWalk(std::int32_t code = 0);
    // A step that moved to another volume calls this, so that a Position not
    // beyond the header's start is not taken for a stuck walk.
    void MarkNewVolume() {
        newVolume_ = true;
        ++volumeGeneration_;
    }
    // Opens the next volume of a set for a file that goes on in it: the walk
    // continues there up to its end. A refused volume cancels and ends the walk.
    bool FollowNextVolume() {
        if (!doGetNextVolume(WalkHandle, VolumeName)) {
            SetCancel(true);
            EndWalk();
            return false;
        }
        MarkNewVolume();
        EndPosition = ArchiveSize;
        return true;
    }

    // A refused volume ends the walk in progress.
    void OnVolumeRefused() override {
        TZipCommon::OnVolumeRefused();
        Position = EndPosition;
    }

    // Per-format Setup / DoProcRecord pairs (one source file per family).
    void SetupZip(THandle h);        void ProcZip(THandle h);
    // The archive is the end record alone, of no entries (after a stub or not).
    bool IsEmptyZip();
    void SetupAce(THandle h);        void ProcAce(THandle h);
    void SetupArc(THandle h);        void ProcArc(THandle h);   // ARC and PAK
    void SetupArj(THandle h);        void ProcArj(THandle h);
    void SetupBh(THandle h);         void ProcBh(THandle h);
    void SetupCab(THandle h);        void ProcCab(THandle h);
    void SetupGZip(THandle h);       void ProcGZip(THandle h);
    void SetupHa(THandle h);         void ProcHa(THandle h);
    void SetupLha(THandle h);        void ProcLha(THandle h);
    void SetupMsgz(THandle h);       void ProcMsgz(THandle h);
    void SetupRar(THandle h);        void ProcRar(THandle h);
    void SetupTar(THandle h);        void ProcTar(THandle h);
    void SetupUue(THandle h);        void ProcUue(THandle h);
    void SetupZoo(THandle h);        void ProcZoo(THandle h);

    // --- walk state ---------------------------------------------------------------------
    // Positions are 0-based file offsets. Setup starts Position at StartOffset
    // for the ZIP types (their start offset is 0-based) and at StartOffset - 1
    // for every other type (1-based start offsets); a format's Setup may move it.
    std::int64_t Position = 0;          // the walk's position in the current volume
    std::int64_t EndPosition = 0;       // the walk stops before a header that passes it
    std::int64_t HeaderStart = 0;       // where the header of the running step began
    std::uint32_t HeaderSize = 0;       // bytes each step starts with
    std::vector<std::uint8_t> Header;   // the header bytes just read (HeaderSize of them)
    std::uint32_t RunningPacked = 0;    // sums over the pieces of a split entry
    std::uint32_t RunningUnpacked = 0;
    TStringList *FileList = nullptr;    // opFileOnly target

    // Per-format state kept between steps.
    bool ZipLocalMode = false;
    std::string ArcDirPrefix;
    std::vector<std::string> MsgzDirs;
    bool ArjMultiVolume = false;
    bool ZooHeaderDone = false;
    std::uint8_t LhaLastOs = 0;
    bool lhaStub_ = false;   // bytes before the first header: a stub's archive may end early
    struct CabState {
        std::uint16_t filesLeft = 0, flags = 0, compression = 0;
        std::uint8_t minor = 0, major = 0;
        std::string nextCabinet, nextDisk;
    } Cab;
    std::uint16_t AceHostOs = 0;
    std::uint8_t AceVersion = 0;
    std::uint8_t RarHostOs = 0;

    // The archive handle of the walk in progress (volume changes replace it).
    THandle WalkHandle = INVALID_HANDLE;

    // Cabinet: compression type of every folder of the current cabinet, the
    // cabinets walked so far (a set that names itself again ends the walk) and
    // whether the walk came into this cabinet from the previous one.
    std::vector<std::uint16_t> CabFolderMethods;
    std::vector<std::string> CabVisited;
    bool CabFromPrevious = false;
    // ACE, ARC/PAK, ARJ, RAR, ZOO, HA: the method texts ask whether the entry
    // of the running step is a directory and which host made it.
    bool StepEntryIsDir = false;
    bool CurrentEntryIsDirectory() const override { return StepEntryIsDir; }
    std::uint8_t CurrentHostOS() const override {
        return InArcSet(Rar_ArcType, ArcType()) ? RarHostOs : static_cast<std::uint8_t>(AceHostOs);
    }
    bool Rar5 = false;                  // the RAR archive has the vint block headers
    std::int64_t ArcDirDepth = 0;       // ARC: directories entered and not yet left
    // Steps of the volume sets and the RAR 5 blocks (duvVovOR_Rar.cpp, _Arj, _Ace).
    void ProcRar5(THandle h);
    bool RarReadMainHeader(THandle h, std::int64_t base, std::int32_t &code);
    bool RarNextVolume();
    bool ArjReadMainHeader(THandle h, std::int64_t base, std::int64_t &next, std::int32_t &code);
    // An ARJ file header at base: its fixed part, name and where its data
    // begins; false with code 0 at the end header or a foreign ID, else 25110.
    bool ArjReadFileHeader(THandle h, std::int64_t base, TArjHeader &rec, std::string &name,
                           std::int64_t &data, std::int32_t &code);
    bool AceReadMainHeader(THandle h, std::int64_t base, std::int32_t &code);
    // GZIP: the magic of the file being listed (method texts depend on it).
    std::uint16_t GZipMagic = 0x8B1F;
    // GZIP: a gzipped or compressed TAR (x.tgz, x.tar.gz, x.tar.Z) is walked
    // as its TAR, over a decompressed copy in a temporary file that has no
    // name left (it goes when the stream closes, at the end of the walk).
    std::unique_ptr<TFileStream> NestedTar;
    bool GZipOpenNestedTar(THandle h, std::uint16_t magic);
    // The handle and size the walk reads: the nested TAR's when there is one.
    THandle WalkOn() const { return NestedTar ? NestedTar->Handle() : WalkHandle; }
    std::int64_t WalkSize() const {
        return NestedTar ? NestedTar->Size() : static_cast<std::int64_t>(ArchiveSize);
    }
    std::uint16_t CurrentGZipMagic() const override { return GZipMagic; }
    // Reads a NUL-ended string of at most maxLen bytes at offset, never past
    // EndPosition; false when no NUL comes in time. consumed counts the NUL.
    bool ReadNulString(THandle h, std::int64_t offset, std::uint32_t maxLen, std::string &out,
                       std::uint32_t &consumed);
    // Reads the CFHEADER, its optional parts and the folders of the cabinet
    // at base; false (with the error to report in code) when they do not hold.
    bool CabReadCabinet(THandle h, std::int64_t base, std::int32_t &code);
    // Moves the cabinet walk to the next cabinet of a set; false ends the walk.
    bool CabNextCabinet(THandle h);

private:
    void ReportEntryIfMatching(THandle h, std::int32_t offset, bool directory);
    bool ZipSplitSetFromLastFile();
    void ProcZipCentral(THandle h);
    void ProcZipLocal(THandle h);
    // Reads the name, extra field and comment that follow a ZIP record at
    // Position, sets FileName and fires OnReadFile; Position moves past the
    // name. False (the walk ended with 25236) when they do not fit the file.
    bool ZipReadTail(THandle h, std::uint16_t bitFlag, std::uint32_t nameLen,
                     std::uint32_t extraLen, std::uint32_t commentLen, std::string &comment);
    void ZipNextDisk();
    std::int64_t ZipDataDescriptor(THandle h, TLocal &l);
    // Split sets on a fixed disk: the file of a part (0-based), and the move to it.
    std::string ZipSplitPartName(std::int32_t part) const;
    bool ZipOpenSplitPart(std::int32_t part);
    std::int32_t zipSplitPart_ = -1;    // the part being walked; -1: not a split set

    bool newVolume_ = false;
    std::uint32_t volumeGeneration_ = 0;
    std::uint32_t recordsRead_ = 0;     // ZIP records read in this Activate
    std::int32_t volumeChanges_ = 0;    // volume moves in this Activate (bounded)

    // Read-ahead window of ReadAt: a listing reads many small pieces in file
    // order, and one system call per piece would dominate a large directory.
    // The window belongs to one open volume; any sign of another volume
    // (handle, size, volume number, MarkNewVolume) drops it.
    struct ReadWindow {
        std::vector<std::uint8_t> bytes;
        std::int64_t start = 0;
        THandle handle = INVALID_HANDLE;
        std::uint32_t archiveSize = 0;
        std::int32_t volumeNumber = 0;
        std::uint32_t generation = 0;
        bool valid = false;
    } window_;
    bool WindowHolds(THandle h, std::int64_t offset, std::uint32_t n) const;

};
