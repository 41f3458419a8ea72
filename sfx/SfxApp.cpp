// CSfxApp: the stub's entry. It opens its own executable as the archive and
// either shows the dialog or, with -s, extracts with no window at all.
#include <climits>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <FL/Fl.H>

#include "SfxConsole.h"
#include "SfxDlg.h"
#include "SfxOptions.h"
#include "SfxPasses.h"

namespace {

std::string OwnPath(const char *argv0)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return argv0;
    buf[n] = '\0';
    return buf;
}

std::string CurrentDir()
{
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

int RunUnattended(const std::string &self, CSfxState &state)
{
    CSfxConsoleUi ui(stderr);
    state.openFolder = false;
    state.listingGate.Set();
    if (!RunListingPass(self, state, ui))
        return 1;
    ::mkdir(state.Destination().c_str(), 0777);
    const CExtractResult result = RunExtractionPass(self, state, ui);
    return result.AllWritten() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const CSfxOptions options = ParseSfxOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "KvarnZip: %s\n", options.error.c_str());
        std::fprintf(stderr, kSfxUsage, argv[0]);
        return 2;
    }
    const std::string self = OwnPath(argv[0]);
    CSfxState state;
    state.presetOverwriteAll = options.overwriteAll;
    state.presetSkipExisting = options.skipExisting;
    state.SetDestination(options.hasDestination ? options.destination : CurrentDir());
    if (options.silent)
        return RunUnattended(self, state);

    Fl::lock();  // lets the worker threads post to the dialog's thread
    Fl::scheme("gtk+");
    {
        CSfxDlg dlg(self, state);
        dlg.DoModal(options.hasDestination);
    }
    return 0;
}
