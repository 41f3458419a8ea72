/*
 * Turns the command line into a CSfxOptions, stopping at the first argument it cannot use and
 * leaving a message in error.
 */
#include "SfxOptions.h"

const char *const kSfxUsage =
    "usage: %s [-d DIR] [-y | -n] [-s]\n"
    "  -d DIR  extract to DIR without asking for a folder\n"
    "  -y      overwrite existing files without asking\n"
    "  -n      skip existing files without asking\n"
    "  -s      no window; messages go to stderr, exit status 0 when every entry was written\n";

CSfxOptions ParseSfxOptions(int argc, const char *const *argv)
{
    CSfxOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-d") {
            // The bound is tested before the value is read; an empty value is refused as well.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                o.error = "-d needs a folder";
                return o;
            }
            o.hasDestination = true;
            // The increment consumes the value, so a folder named "-y" is no option.
            o.destination = argv[++i];
        } else if (arg == "-y") {
            o.overwriteAll = true;
        } else if (arg == "-n") {
            o.skipExisting = true;
        } else if (arg == "-s") {
            o.silent = true;
        } else {
            o.error = "unknown option " + arg;
            return o;
        }
    }
    // Tested after the loop, so the order of the two does not matter.
    if (o.overwriteAll && o.skipExisting)
        o.error = "-y and -n exclude each other";
    return o;
}
