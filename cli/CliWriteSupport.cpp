/*
 * Settles what kind of archive a command writes, builds the writer for it and follows its run.
 * ChooseWriteType yields a type and a gzipped-TAR flag, which MakeWriter turns into a configured
 * writer; ChooseTextEncoding can then refine the method of a UUE writer. TWriteRun hooks itself
 * into the writer's events on construction, and its Run starts the compression and reduces the
 * outcome to one bool. The counters and the read-only flag are filled by those events, so they
 * mean something only after Run.
 */
#include "cli/CliWriteSupport.h"

#include <iostream>

#include "cli/CliCommands.h"
#include "engine/core/Err_msgs.h"
#include "engine/core/duvSysUtils.h"
#include "engine/listing/duvFormats.h"
#include "engine/listing/duvWriters.h"

namespace cli {

namespace {

// ".tar.gz" and ".tgz" name gzipped TAR archives.
bool NamedGzipTar(const std::string &name) {
    const std::string lower = LowerCase(name);
    return lower.ends_with(".tgz") || lower.ends_with(".tar.gz");
}

} // namespace

// The userPath goes into messages and enginePath into file access. On a status other than EXIT_OK
// the error has been reported and type may be unset, so callers must stop there.
int ChooseWriteType(const std::string &typeName, const std::string &userPath,
                    const std::string &enginePath, TArcType &type, bool &gzipTar) {
    gzipTar = false;
    const TWriteName *asked = nullptr;
    if (!typeName.empty()) {
        asked = FindWriteName(typeName);
        if (!asked) return UsageError("add: unknown archive type '" + typeName + "'", "add");
    }
    if (duvFileExists(enginePath)) {
        if (const int status = DetectExisting(userPath, enginePath, type)) return status;
        gzipTar = type == atGZip && NamedGzipTar(userPath);
        if (gzipTar) {
            // The TAR writer reads the archive it updates as a plain TAR.
            PrintError(userPath + ": a compressed TAR cannot be added to; add to the .tar, or write a new archive");
            return EXIT_USAGE;
        }
        // gzipTar is false by now, so a -t name that asks for a gzipped TAR does not match even an
        // existing plain TAR. The exception lets -t zip update a self-extracting ZIP, whose
        // detected type is atZipExe.
        if (asked && (asked->type != type || asked->gzipTar != gzipTar) &&
            !(asked->type == atZip && type == atZipExe)) {
            PrintError(userPath + ": the archive is of type " + ArcTypeTrimmedName(type) +
                       ", not '" + typeName + "'");
            return EXIT_USAGE;
        }
        return EXIT_OK;
    }
    if (asked) {
        type = asked->type;
        gzipTar = asked->gzipTar;
        return EXIT_OK;
    }
    type = atZip;
    const std::string ext = LowerCase(ExtractFileExt(enginePath));
    if (NamedGzipTar(enginePath)) {
        type = atTar;
        gzipTar = true;
    } else if (ext.size() > 1) {
        // The lookup wants the name without its dot, so ".zip" is searched as "zip". An unknown
        // extension, a bare trailing dot or no extension at all leaves the ZIP default.
        if (const TWriteName *named = FindWriteName(ext.substr(1))) type = named->type;
    }
    return EXIT_OK;
}

std::unique_ptr<TCompBase> MakeWriter(TArcType type, bool gzipTar, const std::string &userPath) {
    std::unique_ptr<TCompBase> w = CreateWriter(type);
    if (!w) {
        PrintError(userPath + ": writing " + ArcTypeTrimmedName(type) +
                   " archives is not supported yet");
        return nullptr;
    }
    // The type alone says only TAR; the gzip layer is requested through the compression method.
    if (gzipTar) w->SetCompressMethod(cmGzipTar);
    return w;
}

void ChooseTextEncoding(TCompBase &writer, const std::string &typeName, const std::string &userPath) {
    if (writer.ArcType() != atUue) return;
    const std::string ext = LowerCase(ExtractFileExt(userPath));
    // substr(1) on an empty string would throw, hence the start of 0 when there is no extension. A
    // pick that matches none of the names below leaves the writer's method as it is.
    const std::string pick = typeName.empty() ? ext.substr(ext.empty() ? 0 : 1) : typeName;
    if (pick == "xxe") writer.SetCompressMethod(cmXXEncode);
    if (pick == "b64" || pick == "mim") writer.SetCompressMethod(cmBase64);
}

// The handlers stored in the writer capture this, so the object must stay alive and in place for
// as long as the writer can raise events.
TWriteRun::TWriteRun(TCompBase &writer, bool quiet, const char *doneVerb)
    : w_(writer), quiet_(quiet), verb_(doneVerb) {
    w_.OnError = [this](TObject *, const std::string &file, const std::string &extended,
                        const std::string &, std::int32_t code) {
        bar_.Clear();
        ++errors_;
        std::string text = Displayed(file) + ": " + LoadErrorStr(code);
        // The writer's own detail wins over the system's reason, and an empty reason is left out.
        // A failed open with a reason reads "name: Error opening file (reason) (25235)".
        if (const std::string why = extended.empty() ? SystemReason(code) : Displayed(extended);
            !why.empty())
            text += " (" + why + ")";
        PrintError(text + " (" + std::to_string(code) + ")");
    };
    w_.OnProgress = [this](TObject *, std::uint8_t, std::uint8_t byArchive) {
        // The bar follows the whole archive; the percentage of the single file is ignored.
        bar_.Update(byArchive, Displayed(w_.FileName()));
    };
    w_.OnEnd = [this](TObject *, const std::string &name, bool pass) {
        // A failed file is not counted as done. The count goes up before the quiet test, so Done()
        // is also right when nothing is printed.
        if (!pass) return;
        ++done_;
        if (quiet_) return;
        bar_.Clear();
        std::cout << verb_ << "  " << Displayed(name) << '\n';
    };
    // A file that differs from its entry replaces it; an unchanged one stays.
    w_.OnReplaceFile = [](TObject *, const std::string &, const std::string &, TDateTime, TDateTime,
                          std::uint32_t, std::uint32_t, std::int32_t, std::int32_t,
                          bool &replace) { replace = true; };
    // An encoded text named as the output is written anew (the user named it).
    w_.OnFileExists = [](TObject *, const std::string &, TDateTime, TOverwriteMode &mode) {
        mode = omOverwrite;
    };
    // A read-only archive is not made writable behind the user's back.
    w_.OnNonWriteableArchive = [this](TObject *, const std::string &, bool &write) {
        write = false;
        readOnly_ = true;
    };
}

bool TWriteRun::Run() {
    bool ok = true;
    try {
        w_.Compress();
    } catch (const E_RAISE &) {
        ok = false;   // printed through OnError
    }
    bar_.Clear();
    // The event handler only sets the flag; the message waits until the bar is gone, and the run
    // counts as failed even if Compress() returned normally.
    if (readOnly_) {
        PrintError(Displayed(w_.ArchiveFile()) + ": the archive is read-only; nothing was changed");
        ok = false;
    }
    // A cancelled run may return without an exception, so the flag is asked separately.
    return ok && !w_.GetCancel();
}

} // namespace cli
