// TUUDecode, the extractor of text-encoded files (type atUue): each UUE,
// XXE or Base64 section in turn (a text may carry several files), found and
// decoded by TUUTextReader, following its volumes. A section that goes on in another file continues in the next
// volume (x.uue, x.uu1, x.uu2 ...; x.001, x.002 ...), whether that file
// repeats the "begin" line or holds only the rest of the data.
//
// A section that ends without its end line (the input ran out, a volume was
// refused, a cancel) fails: error 25168, OnEnd with false and the partial
// output removed, so no cut file is left looking complete.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/duvBase.h"

class TUUDecode : public TUnBase {
public:
    TUUDecode();

    // Lines read for the start of a section before giving up.
    std::uint32_t MaxHeaderLines = 100;
    // The number of the file opened; the next volume is number + 1. Files
    // whose extension is a number start from that number instead.
    std::int32_t VolumeStartNum() const { return volumeStartNum_; }
    void SetVolumeStartNum(std::int32_t n);   // at most 10

    void ExtractIT(THandle &archive, THandle &out) override;

    // The name of volume n of a set whose first file is name: the end of the
    // extension becomes the digits of n (.UUE: .UU1, .U12, .123); a name
    // without extension gets them appended. Shared with the encoder.
    static std::string VolumeFileName(const std::string &name, std::int32_t n);
    // The number an extension of digits stands for ("x.001" is volume 1); -1 else.
    static std::int32_t VolumeNumberOf(const std::string &name);

private:
    // Decodes into out (pending: bytes the section's first line gave);
    // true when the section was complete.
    bool DecodeSection(THandle &archive, THandle &out, class TUUTextReader &reader,
                       class TUULineSplitter &split, std::string &pending);
    // One section whose start the reader has seen: checked against the file
    // specification, decoded to its file or read through; false ends the run.
    bool ExtractSection(THandle &archive, THandle &out, class TUUTextReader &reader,
                        class TUULineSplitter &split, std::string &first);
    // Opens the next volume in place of archive; false when refused or absent.
    bool NextVolume(THandle &archive, std::int32_t &number);
    // Reads the next block of the current file into the splitter; false at its end.
    bool Refill(THandle &archive, TUULineSplitter &split);
    // Writes what the reader decoded (all of it when `all`, else whole blocks).
    void Flush(THandle &out, std::string &pending, bool all);

    std::int32_t volumeStartNum_ = 0;
    std::uint64_t produced_ = 0;
    std::uint64_t readTotal_ = 0;
    bool discard_ = false;   // reading through a section that is not extracted
};
