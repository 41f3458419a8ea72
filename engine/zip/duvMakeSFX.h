// TMakeSfx: turns an archive into a self-extracting program, the stub file
// followed by the whole archive. For ZIP and JAR the directory offsets are
// moved by the stub's size, so that a reader can take them as positions in
// the new file. The stub is "Kvarn" + type word + ".SFX" in SfxStubDir.
#pragma once

#include <string>

#include "engine/core/duvBase.h"

class TMakeSfx : public TZipCommon {
public:
    TMakeSfx();

    // Detects the archive's type and proposes a target when none is set.
    void SetArchiveFile(const std::string &name) override;

    // The self-extractor to write; when empty and the archive exists, the
    // archive's name with its extension replaced by ".exe" (the file name in
    // lower case).
    std::string GetTargetFile();
    void SetTargetFile(const std::string &name) { targetFile_ = name; }

    // Where the stubs are; kept with a trailing separator. Defaults to the
    // running program's folder.
    const std::string &SfxStubDir() const { return stubDir_; }
    void SetStubDir(const std::string &dir);

    // Writes the target. True when it is complete; errors go through OnError.
    bool CreateSfx();

private:
    std::string targetFile_;
    std::string stubDir_;
};
