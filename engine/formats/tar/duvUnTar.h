// TUnTar, the extractor of TAR archives, and the header walk that the TAR
// writer shares with it.
//
// A TAR entry may be announced by helper entries before its own header: GNU
// long names and long link targets ('L', 'K') and pax extended headers ('x',
// and the global 'g'). The walk folds them into the entry that follows, and
// the ustar prefix into the name, so both reader and writer see one entry
// with its full name and the byte range it occupies (helpers included).
//
// Archive bytes are hostile: a header must carry a valid checksum, every size
// and offset is checked against the file before the walk moves on, and link
// entries never reach the file system as links. A hard link is written as a
// copy of the earlier entry it names (its data are in the archive); a
// symbolic link, a device or a FIFO is not created at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <set>
#include <vector>

#include "engine/core/duvBase.h"

// One entry as the walk found it.
struct TTarEntry {
    std::int64_t Start = 0;          // first helper header, else the entry's own header
    std::int64_t Header = 0;         // the entry's own 512-byte header
    std::int64_t Data = 0;           // first data byte
    std::uint64_t Size = 0;          // data bytes stored in the archive
    std::int64_t Next = 0;           // where the next entry starts
    std::string Name;                // stored bytes, '/' separators
    std::string LinkName;            // stored bytes of a link's target
    char Type = '0';
    std::int64_t MTime = 0;          // Unix seconds
    bool TimeOk = true;              // MTime was readable
    std::uint64_t RealSize = 0;      // the file's own size (a sparse file's is more than Size)
    bool Sparse = false;             // a GNU sparse file: its data are not stored as they are
    std::array<std::uint8_t, 512> Block{};   // the entry's own header
};

enum class TTarStep : std::uint8_t {
    Entry,   // an entry was read
    End,     // a zero block or the end of the file: the archive ends here
    Bad,     // a damaged header
    Cut,     // the entry (filled in) has data running past the end of the file
    Short,   // the file ends inside a helper entry (long name, pax): no entry
};

// Reads the entry at pos of an archive of fileSize bytes: the one TAR walker,
// used by the listing, the extractor and the writer.
TTarStep ReadTarEntry(THandle h, std::int64_t pos, std::uint64_t fileSize, TTarEntry &e);

// A TAR numeric field: octal text (blanks and NULs around it) or GNU base-256.
// False for anything else, negative values included.
bool TarNumber(const std::uint8_t *field, std::size_t len, std::uint64_t &value);
// The stored checksum matches the sum of the block (unsigned, or the signed
// sum old tars wrote).
bool TarChecksumOk(const std::uint8_t *block512);
// The sum of the block with the checksum field counted as blanks.
std::uint32_t TarChecksum(const std::uint8_t *block512);
// A stored name in the inside form: UTF-8 as it is, anything else from OEM;
// '/' become '\'.
std::string TarInsideName(const std::string &stored);

class TUnTar : public TUnBase {
public:
    TUnTar();

    void ExtractIT(THandle &archive, THandle &out) override;
    // Number of selected entries.
    std::int32_t BuildHeadArray(THandle &archive);
    void ProcessHeaders(THandle &archive, THandle &out);
    bool OpenAndExtractFile(THandle &archive, THandle &out, const TTarEntry &e);

private:
    // The data of a hard link's target: the latest earlier entry of that name
    // holding data. Null when there is none.
    const TTarEntry *LinkTarget(std::size_t index) const;

    // Symbolic links are made last, once every file is out, and only when
    // they point inside the destination without passing through another
    // link of the archive: no entry can then be written through one.
    void MakeSymbolicLinks();
    // Why the link `name` (inside form) to `target` is not made; empty: it is.
    std::string LinkRefusal(const std::string &name, const std::string &target) const;

    std::vector<TTarEntry> items_;      // the selected entries, in archive order
    std::vector<TTarEntry> links_;      // the selected symbolic links
    std::set<std::string> linkNames_;   // every symbolic link's inside name
    std::vector<TTarEntry> regular_;    // every earlier regular file, for hard links
};
