// The unattended options: -d DIR, -y, -n, -s.
#pragma once

#include <string>

struct CSfxOptions {
    bool hasDestination = false;
    std::string destination;
    bool overwriteAll = false;  // -y
    bool skipExisting = false;  // -n
    bool silent = false;        // -s
    std::string error;          // non-empty when the command line is wrong
};

CSfxOptions ParseSfxOptions(int argc, const char *const *argv);

extern const char *const kSfxUsage;
