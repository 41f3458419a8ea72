// A TZipCommon whose header queries and archive type the tests set directly.
#pragma once

#include "engine/core/duvBase.h"

// Makes TZipCommon usable without a concrete archive: the header queries answer from public
// fields, and refused volumes are counted before the base class handles them.
class TTestComponent : public TZipCommon {
public:
    void SetType(TArcType t) { StoreArcType(t); }
    void SetCurrentName(const std::string &name) { fileName_ = name; }
    std::size_t ArjPosition() const { return arjPasswordPos_; }

    bool isDirectory = false;
    // The gzip signature bytes 1F 8B, read as a little-endian word.
    std::uint16_t gzipMagic = 0x8B1F;
    std::uint8_t hostOS = 0;
    int refused = 0;

protected:
    bool CurrentEntryIsDirectory() const override { return isDirectory; }
    std::uint16_t CurrentGZipMagic() const override { return gzipMagic; }
    std::uint8_t CurrentHostOS() const override { return hostOS; }
    void OnVolumeRefused() override {
        ++refused;
        TZipCommon::OnVolumeRefused();
    }
};
