#include "engine/zip/duvMakeSFX.h"

#include "engine/core/Err_msgs.h"
#include "engine/core/duvFileIO.h"
#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

#include <vector>

namespace {

// The stub's type word for an archive type; empty when no stub exists for it.
std::string StubWord(TArcType type) {
    switch (type) {
    case atZip: return "Zip";
    case atJar: return "Jar";
    case atLha:
    case atLzh: return "Lha";
    case atArj: return "Arj";
    case atAce: return "Ace";
    case atBh: return "Bh";
    case atRar: return "Rar";
    default: return {};
    }
}

// Appends the whole of `from` to the open file; false on a short read or write.
bool AppendFile(THandle to, const std::string &from) {
    THandle src = duvOpenFileRead(nullptr, from);
    if (src == INVALID_HANDLE) return false;
    std::vector<std::uint8_t> buf(1 << 16);
    bool ok = true;
    for (;;) {
        std::uint32_t got = 0;
        if (!win32::ReadFile(src, buf.data(), static_cast<std::uint32_t>(buf.size()), got)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (duvWriteFile(to, buf.data(), got) != got) {
            ok = false;
            break;
        }
    }
    duvCloseFile(src);
    return ok;
}

} // namespace

TMakeSfx::TMakeSfx() : stubDir_(win32::GetProgramDir()) {}

void TMakeSfx::SetArchiveFile(const std::string &name) {
    TZipCommon::SetArchiveFile(name);
    GetTargetFile();
}

std::string TMakeSfx::GetTargetFile() {
    if (targetFile_.empty() && !ArchiveFile().empty() && duvFileExists(ArchiveFile())) {
        // Only the file name is lower-cased: folder names are case-sensitive
        // here, and a lower-cased folder would be another folder.
        const std::string &a = ArchiveFile();
        targetFile_ = ExtractFilePath(a) + LowerCase(ChangeFileExt(ExtractFileName(a), ".exe"));
    }
    return targetFile_;
}

void TMakeSfx::SetStubDir(const std::string &dir) { stubDir_ = AppendDirTail(dir); }

bool TMakeSfx::CreateSfx() {
    SetCancel(false);
    const std::string target = GetTargetFile();
    std::string temp;
    THandle out = INVALID_HANDLE;
    const auto discard = [&] {
        if (out != INVALID_HANDLE) duvCloseFile(out);
        out = INVALID_HANDLE;
        if (!temp.empty()) win32::DeleteFile(temp);
    };
    // Every failure ends the operation, also when a handler cancelled.
    const auto fail = [this](const std::string &file, const std::string &ext, std::int32_t code) {
        RaiseErrorStr(file, ext, "", code);
        throw E_RAISE(code);
    };
    try {
        if (ArchiveFile().empty() || !duvFileExists(ArchiveFile()))
            fail(ArchiveFile(), "", E_FILENOTFOUND);
        if (target == ArchiveFile()) fail(target, "", E_SAMEFILENAMES);
        if (duvFileExists(target)) {
            TOverwriteMode mode = omOverwrite;
            if (!OnFileExists) fail(target, "OnFileExists", E_REQUIREDEVENT);
            TDateTime date = FALLBACK_DATE;
            if (THandle h = duvOpenFileRead(nullptr, target); h != INVALID_HANDLE) {
                date = ConvertDate(duvGetFileDate(h, dtLastWrite));
                duvCloseFile(h);
            }
            OnFileExists(this, target, date, mode);
            if (mode != omOverwrite) SetCancel(true);
        }
        if (GetCancel()) return false;
        const std::string word = StubWord(ArcType());
        if (word.empty()) fail(ArchiveFile(), "", E_INVALIDARC);
        const std::string stub = stubDir_ + "Kvarn" + word + ".SFX";
        if (!duvFileExists(stub)) fail(stub, "", E_FILENOTFOUND);

        // Written beside the target and moved over it only when complete, so
        // a failure never leaves a broken program or loses an existing one.
        // Copying the stub carries its permission bits: the result runs.
        temp = win32::GetTempFileName(ExtractFilePath(target), "sfx");
        if (temp.empty()) fail(target, "", E_FOPEN);
        if (!win32::CopyFile(stub, temp, false)) fail(target, stub, E_WRITEERROR);
        out = duvOpenFileReadWrite(nullptr, temp);
        if (out == INVALID_HANDLE) fail(target, "", E_FOPEN);
        const std::int64_t stubSize = win32::GetFileSize(out);
        if (stubSize < 0 || stubSize > 0x7FFFFFFF ||
            !duvSetFilePointer(out, 0, win32::FILE_END) || !AppendFile(out, ArchiveFile()))
            fail(target, ArchiveFile(), E_WRITEERROR);
        if ((ArcType() == atZip || ArcType() == atJar) &&
            !SlideZipOffset(out, static_cast<std::uint32_t>(stubSize))) {
            // The offsets would be wrong: such a program finds no files.
            discard();
            win32::MessageBox("SlideZipOffset error...", win32::ApplicationTitle(),
                              win32::MB_OK | win32::MB_ICONERROR);
            return false;
        }
        if (!duvCloseFile(out)) {
            out = INVALID_HANDLE;
            fail(target, "", E_CLOSEERROR);
        }
        out = INVALID_HANDLE;
        if (!win32::MoveFile(temp, target, true)) fail(target, "", E_WRITEERROR);
        temp.clear();
        return true;
    } catch (const E_RAISE &) {
        discard();
        return false;
    }
}
