// TUUEncode, the text encoder: one file as UUE, XXE or Base64 text, split
// into volume files of KBytesPerVolume × 16 lines when asked.
//
// Used on its own, ArchiveFile is the file to encode and OutFilename the
// text to write. Through the table of writers (kvarn-cli add, the Add
// dialog) OutFilename stays empty: ArchiveFile is then the text to write and
// FileSpec names the one file to encode.
//
// The text is written to temporary files beside the output and put in
// place only when every volume is complete, so a failure or a cancel leaves
// an existing output as it was. Base64 text ends with "====" and no byte
// count, which mail readers and decoders would take for data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/duvBase.h"

class TUUEncode : public TCompBase {
public:
    TUUEncode();

    const std::string &OutFilename() const { return outFilename_; }
    // Without a "." the default extension of the method is appended; "."
    // alone clears the name.
    void SetOutFilename(const std::string &name);
    std::int32_t KBytesPerVolume = 0;    // 0: one file
    bool WriteTableToFile = false;       // a "table" of the alphabet before the data
    // The volumes the last run wrote beyond the first file.
    std::int32_t ExtraVolumes() const { return extraVolumes_; }

    // Always atUue.
    void SetArcType(TArcType value) override;
    // The whole operation (no update list: the output is written anew).
    void CompressIT() override;

protected:
    std::string StandardExt() const override;
    TCompressMethodState AllowedMethods() const override {
        return static_cast<TCompressMethodState>((1u << cmUUEncode) | (1u << cmXXEncode) | (1u << cmBase64));
    }

private:
    class TTextOut;
    // The one file FileSpec names; empty after an error was reported.
    std::string InputFromFileSpec();
    // Whether the output may be written (asks about an existing one).
    bool MayWrite(const std::string &output);
    bool EncodeIT(const std::string &input, const std::string &output);
    void encode_file(THandle &in, std::uint64_t size, TTextOut &text, const std::string &name);

    std::string outFilename_;
    std::int32_t extraVolumes_ = 0;
};

// One line of encoded text (without line end) for n (at most 57) bytes.
std::string UUEncodeLine(TCompressMethod method, const std::uint8_t *p, std::size_t n);
