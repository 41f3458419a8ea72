// libFuzzer target of the listing walk (TVovOR::Activate): the input is
// written to a file and listed once as detection sees it and then as every
// valid archive type in turn (ForceArcType), each at the start offset its
// reader expects (0-based for the ZIP family, 1-based for the others; the
// ZIP family both through its local headers and through a central directory
// at 0). Every handler is assigned, and the per-entry values are all read in
// OnRead, so each format's step and values run on hostile bytes. Volume and
// disk questions are refused, so a run touches no other file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/listing/duvVovOR.h"
#include "fuzz/FuzzWorkspace.h"

namespace {

TFuzzWorkspace &Ws() {
    static TFuzzWorkspace w("kvarn-fuzz-list");
    return w;
}

class FuzzListing : public TVovOR {
public:
    FuzzListing() {
        FileSpec.Add("*.*");
        ShowEmptyDirs = true;
        OnActivate = [](TObject *) {};
        OnDeactivate = [](TObject *) {};
        OnReadBegin = [](TObject *) {};
        OnReadEnd = [](TObject *) {};
        OnReadFile = [this](TObject *, const std::string &name) { sink_ += name.size(); };
        OnRead = [this](TObject *, std::int32_t offset, std::int32_t filenum) {
            sink_ += static_cast<std::size_t>(offset) + static_cast<std::size_t>(filenum) +
                     FileName().size() + MethodText.size() + FileComment.size() +
                     FileAttrToString(ExternalAttr, '-').size() + PackedSize + UnpackedSize +
                     FileCrc + Ratio + VersionMadeBy + VersionNeeded + InternalAttr + MethodCode +
                     (Encrypted ? 1 : 0) + (IsDirectory ? 1 : 0) + VolumeName.size();
            int y, mo, d, h, mi, s;
            DecodeDateTime(Date, y, mo, d, h, mi, s);
            sink_ += static_cast<std::size_t>(y + mo + d + h + mi + s);
        };
        OnTotals = [this](TObject *, std::int32_t u, std::int32_t p, std::int32_t r, std::int32_t n) {
            sink_ += static_cast<std::size_t>(u) + static_cast<std::size_t>(p) +
                     static_cast<std::size_t>(r) + static_cast<std::size_t>(n);
        };
        OnError = [](TObject *, const std::string &, const std::string &, const std::string &,
                     std::int32_t code) {
            if (code < 25101 || code > 26899) std::abort();
        };
        OnElapsedTime = [](TObject *, float) {};
        OnNextVolume = [](TObject *, std::string &, const std::string &, bool, bool &cancel) {
            cancel = true;
        };
        OnGetZipFirstDisk = [](TObject *, bool &cancel) { cancel = true; };
        OnGetZipLastDisk = [](TObject *, bool &cancel) { cancel = true; };
        OnGetZipNextDisk = [](TObject *, const std::string &, bool &cancel) { cancel = true; };
        OnInsertDisk = [](TObject *, const std::string &, bool &cancel) { cancel = true; };
        OnCorruptZipHeader = [](TObject *, std::uint8_t, bool &cancel) { cancel = false; };
    }
    std::size_t sink_ = 0;
};

void ListAs(const std::string &file, int type, std::int64_t start, std::uint8_t zipStatus) {
    FuzzListing comp;
    comp.SetArchiveFile(file);
    if (type >= 0) {
        comp.ForceArcType(static_cast<TArcType>(type), start);
        comp.HeaderStatus = zipStatus;
    }
    comp.Activate();
    TStringList names;
    if (type < 0) comp.FilesInArchive(&names);
    std::string comment;
    comp.GetArchiveComment(comment);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string &file = Ws().Write(data, size);

    ListAs(file, -1, 0, 0);   // as detected
    for (int t = atAce; t < ArcTypeCount; ++t) {
        if (InArcSet(Zip_ArcType, static_cast<unsigned>(t))) {
            ListAs(file, t, 0, 0);   // local headers
            ListAs(file, t, 0, HS_END_FOUND | HS_CENTRAL_FOUND | HS_LOCAL_FOUND);
        } else {
            ListAs(file, t, 1, 0);
        }
    }
    return 0;
}
