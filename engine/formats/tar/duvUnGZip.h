// TUnGZip: the extractor of gzip files (all their members into one output)
// and Unix compress files. When the decompressed data are a TAR archive, the
// TAR is extracted in the same run (OnNestedTarFile may decline).
//
// gzip headers are read with every optional field (FEXTRA, FNAME, FCOMMENT,
// FHCRC) bounded by the file. Each member is inflated on its own and must
// end with its own CRC-32 and size; the next member follows directly. A
// following part that is no member ends the entry with error 25264, so data
// are never half-read silently.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/duvBase.h"

// One member header as read.
struct TGZipMember {
    std::uint16_t Magic = 0;
    std::uint8_t Method = 0, Flags = 0;
    std::uint32_t MTime = 0;
    std::string Name;          // stored bytes of FNAME
    bool HasName = false;
    std::uint64_t DataStart = 0;
};

enum class TGZipHeaderRead : std::uint8_t { Ok, Truncated, Unsupported, Encrypted };

// Reads the member header at pos (file of fileSize bytes).
TGZipHeaderRead ReadGZipMember(THandle h, std::uint64_t pos, std::uint64_t fileSize, TGZipMember &m);

// The name a member comes out under: its stored name, or the archive's name
// without its compressed extension (".tgz" and ".taz" becoming ".tar"), as
// gzip -d names it. The listing shows the same name, so that a listed entry
// is one the extractor matches.
std::string GZipOutputName(const std::string &archiveFile, const TGZipMember &m);

class TUnGZip : public TUnBase {
public:
    TUnGZip();

    TDeleteOptions GzTarDeleteOptions = doAllowUndo;   // kept for the settings; no operation uses it
    // Entries of a TAR found inside; empty: FileSpec, as for the member itself.
    TStringList NestedFileSpec;

    void ExtractIT(THandle &archive, THandle &out) override;
    // The output name of the current member: its stored name or the
    // archive's name, ".tgz" becoming ".tar" and the compressed extension gone.
    std::string InitializeHeader(THandle &archive);
    bool OpenAndExtractFile(THandle &archive, THandle &out);

    // The TAR file the last run found inside and extracted (empty when none).
    const std::string &NestedTarFile() const { return nestedTar_; }

    // Called with the first block of decompressed data: whether it starts a TAR
    // that is to be extracted too (asks OnNestedTarFile).
    bool ArcPutBlock(const std::uint8_t *buf, std::uint32_t n);

private:
    // Every member from DataStart on; true when all decoded and matched their trailers.
    bool InflateMembers(THandle &archive, THandle &out);
    bool ExtractNestedTar(const std::string &tarFile, bool toFiles);

    TGZipMember member_;
    std::uint64_t fileSize_ = 0;
    bool nested_ = false;
    THandle tempTar_ = INVALID_HANDLE;   // the TAR's copy while only testing
    std::string tempTarName_;
    std::string nestedTar_;
    // The names given select entries of the TAR inside, not the member.
    bool tarOnlyAsMeans_ = false;
};
