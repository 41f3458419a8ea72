/*
 * Helpers shared by the tests: scratch folders, whole-file reads and writes, shell commands and
 * the folders the build provides. Commands go through Run, which hands a string to the shell, so
 * file names have to pass through ShellQuote first. File helpers throw when a file cannot be
 * opened, while Run reports failure by its return value.
 */
#include "support/TestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "kvarn-test-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X's in the string itself, so the path is taken
    // from it afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // A destructor must not throw, so all steps use the error_code overloads and cleanup errors
    // are dropped.
    std::error_code ec;
    // Read-only files and folders must not keep the cleanup from working.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// All slashes become backslashes, those of the folder's own path too: "a/b" in /tmp/x gives
// \tmp\x\a\b. An empty name gives the folder itself.
std::string TempDir::inside(const std::string &name) const {
    std::string p = name.empty() ? path_ : path_ + "/" + name;
    for (char &c : p)
        if (c == '/') c = '\\';
    return p;
}

void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The characters are written as they are, with no line break added.
void WriteText(const std::string &path, const std::string &text) {
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> ReadBytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Returns the exit status, or -1 if the command could not be started or was ended by a signal.
// `out` is left alone when popen fails, and otherwise replaced whatever the status.
int Run(const std::string &command, std::string *out) {
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf;
    std::size_t n;
    std::string text;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
    // Called after reading to the end, so a command with much output is not cut off or left
    // blocked on a full pipe.
    int status = pclose(p);
    if (out) *out = text;
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `entries` goes into the command unquoted, so it can hold several names, and the caller has to
// quote them where needed.
std::string PasswordUnzipRefuses(const std::string &zip, const std::string &entries) {
    // Traditional ZIP encryption checks a password against very little data, so a wrong one can be
    // accepted by chance; up to 20 are tried, and an empty string means none was refused.
    for (int i = 0; i < 20; ++i) {
        const std::string candidate = "wrong" + std::to_string(i);
        // Status 82: the password was right for none of the entries.
        if (Run("unzip -tqq -P " + candidate + " " + ShellQuote(zip) + " " + entries + " >/dev/null 2>&1") == 82)
            return candidate;
    }
    return "";
}

std::string ShellQuote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        // An apostrophe cannot stand inside single quotes, so the quotes are closed, an escaped
        // one is added and they are opened again: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

bool HaveTool(const std::string &name) {
    return Run("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0;
}

std::string CorpusDir() {
    // The environment variable overrides the built-in folder; set but empty, it counts as not set.
    if (const char *env = std::getenv("KVARN_CORPUS_DIR"); env && *env) return env;
    return KVARN_CORPUS_DIR;
}
std::string TestDataDir() { return KVARN_TEST_DATA_DIR; }
std::string BinDir() { return KVARN_BIN_DIR; }

} // namespace testsupport
