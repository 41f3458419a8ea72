// TZipCheck: runs the extractor of the archive's format in test mode. The
// extractor's write procedure is replaced by one that only decrypts and runs
// the CRC, so nothing reaches a disk; the extractor's end of entry becomes
// OnStatus. The extractors come from one table: a format plugs in by adding
// its line.
#include "engine/listing/duvZipCheck.h"

#include "engine/core/Err_msgs.h"
#include "engine/formats/cab/duvUnCab.h"
#include "engine/formats/tar/duvUnGZip.h"
#include "engine/formats/lha/duvUnLha.h"
#include "engine/formats/tar/duvUnTar.h"
#include "engine/zip/duvUnZIP.h"

namespace {

struct TExtractorRow {
    TArcTypeSet types;
    std::unique_ptr<TUnBase> (*make)();
};

const TExtractorRow kExtractors[] = {
    {ArcSet({atZip, atZipExe, atZipMV}),
     [] {
         auto zip = std::make_unique<TUnZip>();
         zip->SetZipCmntBufSize(32000);
         return std::unique_ptr<TUnBase>(std::move(zip));
     }},
    {ArcSet({atJar}), [] { return std::unique_ptr<TUnBase>(std::make_unique<TUnJar>()); }},
    {ArcSet({atTar}), [] { return std::unique_ptr<TUnBase>(std::make_unique<TUnTar>()); }},
    {ArcSet({atGZip}), [] { return std::unique_ptr<TUnBase>(std::make_unique<TUnGZip>()); }},
    {Lha_ArcType, [] { return std::unique_ptr<TUnBase>(std::make_unique<TUnLha>()); }},
    {Cab_ArcType, [] { return std::unique_ptr<TUnBase>(std::make_unique<TUnCab>()); }},
};

} // namespace

TZipCheck::TZipCheck() = default;
TZipCheck::~TZipCheck() = default;

std::unique_ptr<TUnBase> TZipCheck::CreateExtractor(TArcType type) {
    for (const TExtractorRow &row : kExtractors)
        if (InArcSet(row.types, type)) return row.make();
    return nullptr;
}

void TZipCheck::Activate() {
    try {
        if (ArchiveFile().empty() || !InArcSet(Verify_ArcType, ArcType()))
            RaiseError(ArchiveFile(), "", "", E_INVALIDARC);
        if (!OnStatus) RaiseError(ArchiveFile(), "OnStatus", "", E_REQUIREDEVENT);
    } catch (const E_RAISE &) {
        return;   // reported through OnError
    }
    if (ArchiveFile().empty() || !OnStatus) return;   // cancelled: RaiseError did not raise

    FileCount = 0;
    SetCancel(false);
    if (OnElapsedTime) Timer.Start();
    const auto stopTimer = [this] {
        Timer.Stop();
        if (OnElapsedTime) OnElapsedTime(this, Timer.Elapsed());
    };

    inner_ = CreateExtractor(ArcType());
    if (!inner_) {
        RaiseErrorStr(ArchiveFile(), "", "", E_INVALIDARC);
        stopTimer();
        return;
    }
    TUnBase &x = *inner_;
    try {
        x.WriteBlock = [&x](THandle &, TStream *, bool updateCrc, std::uint32_t count,
                            std::uint8_t size, bool encrypted, void *buf) {
            x.UpdateEncryptBuffer(encrypted, buf, count);
            if (updateCrc) x.UpdateCrcBuffer(size, buf, count);
            return count;
        };
        x.CreateStoredDirs = VerifyStoredDirs;
        x.UseStoredDirs = false;
        x.SetArchiveFile(ArchiveFile());
        x.FileSpec.Assign(FileSpec);
        x.Passwords.Assign(Passwords);
        x.PasswordAttempts = PasswordAttempts;
        x.OnEnd = [this](TObject *sender, const std::string &fn, bool pass) {
            OnStatus(sender, fn, pass);
            if (OnEnd) OnEnd(sender, fn);
        };
        if (OnNextVolume)
            x.OnNextVolume = [this](TObject *, std::string &volume, const std::string &id,
                                    bool exists, bool &cancel) {
                OnNextVolume(this, volume, id, exists, cancel);
            };
        x.OnBegin = OnBegin;
        x.OnActivate = OnActivate;
        x.OnDeactivate = OnDeactivate;
        x.OnError = OnError;
        x.OnGetPassword = OnGetPassword;
        x.OnGetZipFirstDisk = OnGetZipFirstDisk;
        x.OnGetZipNextDisk = OnGetZipNextDisk;
        x.OnGetZipLastDisk = OnGetZipLastDisk;
        x.OnProgress = OnProgress;
        x.OnCorruptZipHeader = OnCorruptZipHeader;
        x.OnNestedTarFile = OnNestedTarFile;
        x.OnFileExists = OnFileExists;
        x.ShareCancelFlag(CancelFlagRef());

        x.ExtractToVerify();
        FileCount = x.FileCount;
        // A compressed TAR is tested as the TAR inside it.
        if (x.ArchiveFile() != ArchiveFile() && x.ArcType() != ArcType())
            SetArchiveFile(x.ArchiveFile());
    } catch (...) {
        // The inner extractor reported what went wrong.
    }
    Passwords.Assign(x.Passwords);   // passwords typed during the test carry over
    stopTimer();
    inner_.reset();
}
