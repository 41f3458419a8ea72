// TUnRar, the extractor of RAR archives, volume sets and self-extracting RAR
// files. Decoding is left to unrar.so, loaded by name when first needed; the
// component walks the headers itself (duvRarWalk) only to count and size the
// selected entries.
//
// What the decoders cannot do is reported per entry and the other entries
// still come out: RAR 1.5/2.x compression (25326) and encryption (25290,
// "encrypted RAR is not supported"; no password is asked for). Stored names
// pass the unsafe-name rules, a symbolic link is made only when its target
// stays inside the destination, hard links and file copies are written as
// copies, and an existing file is replaced only once the new one is complete
// and checked: the library writes a temporary file beside it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/core/duvBase.h"

struct RARHeaderData;

class TUnRar : public TUnBase {
public:
    TUnRar();

    void ExtractIT(THandle &archive, THandle &out) override;
    // Walks the set's headers: the number of selected entries, their sizes
    // (ArchiveTotal) and newest date; creates the stored folders when asked.
    // complete: every volume of the set was walked to its end.
    std::int32_t GetTotalSize(const std::string &archiveName, bool &complete);
    // The engine error a library result stands for (0: none).
    static std::int32_t OutProcessFileError(int code);
    // Whether a link's stored target, taken from the folder of the link's
    // output name, stays inside ExtractDir.
    bool LinkTargetInside(const std::string &outName, const std::string &target) const;

    // Library callbacks.
    int OnData(const unsigned char *block, std::size_t size);
    int OnVolume(void *handle, const char *volumeName, int mode);

private:
    void ExtractFile(bool test);
    // One selected entry; the verdict.
    bool ProcessEntry(void *handle, const RARHeaderData &hd, THandle &out);
    bool ExtractToDisk(void *handle, const RARHeaderData &hd, std::uint32_t dosDate);
    bool LocalOnEnd(int result, const RARHeaderData &hd, const std::string &why);
    // Reports a failed entry (why, code), counts it off and ends it failed.
    bool FailEntry(const std::string &why, std::int32_t code, const RARHeaderData &hd);

    THandle *out_ = nullptr;
    bool toFile_ = false;                    // the library writes; the callback only runs the CRC
    std::uint64_t entryDone_ = 0, entrySize_ = 0;
    std::map<std::string, std::string> written_;   // stored name -> file written (hard links, copies)
};
