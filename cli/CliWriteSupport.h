// What "add", "delete" and "sfx" share: the archive type a command writes,
// the writer for it, and the reports of a writer's run (errors per file,
// progress on a terminal).
#pragma once

#include <memory>
#include <string>

#include "cli/CliExtractSupport.h"
#include "engine/core/duvBase.h"

namespace cli {

// The archive type to write: the -t name when given ("" when not), else the
// existing archive's type, else the archive name's extension, else ZIP.
// gzipTar is set for a gzipped TAR. Answers EXIT_OK or the status to end with.
int ChooseWriteType(const std::string &typeName, const std::string &userPath,
                    const std::string &enginePath, TArcType &type, bool &gzipTar);

// The writer for a type; reports a type without a writer and answers null.
std::unique_ptr<TCompBase> MakeWriter(TArcType type, bool gzipTar, const std::string &userPath);

// Text encoding (UUE type): the -t name "xxe" or "b64", or without -t the
// extension .xxe or .b64, choose XXE or Base64 over UUE.
void ChooseTextEncoding(TCompBase &writer, const std::string &typeName, const std::string &userPath);

// Follows a writer's run: every error is printed naming its file, a file the
// writer could not take counts as skipped, progress goes to a bar.
class TWriteRun {
public:
    TWriteRun(TCompBase &writer, bool quiet, const char *doneVerb);
    // Compress(); false when the run ended by an error (already printed).
    bool Run();
    int Errors() const { return errors_; }
    int Done() const { return done_; }
    bool ReadOnlyArchive() const { return readOnly_; }

private:
    TCompBase &w_;
    bool quiet_;
    const char *verb_;
    TProgressBar bar_;
    int errors_ = 0, done_ = 0;
    bool readOnly_ = false;
};

} // namespace cli
