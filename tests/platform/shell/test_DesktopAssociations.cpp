// The desktop's associations below the window: programs started without a
// shell, the user's mimeapps.list edited without losing a line of it, and
// the MIME types of an extension read from the user's and the system's
// globs. (xdg-mime itself is driven in tests/app/test_ShellRegistration.cpp.)
#include "platform/shell/DesktopAssociations.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace {

// Whole file as a string, so comparisons cover every byte, line ends and blank lines included.
std::string Read(const std::string &path) {
    const auto bytes = testsupport::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_DATA_DIRS in a scratch folder.
class DesktopFolders : public ::testing::Test {
protected:
    // Points all three variables into the scratch folder, so the tests neither read nor change the
    // real user's settings.
    void SetUp() override {
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
            const char *old = std::getenv(v);
            // The value is copied before setenv runs, since the pointer from getenv may not
            // survive the change. A variable that was unset is kept, and later put back, as an
            // empty string.
            saved.emplace_back(v, old ? old : "");
        }
        ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir.file("sys1") + ":" + dir.file("sys2/")).c_str(), 1);
        // Parents stand before their children because mkdir creates one level at a time.
        for (const char *d : {"config", "data", "data/mime", "sys1", "sys1/mime", "sys2", "sys2/mime"})
            ::mkdir(dir.file(d).c_str(), 0755);
    }
    void TearDown() override {
        for (const auto &[name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    }
    testsupport::TempDir dir;
    std::vector<std::pair<std::string, std::string>> saved;
};

// The result is the program's own exit status, so 1 from "false" is an ordinary outcome. Only a
// program that cannot be started gives -1, with its path in the error text. A null output pointer
// is accepted.
TEST(DesktopPrograms, RunWithoutAShellAndReportTheirEnd) {
    std::string out, error;
    // A shell would end the command at the semicolon and expand the substitution; here the text
    // arrives as one literal argument.
    EXPECT_EQ(shell::RunProgram({"echo", "a b;$(true)"}, &out, error), 0);
    EXPECT_EQ(out, "a b;$(true)\n") << "one argument, nothing interpreted";
    EXPECT_EQ(shell::RunProgram({"false"}, nullptr, error), 1);
    EXPECT_EQ(shell::RunProgram({"/nonexistent/program"}, nullptr, error), -1);
    EXPECT_NE(error.find("/nonexistent/program"), std::string::npos) << error;
}

// The three cases replace a line in place, remove it, and add one directly under the group
// heading. application/zip also stands in the Added and Removed groups, so an edit that matched
// the key without regard to its group would be caught.
TEST_F(DesktopFolders, RestoringAChoiceChangesOnlyItsOwnLine) {
    const std::string list = dir.file("config/mimeapps.list");
    const std::string before = "[Added Associations]\napplication/zip=foo.desktop;\n\n"
                               "[Default Applications]\ntext/plain=ed.desktop\napplication/zip=sorvanezip.desktop\n"
                               "[Removed Associations]\napplication/zip=bar.desktop;\n";
    const struct {
        const char *type;
        bool present;
        const char *value;
        std::string after;
    } cases[] = {
        {"application/zip", true, "old.desktop;other.desktop;",
         "[Added Associations]\napplication/zip=foo.desktop;\n\n[Default Applications]\ntext/plain=ed.desktop\n"
         "application/zip=old.desktop;other.desktop;\n[Removed Associations]\napplication/zip=bar.desktop;\n"},
        {"application/zip", false, "",
         "[Added Associations]\napplication/zip=foo.desktop;\n\n[Default Applications]\ntext/plain=ed.desktop\n"
         "[Removed Associations]\napplication/zip=bar.desktop;\n"},
        {"application/x-tar", true, "tar.desktop",
         "[Added Associations]\napplication/zip=foo.desktop;\n\n[Default Applications]\n"
         "application/x-tar=tar.desktop\ntext/plain=ed.desktop\napplication/zip=sorvanezip.desktop\n"
         "[Removed Associations]\napplication/zip=bar.desktop;\n"},
    };
    for (const auto &c : cases) {
        // Every case starts again from the same text, so none depends on what an earlier one
        // wrote.
        testsupport::WriteText(list, before);
        std::string value, error;
        // The answer must come from Default Applications, not from foo.desktop, which stands
        // earlier in the file under another group.
        ASSERT_TRUE(shell::UserDefault("application/zip", value));
        EXPECT_EQ(value, "sorvanezip.desktop");
        ASSERT_TRUE(shell::RestoreUserDefault(c.type, c.present, c.value, error)) << error;
        EXPECT_EQ(Read(list), c.after) << c.type << " " << c.present;
        // UserDefault's return value tells whether the type has a line, so it must be false after
        // a removal and true after the other two.
        EXPECT_EQ(shell::UserDefault(c.type, value), c.present);
    }
    // Without a list there is nothing to take away, and a choice gets its group.
    ::unlink(list.c_str());
    std::string error;
    // Removing from a missing list succeeds and must not create an empty file, which the stat
    // below confirms.
    ASSERT_TRUE(shell::RestoreUserDefault("application/zip", false, "", error));
    struct stat st {};
    EXPECT_NE(::stat(list.c_str(), &st), 0);
    ASSERT_TRUE(shell::RestoreUserDefault("application/zip", true, "a.desktop", error));
    EXPECT_EQ(Read(list), "[Default Applications]\napplication/zip=a.desktop\n");
}

// Results follow the order of the folders, user first, then sys1 and sys2, and not the weights:
// x-two has weight 60 yet comes last. A type found again, such as x-user in sys1, is listed once
// at its first place.
TEST_F(DesktopFolders, MimeTypesOfAnExtensionComeFromEveryGlobsFileUserFirst) {
    testsupport::WriteText(dir.file("data/mime/globs2"), "# user\n50:application/x-user:*.tst\n");
    testsupport::WriteText(dir.file("sys1/mime/globs2"),
                           "50:application/x-one:*.TST\n50:application/x-user:*.tst\n80:text/x-c:*.tstx\n");
    // The cs flag makes a pattern case-sensitive, so *.Tst matches "Tst" but not ".TST". Patterns
    // without it ignore case. The trailing slash on sys2 in XDG_DATA_DIRS must not keep this file
    // from being found.
    testsupport::WriteText(dir.file("sys2/mime/globs2"), "50:application/x-cs:*.Tst:cs\n60:application/x-two:*.tst\n");
    EXPECT_EQ(shell::MimeTypesOfExtension(".TST"),
              (std::vector<std::string>{"application/x-user", "application/x-one", "application/x-two"}));
    // The leading dot is optional. Neither query returns text/x-c, because *.tstx must match the
    // whole extension and not just its start.
    EXPECT_EQ(shell::MimeTypesOfExtension("Tst"),
              (std::vector<std::string>{"application/x-user", "application/x-one", "application/x-cs",
                                        "application/x-two"}));
    EXPECT_TRUE(shell::MimeTypesOfExtension(".none").empty());
    // An empty extension gives an empty list, just like an unknown one.
    EXPECT_TRUE(shell::MimeTypesOfExtension("").empty());
}

} // namespace
