// TTempFile: the temporary file an update writes before it replaces a user's
// file. It lies beside the file it replaces (the file a symbolic link leads
// to), so the final move is a rename on one file system and a leftover is
// seen where the user looks; a signal or any failure removes it; the
// replacement keeps the old file's mode and owner.
#pragma once

#include <string>

class TTempFile {
public:
    // Creates the temporary file for `target` (inside form); Name() is empty
    // when no file could be created there nor in the temporary folder.
    explicit TTempFile(const std::string &target);
    ~TTempFile();   // removes the file unless Commit moved it
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;

    const std::string &Name() const { return name_; }
    // The file that is replaced: the target, or the file its link leads to.
    const std::string &Target() const { return target_; }
    // Moves the temporary file over Target, with the old file's mode and
    // owner when it exists; false (last error set) when the move failed.
    bool Commit();

private:
    std::string target_, name_;
};
