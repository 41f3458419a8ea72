// Services shared by kvarn-cli's commands: error output, path conversion and
// the hooks that keep the engine from waiting for a person.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/CliCommands.h"
#include "engine/core/Err_msgs.h"
#include "engine/core/duvBase.h"
#include "engine/core/duvSysUtils.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

namespace cli {

int DetectExisting(const std::string &userPath, const std::string &enginePath, TArcType &type) {
    if (!duvFileExists(enginePath)) {
        PrintEngineError(userPath, E_FILENOTFOUND);
        return EXIT_USAGE;
    }
    TRegisterVovOR probe;
    probe.SetZipCmntBufSize(32000);
    probe.SetArchiveFile(enginePath);
    type = probe.ArcType();
    switch (type) {
    case atFileOpenErr: PrintEngineError(userPath, E_FOPEN); return EXIT_USAGE;
    case atNA: case atUnsupported: case atUnknown:
        PrintEngineError(userPath, E_UNKNTYPE);
        return EXIT_USAGE;
    default: return EXIT_OK;
    }
}

void PrintError(const std::string &text) { std::cerr << "kvarn-cli: " << text << '\n'; }

void PrintEngineError(const std::string &userPath, std::int32_t code) {
    PrintError(userPath + ": " + LoadErrorStr(code) + " (" + std::to_string(code) + ")");
}

int UsageError(const std::string &text, const char *command) {
    PrintError(text);
    std::cerr << "Try 'kvarn-cli " << (command ? std::string(command) + " " : "")
              << "--help' for more information.\n";
    return EXIT_USAGE;
}

std::string ToEnginePath(const std::string &userPath) {
    std::string outside = userPath;
    if (!outside.empty() && outside[0] != '/') {
        std::error_code ec;
        const auto abs = std::filesystem::absolute(outside, ec);
        if (!ec) outside = abs.string();
    }
    return win32::ToInsidePath(outside);
}

void InstallNonInteractiveHooks() {
    win32::SetMessageBoxHook([](const std::string &text, const std::string &,
                                std::uint32_t flags) {
        // Shown so that the user learns why an operation stopped.
        PrintError(text);
        switch (flags & 0x0F) {
        case win32::MB_OK: return win32::IDOK;
        case win32::MB_YESNO: return win32::IDNO;
        default: return win32::IDCANCEL;
        }
    });
    win32::SetProcessMessagesHook([] {});
}

void AnswerVolumesFromFiles(TZipCommon &comp) {
    comp.OnNextVolume = [](TObject *, std::string &volumeName, const std::string &, bool exists,
                           bool &cancel) {
        cancel = !exists;
        if (exists) return;
        // Volumes copied from other systems often differ in the case of the extension.
        const std::string ext = ExtractFileExt(volumeName);
        for (const std::string &alt : {LowerCase(ext), UpperCase(ext)}) {
            const std::string name = ChangeFileExt(volumeName, alt);
            if (alt != ext && duvFileExists(name)) {
                volumeName = name;
                cancel = false;
                return;
            }
        }
    };
    // Disks of a spanned set cannot be swapped from here: each question is
    // answered once with "go on" (the disk in the drive may be the right one)
    // and refused when it comes again.
    auto last = std::make_shared<std::string>();
    auto once = [last](const std::string &what, bool &cancel) {
        cancel = *last == what;
        *last = what;
    };
    comp.OnGetZipFirstDisk = [once](TObject *, bool &cancel) { once("first", cancel); };
    comp.OnGetZipLastDisk = [once](TObject *, bool &cancel) { once("last", cancel); };
    comp.OnGetZipNextDisk = [once](TObject *, const std::string &volume, bool &cancel) {
        once("next " + volume, cancel);
    };
    comp.OnInsertDisk = [](TObject *, const std::string &, bool &cancel) { cancel = true; };
}

} // namespace cli
