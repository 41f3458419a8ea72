// kvarn-shell and the file managers' actions end to end, in a scratch HOME:
// registration installs the actions, each action's command line runs
// kvarn-shell, kvarn-shell the extension, the extension the stand-in Kvarn
// in the entry's mode; unregistration takes everything away again.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "ShellExtHost.h"

namespace fs = std::filesystem;
using namespace shellexttest;
// Returns the command's exit status as Run gives it, so 0 is success and -1 means it could not be
// run or did not exit normally.
int Sh(const std::string &command, std::string *out = nullptr) { return testsupport::Run(command, out); }
using testsupport::ShellQuote;

namespace {

// A file that cannot be opened gives an empty string instead of an exception, so callers have to
// check for empty before they search the text.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each name is quoted and gets a space in front, so the result can be appended straight to a
// command; no files give an empty string.
std::string Files(const std::vector<std::string> &files) {
    std::string out;
    for (const std::string &f : files) out += " " + ShellQuote(f);
    return out;
}

// The search goes on behind the inserted text, so a replacement is not scanned again: four
// backslashes with two replaced by one become two, not one. `from` must not be empty, since an
// empty string is found everywhere and the loop would not end.
void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The Exec line of one action of the service menu, as a shell command line
// for `files` (the Exec quoting we write is a subset of the shell's).
std::string DolphinCommand(const std::string &menu, const std::string &id,
                           const std::vector<std::string> &files) {
    // Both searches are checked together below: a missing group makes the second search start at
    // npos, which finds nothing either.
    const size_t group = menu.find("[Desktop Action " + id + "]");
    const size_t exec = menu.find("\nExec=", group);
    if (group == std::string::npos || exec == std::string::npos) return "";
    // The 6 skips the line break and "Exec=". Without a closing line break the count is larger
    // than the rest of the text and substr stops at its end.
    std::string line = menu.substr(exec + 6, menu.find('\n', exec + 6) - exec - 6);
    // Doubled backslashes are undone before the files go in, so backslashes that belong to a file
    // name or to its quoting stay as they are.
    ReplaceAll(line, "\\\\", "\\");
    ReplaceAll(line, "%F", Files(files));
    ReplaceAll(line, "%%", "%");
    return line;
}

// The <command> of one of our uca.xml actions, as Thunar runs it.
std::string ThunarCommand(const std::string &uca, const std::string &id,
                          const std::vector<std::string> &files) {
    // The id is looked up first and the next <command> after it is taken, so the unique-id has to
    // stand before the command within an action.
    const size_t at = uca.find("<unique-id>sorvanezip-" + id + "</unique-id>");
    const size_t cmd = uca.find("<command>", at);
    if (at == std::string::npos || cmd == std::string::npos) return "";
    // The 9 is the length of "<command>"; the text up to the closing tag is still XML-escaped.
    std::string line = uca.substr(cmd + 9, uca.find("</command>", cmd) - cmd - 9);
    // "&amp;" has to come last: "&amp;lt;" then ends as the literal "&lt;", while decoding it
    // first would turn the same text into "<".
    for (const auto &[entity, c] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
        ReplaceAll(line, entity, c);
    ReplaceAll(line, "%F", Files(files));
    ReplaceAll(line, "%%", "%");
    return line;
}

// Every test gets its own scratch environment, so registrations and records do not carry over from
// one test to the next.
class KvarnShell : public ::testing::Test {
  protected:
    void SetUp() override {
        env.SetInstallDir(StandinPath());
        fs::create_directories(env.Dir().file("photos"));
        // The .zip files hold a single letter and are no real archives. The last name has an
        // apostrophe, spaces, a dollar sign and an ampersand, so a quoting mistake anywhere along
        // the way changes the recorded arguments or breaks the command.
        for (const char *name : {"photos.zip", "notes.txt", "it's $HOME & more.zip"})
            testsupport::WriteText(env.Dir().file(name), "x");
    }
    std::string F(const std::string &name) const { return env.Dir().file(name); }
    // Already quoted for the shell, so options are appended as plain text after a space.
    std::string Shell() const { return ShellQuote(testsupport::BinDir() + "/kvarn-shell"); }

    TScratchEnv env;
};

TEST_F(KvarnShell, ActionsRunTheExtensionsCommands) {
    // Has to be taken before --register, as the comparison at the end measures what unregistration
    // leaves behind.
    const auto homeBefore = Tree(env.Home());
    ASSERT_EQ(Sh(Shell() + " --register"), 0);
    const std::string share = env.Home() + "/.local/share";
    const std::string menu = ReadAll(share + "/kio/servicemenus/sorvanezip-servicemenu.desktop");
    const std::string uca = ReadAll(env.Home() + "/.config/Thunar/uca.xml");
    const std::string scripts = share + "/nautilus/scripts/SorvaneZIP/";
    ASSERT_FALSE(menu.empty());
    ASSERT_FALSE(uca.empty());

    const std::string odd = F("it's $HOME & more.zip");
    // The same action gives different modes depending on the files: "here" expects /e for one zip
    // in Dolphin, but /a for a folder in Nautilus and for two zips in Thunar. "choose" expects /ea
    // for one zip and /aa for a folder with a text file.
    struct TCase {
        const char *manager;
        std::string action; // Dolphin and Thunar: the action's id; Nautilus: the script
        std::vector<std::string> files;
        std::vector<std::string> args; // "{sel}" for the selection file
        std::vector<std::string> selection;
    } cases[] = {
        {"dolphin", "open", {odd}, {odd}, {}},
        {"dolphin", "here", {odd}, {"/e", "{sel}"}, {odd}},
        {"dolphin", "choose", {F("photos"), F("notes.txt")}, {"/aa", "{sel}"}, {F("photos"), F("notes.txt")}},
        {"nautilus", "Open with SorvaneZIP", {F("notes.txt")}, {F("notes.txt")}, {}},
        {"nautilus", "Extract here or add to ZIP", {F("photos")}, {"/a", "{sel}"}, {F("photos")}},
        {"nautilus", "Extract or add to...", {odd}, {"/ea", "{sel}"}, {odd}},
        {"thunar", "open", {F("photos.zip")}, {F("photos.zip")}, {}},
        {"thunar", "here", {F("photos.zip"), odd}, {"/a", "{sel}"}, {F("photos.zip"), odd}},
        {"thunar", "choose", {odd}, {"/ea", "{sel}"}, {odd}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.manager) + " " + c.action);
        std::string command;
        // Dolphin and Thunar commands are cut out of the installed files, while a Nautilus script
        // is run directly with the files as its arguments.
        if (std::string(c.manager) == "dolphin") command = DolphinCommand(menu, c.action, c.files);
        else if (std::string(c.manager) == "thunar") command = ThunarCommand(uca, c.action, c.files);
        else command = ShellQuote(scripts + c.action) + Files(c.files);
        // The helpers return an empty string for an action they do not find, and the shell would
        // run an empty command with status 0.
        ASSERT_FALSE(command.empty());
        ASSERT_EQ(Sh(command), 0) << command;
        // The record is taken once per case, so that each command is judged by its own run.
        const auto rec = TakeRecord(env.Record());
        ASSERT_TRUE(rec);
        EXPECT_TRUE(rec->Errors.empty());
        // The count has to match before the first argument is read. Only that one is compared,
        // because "{sel}" merely marks the place of the selection file; what was selected is
        // compared through Selection.
        ASSERT_EQ(rec->Args.size(), c.args.size());
        EXPECT_EQ(rec->Args[0], c.args[0]);
        EXPECT_EQ(rec->Selection, c.selection);
    }
    // Comes after the loop because the cases run the installed scripts.
    ASSERT_EQ(Sh(Shell() + " --unregister"), 0);
    EXPECT_EQ(Tree(env.Home()), homeBefore);
}

TEST_F(KvarnShell, ShowsTheMenuAndRunsEntriesByVerb) {
    std::string out;
    ASSERT_EQ(Sh(Shell() + " --menu -- " + ShellQuote(F("it's $HOME & more.zip")), &out), 0);
    // The whole output is compared: a "-" line before and after the entries, and tab-separated
    // offset, verb, text and help for each entry. The extraction folder is the archive's path
    // without ".zip", with its special characters unescaped.
    EXPECT_EQ(out, "-\n0\topen\tOpen with SorvaneZIP\tOpen with SorvaneZIP...\n"
                   "1\textract\tExtract to \"" + F("it's $HOME & more") + "/\"\tExtract to this folder...\n"
                   "2\textractto\tExtract to...\tSpecify a folder to extract...\n-\n");
    // Relative names are taken from the current folder; --wait waits for Kvarn.
    ASSERT_EQ(Sh("cd " + ShellQuote(env.Dir().path()) + " && " + Shell() + " --wait --verb add notes.txt photos"), 0);
    // Checked as soon as the command returns and before TakeRecord, so it fails if --wait came
    // back before the record was written.
    EXPECT_TRUE(fs::exists(env.Record()));
    const auto rec = TakeRecord(env.Record());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Args.at(0), "/a");
    // The relative names arrive as absolute paths, in the order they were given.
    EXPECT_EQ(rec->Selection, (std::vector<std::string>{F("notes.txt"), F("photos")}));
}

