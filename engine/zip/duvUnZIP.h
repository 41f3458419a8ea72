// TUnZip, the extractor of ZIP archives, self-extracting ZIP programs and
// spanned ZIP sets: entries from the central directory or, when none can be
// trusted, from the local headers; passwords; the data handed to duvInflate.
//
// Entries are named exactly as the listing names them (the central name,
// decoded by DecodeZipEntryName), so what a listing shows is what extraction
// writes, and a local header cannot smuggle in another name.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/duvBase.h"

class TUnZip : public TUnBase {
public:
    TUnZip();

    void ExtractIT(THandle &archive, THandle &out) override;

    // Number of selected entries.
    std::int32_t BuildHeadArray(THandle &archive);
    std::int32_t BuildRecoveryHeadArray(THandle &archive);
    void ProcessHeaders(THandle &archive, THandle &out);
    void ProcessRecoveryHeaders(THandle &archive, THandle &out);
    // The CRC verdict of the entry.
    bool OpenAndExtractFile(THandle &archive, THandle &out, std::uint32_t attributes);
    // How an entry's data ended against the sizes the archive declares.
    enum class TDataCheck : std::uint8_t { Whole, Long, Short, DiskFailed };
    // Decodes the entry's data (the file at its first byte, past an
    // encryption header), never writing more than its unpacked size.
    TDataCheck DecodeEntry(THandle &archive, THandle &out, const TInflateRec &rec);
    // A password passed the check for the current entry.
    bool RequestPassword(THandle &archive);

    // The local header of the entry being extracted.
    const TLocal &CurrentLocal() const { return local_; }

protected:
    // Data of an entry that goes on on the next disk of a spanned or split
    // set is read on there.
    std::uint32_t DataRead(THandle &f, TStream *stream, void *buf, bool encrypted,
                           std::uint8_t size, std::uint32_t count, TDataType type) override;

    // What the list keeps beside the location and the header copy: the
    // decoded name, the sizes and CRC as finally known (ZIP64 field, data
    // descriptor) and the full local header offset.
    struct TEntryInfo {
        std::string name;
        std::uint32_t packed = 0, unpacked = 0, crc = 0;
        std::uint64_t localOffset = 0;
    };

    // Puts the disk (1-based) of a spanned set (removable disks) or a split
    // set (x.z01, x.z02 ... x.zip on a fixed disk) in place; true at once for
    // a single-file archive.
    bool ZipGetDisk(THandle &h, std::int32_t disk);
    std::string SplitPartName(std::int32_t disk) const;
    // Reads the local header at offset and leaves the file at the entry's
    // data; false (after an error naming the entry) when it is not there or
    // the data would run past the end of the file.
    bool SeekEntryData(THandle &archive, std::uint64_t offset, const std::string &name);
    void ProcessList(THandle &archive, THandle &out, bool recovery);
    // Each entry's local header and data must lie in a range of its own:
    // NoteEntryRange records one (from its local header), EntriesOverlap
    // tells whether any two share bytes.
    void NoteEntryRange(THandle &archive, std::uint64_t localOffset, std::uint32_t packed);
    bool EntriesOverlap();
    // An entry with an empty name holding data is reported (true) and skipped.
    bool NamelessData(const std::string &name, std::uint32_t packed, std::uint32_t unpacked);

    TUnBaseHeaderObj headers_;           // the extraction list of one ExtractIT
    std::vector<TEntryInfo> info_;       // beside headers_, same order
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;   // [header, data end) of every entry
    bool passwordFailed_ = false;        // for the rest of one extraction
    bool headerShort_ = false;           // the encryption header could not be read
    bool abort_ = false;                 // a spanned set's disk was refused mid-entry
    std::int32_t currentDisk_ = 1;       // the disk of a set whose file is open
    TLocal local_{};                     // the local header of the current entry
};

// The same component under another class name, for JAR archives.
class TUnJar : public TUnZip {};
