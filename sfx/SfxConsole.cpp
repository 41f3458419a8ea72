/*
 * Reduces an unattended run's messages and overwrite question to single lines on m_err, flattening
 * line breaks to spaces and answering Skip without waiting for input.
 */
#include "SfxConsole.h"

#include <cstdio>

void CSfxConsoleUi::Warn(const std::string &text, const std::string &caption)
{
    std::string flat = text;
    for (char &c : flat)
        if (c == '\n')
            c = ' ';
    std::fprintf(m_err, "KvarnZip: %s: %s\n", caption.c_str(), flat.c_str());
}

EOverwriteAnswer CSfxConsoleUi::AskOverwrite(const COverwriteInfo &info)
{
    std::fprintf(m_err, "KvarnZip: %s exists and was not overwritten (use -y to overwrite, -n to skip)\n",
                 info.target.c_str());
    return EOverwriteAnswer::Skip;
}