TEST_F(KvarnShell, ReportsWhatItCannotDo) {
    // Each case must exit with 1 and name its reason. "add" fails for a single zip, whose menu in
    // the test above has only open, extract and extractto; offset 7 lies beyond that menu's
    // offsets 0 to 2.
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--menu " + ShellQuote(F("missing.zip")), F("missing.zip") + ": No such file or directory"},
        {"--verb add " + ShellQuote(F("photos.zip")), "\"add\" could not be run for this selection"},
        {"--offset 7 " + ShellQuote(F("photos.zip")), "entry 7 could not be run"},
        {"--offset x " + ShellQuote(F("photos.zip")), "not an entry offset: x"},
        {"--menu", "no files given"},
        {ShellQuote(F("photos.zip")), "give one of --menu, --offset and --verb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        // Run captures standard output only, so standard error is merged into it to get at the
        // messages.
        EXPECT_EQ(Sh(Shell() + " " + c.args + " 2>&1", &out), 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // One check after the loop covers all cases, as nothing in it takes a record away: none of the
    // failures may start Kvarn.
    EXPECT_FALSE(fs::exists(env.Record()));
}

// desktop-file-validate knows application entries only: the keys a service
// menu needs under Type=Service are its only complaints.
TEST_F(KvarnShell, ServiceMenusPassTheDesktopFileValidator) {
    const std::string mine = env.Dir().file("mine.desktop");
    ASSERT_EQ(Sh(Shell() + " --write-service-menu " + ShellQuote(mine)), 0);
    // The freshly written menu and the one in the packaging folder go through the same check.
    for (const std::string &file : {mine, testsupport::BinDir() + "/../packaging/sorvanezip-servicemenu.desktop"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(fs::exists(file));
        std::string out;
        // The status is not looked at, because the complaints tolerated below are judged from the
        // text.
        Sh("desktop-file-validate " + ShellQuote(file) + " 2>&1", &out);
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            // A line passes only if it names one of the two keys and also gives the type "Service"
            // as the reason; no output at all passes too.
            const bool serviceKey = line.find("key \"MimeType\" is present") != std::string::npos ||
                                    line.find("key \"Actions\" is present") != std::string::npos;
            EXPECT_TRUE(serviceKey && line.find("the type is \"Service\"") != std::string::npos) << line;
        }
    }
}

} // namespace
