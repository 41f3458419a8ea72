// The folder a file-based fuzz target writes each input into: made once per
// process, removed at exit. Message boxes are refused and the message pump
// does nothing, so a run never waits for a person.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win32/Win32Files.h"
#include "platform/win32/Win32Hooks.h"

class TFuzzWorkspace {
public:
    explicit TFuzzWorkspace(const char *prefix) {
        namespace fs = std::filesystem;
        std::string templ = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(templ.data())) std::abort();
        dir_ = templ;
        data_ = dir_ / "input.zip";
        inside_ = win32::ToInsidePath(data_.string());
        win32::SetMessageBoxHook(
            [](const std::string &, const std::string &, std::uint32_t) { return win32::IDCANCEL; });
        win32::SetProcessMessagesHook([] {});
    }
    ~TFuzzWorkspace() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Writes the input to the file and answers its inside name.
    const std::string &Write(const std::uint8_t *data, std::size_t size) {
        std::FILE *f = std::fopen(data_.c_str(), "wb");
        if (!f) std::abort();
        if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
        return inside_;
    }

private:
    std::filesystem::path dir_, data_;
    std::string inside_;
};
