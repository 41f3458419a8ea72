// CSfxConsoleUi: the unattended run (-s). No window: messages go to stderr,
// questions get the answers the options chose.
#pragma once

#include <cstdio>

#include "SfxPasses.h"

class CSfxConsoleUi : public ISfxUi {
public:
    explicit CSfxConsoleUi(std::FILE *err) : m_err(err) {}

    void SetBusy(bool) override {}
    void SetProgress(int) override {}
    void SetStatus(const std::string &) override {}
    void ClearList() override {}
    void AddRow(const std::string &) override {}
    // Nothing is started unattended.
    bool AskYesNo(const std::string &, const std::string &) override { return false; }
    void Warn(const std::string &text, const std::string &caption) override;
    // Reached only without -y or -n: an existing file is kept and reported.
    EOverwriteAnswer AskOverwrite(const COverwriteInfo &info) override;
    std::optional<std::string> AskRename(const std::string &) override { return std::nullopt; }
    bool ConfirmTerminate() override { return false; }
    void ShellOpen(const std::string &) override {}

private:
    std::FILE *m_err;
};
