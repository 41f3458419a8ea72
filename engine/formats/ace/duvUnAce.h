// TUnAce, the extractor of ACE archives, volume sets and self-extracting
// ACE files. The decoding is done by the outside library "unace.dll"
// (unace.so here), bound by name when first needed; the component walks the
// headers itself (through the shared ACE header reader) only to count and
// size the selected entries.
//
// Output to disk goes to a temporary file beside the target, which replaces
// an existing file only after the entry was decoded completely and passed
// its CRC check, so a failure never costs the user the file already there.
// Encrypted entries are reported one by one as unsupported.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/duvBase.h"

class TUnAce : public TUnBase {
public:
    TUnAce();

    void ExtractIT(THandle &archive, THandle &out) override;
    // The whole run through the library; test: no files are written by it.
    void ExtractFile(const std::string &archiveName, bool test);
    // Counts the selected entries of the archive and its following volumes
    // (those found by name) and sets the totals and the newest date.
    std::int32_t GetTotalSize(const std::string &archiveName);
    // The entry's verdict from the library's result and the running CRC.
    bool LocalOnEnd(int libraryResult, std::uint32_t storedCrc);
    // The engine error of a library result (0: none).
    static std::int32_t OutProcessFileError(int code);

    // The library bound by name ("unace.dll"); tests name a missing one.
    void SetLibraryName(const std::string &name) { libraryName_ = name; }

    // Library callbacks (public for the C trampolines).
    int OnLibraryData(unsigned char *data, std::size_t size);
    int OnLibraryVolume(char *chosen, std::size_t chosenSize, int mode);

private:
    void ExtractEntry(void *handle, const std::string &name, std::uint32_t attr, std::uint32_t date,
                      std::uint32_t crc, bool test);

    std::string libraryName_ = "unace.dll";
    THandle *out_ = nullptr;               // the output of the entry being tested
    bool libraryWrites_ = false;           // the library writes the entry's file
    std::uint64_t entryDone_ = 0;
    std::uint64_t entrySize_ = 0;
    std::int32_t volumeNumber_ = 0;
    std::string callbackError_;            // an exception the data callback swallowed
    std::int32_t callbackErrorCode_ = 0;
};
