// TZipCheck tests an archive: it runs the extractor of the archive's format in
// test mode with a write procedure that only decrypts and runs the CRC, and
// reports per entry whether the CRC matched.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/duvBase.h"

using TOnIntegrityEnd = std::function<void(TObject *Sender, const std::string &FN)>;
using TOnIntegrityStatus =
    std::function<void(TObject *Sender, const std::string &FN, bool PassFail)>;

class TZipCheck : public TUnBase {
public:
    TZipCheck();
    ~TZipCheck() override;

    bool VerifyStoredDirs = false;
    TOnIntegrityEnd OnEnd;               // hides the extractors' OnEnd
    TOnIntegrityStatus OnStatus;

    // Runs the test; results arrive through OnStatus and OnEnd, errors through OnError.
    void Activate();

    // The extractor component for an archive type; null when the type has none yet.
    static std::unique_ptr<TUnBase> CreateExtractor(TArcType type);

private:
    std::unique_ptr<TUnBase> inner_;
};
