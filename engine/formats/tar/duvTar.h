// TTar, the TAR writer: new archives and updates through TCompBase, which
// rewrites the archive into a temporary file and replaces it only when
// complete. Kept entries are copied byte for byte with their helper headers
// (long names, pax records); renamed ones get a new name and checksum.
//
// A name of up to 99 bytes goes into the name field; a longer one is split
// into the POSIX prefix and name fields where a '/' allows it (the header
// then carries the POSIX magic, since only POSIX readers look at the prefix),
// otherwise a GNU long-name entry precedes the header. Names that are not
// plain ASCII are stored in UTF-8. The archive ends with two zero blocks
// and is padded to a multiple of 20 blocks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"

// The name the gzip member of a gzipped TAR stores: "x.tar" for x.tar.gz,
// x.tgz and x.taz.
std::string GzipTarMemberName(const std::string &archiveName);

class TTar : public TCompBase {
public:
    TTar();

    std::uint8_t UnixUID = 2;
    std::uint8_t UnixGID = 2;
    const std::string &UnixUName() const { return uname_; }
    const std::string &UnixGName() const { return gname_; }
    void SetUnixUName(const std::string &v) { uname_ = v.substr(0, 32); }
    void SetUnixGName(const std::string &v) { gname_ = v.substr(0, 32); }

    // The writer's own type, whatever is asked for.
    void SetArcType(TArcType value) override;

    // The header blocks (helpers included) that store `name` as a folder or
    // a file of `size` bytes with mtime, each with its checksum.
    std::vector<std::uint8_t> MakeHeaders(const std::string &storedName, bool folder,
                                          std::uint64_t size, std::int64_t mtime) const;
    // The checksum of a 512-byte header block.
    static std::uint32_t CalcChkSum(const std::uint8_t *block512);

protected:
    std::string StandardExt() const override { return ".tar"; }
    TCompressMethodState AllowedMethods() const override {
        return static_cast<TCompressMethodState>((1u << cmTarred) | (1u << cmGzipTar));
    }
    std::uint32_t GetHeaderSize(int index) override;
    bool GetFirst(std::string &name, THandle h) override;
    bool GetNext(std::string &name, THandle h) override;
    bool ReadHeader(std::string &name, THandle h) override;
    void ArcToList(THandle &archive) override;
    bool PackFile(THandle &temp, int index, TCompBaseFileInfo &info) override;
    void doPCopy(THandle &archive, THandle &temp, int index) override;
    void doCleanUp(THandle &temp) override;
    // A gzipped TAR (cmGzipTar) is gzipped on its way over the archive.
    bool doMove(const std::string &tempName, const std::string &archiveName, TTempFile &temp) override;

private:
    void WriteAll(THandle &temp, const void *buf, std::size_t n, const std::string &name);
    void Pad(THandle &temp, std::uint64_t dataBytes, const std::string &name);

    std::string uname_ = "root", gname_ = "root";
    // Bytes from an entry's first header to its data (helpers included), by entry.
    std::map<const TCompBaseHeaderItem *, std::uint32_t> headerBytes_;
    std::int64_t readPos_ = 0;   // the listing walk's next entry
};
