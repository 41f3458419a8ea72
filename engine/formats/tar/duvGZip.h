// TGZip, the gzip writer: every selected file becomes a gzip file of its own
// (notes.txt -> notes.txt.gz) beside ArchiveFile, with one member that names
// the source. It replaces TCompBase's whole run: there is no archive to
// update, only outputs to create.
//
// An output is written into a temporary file in its folder and renamed over
// the old one only when complete, so a failure never leaves a damaged or
// half-written .gz behind; a moved source is erased only after that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/duvBase.h"

class TGZip : public TCompBase {
public:
    TGZip();

    // The writer's own type; appends DefaultExt to ArchiveFile unless it ends so.
    void SetArcType(TArcType value) override;
    void CompressIT() override;

    // One member of src (from its current position to its end) into out:
    // header with the name, deflate data (an empty stream for an empty
    // source), CRC-32 and size. The number of source bytes.
    std::uint64_t PackGzFile(THandle src, THandle out, const std::string &storedName,
                             std::uint32_t mtime);
    static std::string CompressionMethodUsed(int method);
    // The output written last (empty before the first).
    const std::string &LastOutput() const { return lastOutput_; }

protected:
    std::string StandardExt() const override { return ".gz"; }
    TCompressMethodState AllowedMethods() const override {
        return static_cast<TCompressMethodState>(1u << cmDeflate);
    }

private:
    struct TSource {
        std::string path;
        std::uint32_t size = 0, date = 0;
    };
    void Gather();
    // False when the operation ends.
    bool PackOne(const TSource &s);
    void WriteAll(THandle out, const void *buf, std::size_t n, const std::string &name);

    std::vector<TSource> files_;
    std::string lastOutput_;
};
