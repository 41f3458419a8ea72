// kvarn-cli comment ARCHIVE [--set TEXT | --from FILE]: prints the archive
// comment, or replaces it in place (ZIP). Exit status: 0 done, 2 failure.
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/CliCommands.h"
#include "cli/CliWriteSupport.h"
#include "engine/core/Err_msgs.h"
#include "engine/listing/duvVovOR.h"
#include "engine/zip/duvZip.h"

namespace cli {

namespace {

// Handles both forms of the command. The text stays unset when neither option is given, and that
// alone selects printing. An empty --set value is set but empty, so it still takes the writing
// path.
int RunComment(const std::vector<std::string> &args) {
    std::optional<std::string> text;
    std::vector<std::string> rest;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--set" || a == "--from")) {
            if (i + 1 == args.size()) return UsageError("comment: option '" + a + "' needs a value", "comment");
            // Testing the stored text rather than the option name also refuses a repeated option:
            // "--set a --set b" ends here just as "--set a --from f" does.
            if (text) return UsageError("comment: give one of --set and --from", "comment");
            const std::string &v = args[++i];
            if (a == "--set") {
                text = v;
            } else {
                // Binary mode and the copy of the whole stream keep line ends and zero bytes as
                // they are in the file. An empty file gives an empty text, the same as --set with
                // an empty value.
                std::ifstream in(v, std::ios::binary);
                if (!in) {
                    PrintEngineError(v, E_FOPEN);
                    return EXIT_USAGE;
                }
                std::ostringstream all;
                all << in.rdbuf();
                text = all.str();
            }
        } else if (options && a.size() > 1 && a[0] == '-') {
            return UsageError("comment: unknown option '" + a + "'", "comment");
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() != 1) return UsageError("comment: give exactly one archive", "comment");
    const std::string &userPath = rest[0];
    const std::string archive = ToEnginePath(userPath);
    TArcType type = atNA;
    if (const int status = DetectExisting(userPath, archive, type)) return status;

    // Printing comes before the type test below, so only a replacement depends on the type being
    // listed in Comment_Support_ArcType.
    if (!text) {
        TVovOR list;
        list.SetZipCmntBufSize(32767);
        list.SetArchiveFile(archive);
        std::string comment;
        list.GetArchiveComment(comment);
        std::cout << TerminalSafe(comment, true);
        return EXIT_OK;
    }
    if (!InArcSet(Comment_Support_ArcType, type)) {
        PrintError(userPath + ": " + ArcTypeTrimmedName(type) + " archives have no comment");
        return EXIT_USAGE;
    }
    // The ZIP end record stores the comment length in 16 bits, so 65,535 bytes pass and 65,536 are
    // refused before the archive is opened for writing.
    if (text->size() > 65535) {
        PrintError(userPath + ": a comment holds at most 65,535 bytes");
        return EXIT_USAGE;
    }
    TZip zip;
    int errors = 0;
    // The count lets an error that arrives only as an event, without an exception, still change
    // the exit status at the end.
    zip.OnError = [&](TObject *, const std::string &file, const std::string &extended,
                      const std::string &, std::int32_t code) {
        ++errors;
        PrintError(Displayed(file) + ": " + EngineCause(code, extended));
    };
    try {
        // The archive name goes in first, and the new text is set between CommentObjInit and
        // CommentObjDone, which bracket the change.
        zip.SetArchiveFile(archive);
        zip.CommentObjInit();
        zip.SetArchiveComment(*text);
        zip.CommentObjDone();
    } catch (const E_RAISE &) {
        return EXIT_USAGE;
    }
    return errors ? EXIT_USAGE : EXIT_OK;
}

} // namespace

const TCommand CommentCommand = {
    "comment",
    "comment ARCHIVE [--set TEXT | --from FILE]",
    "show or set the archive comment",
    "Without an option the comment is printed, control characters shown as '?'.\n"
    "--set and --from replace it (ZIP archives; at most 65,535 bytes) through a\n"
    "temporary file, so a failure leaves the archive as it was; an empty TEXT\n"
    "removes it.\n"
    "\nExit status: 0 done, 2 the comment could not be read or written.\n",
    RunComment,
};

} // namespace cli
