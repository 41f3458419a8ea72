// A stand-in for Kvarn in the shell extension's tests: records its
// arguments and, for a mode switch, the selection file's lines as Kvarn
// reads them (win32::ReadSelectionFile, which also deletes the file). The
// record goes to $KVARN_STANDIN_RECORD, written whole and then renamed, so
// a waiting test never sees half of it. Lines: "arg\t…", "sel\t…", "error\t…".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Win32SelectionFile.h"

int main(int argc, char **argv) {
    const char *record = std::getenv("KVARN_STANDIN_RECORD");
    if (!record || !*record) return 2;
    std::string text;
    for (int i = 1; i < argc; ++i) text += std::string("arg\t") + argv[i] + "\n";
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "/e" || first == "/ea" || first == "/a" || first == "/aa") {
        std::vector<std::string> paths;
        std::string error;
        if (argc > 2 && win32::ReadSelectionFile(argv[2], paths, error))
            for (const std::string &p : paths) text += "sel\t" + p + "\n";
        else
            text += "error\t" + error + "\n";
    }
    const std::string temp = std::string(record) + ".part";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) return 3;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), record) != 0) return 3;
    return 0;
}
