// Helpers shared by the test programs: scratch folders, file writing,
// running programs, and the paths of the corpus and the built programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes (outside form, '/' separators).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // The same in the engine's inside form ('\' separators).
    std::string inside(const std::string &name = "") const;

private:
    std::string path_;
};

void WriteBytes(const std::string &outsidePath, const std::vector<std::uint8_t> &bytes);
void WriteText(const std::string &outsidePath, const std::string &text);
std::vector<std::uint8_t> ReadBytes(const std::string &outsidePath);

// Runs a shell command; returns its exit status (-1 when it could not run).
// Standard output is stored in *out when given.
int Run(const std::string &command, std::string *out = nullptr);
// Quotes a text for the shell.
std::string ShellQuote(const std::string &s);
// Whether a program is on PATH.
bool HaveTool(const std::string &name);
// A wrong password that unzip refuses for every one of the ZIP's entries
// named in `entries` (shell words; empty: all of them, which must all be
// encrypted), or "" if none of twenty is: one wrong password in 256 passes an
// entry's one-byte check against the random header zip writes.
std::string PasswordUnzipRefuses(const std::string &zip, const std::string &entries = "");

std::string CorpusDir();     // absolute, outside form, no trailing '/'
std::string TestDataDir();
std::string BinDir();

} // namespace testsupport
