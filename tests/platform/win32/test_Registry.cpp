// The registry store: what is written comes back after the store is read
// from disk again, subtrees go with their key, a damaged file is reported and
// kept aside, and a save never leaves a temporary file behind.
#include "platform/win32/Win32Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/win32/test_Win32Env.h"
#include "support/TestSupport.h"

using namespace win32;
namespace fs = std::filesystem;

namespace {

// A fresh store in a scratch folder for one test.
class RegistryTest : public ::testing::Test {
  protected:
    // The members exist before SetUp runs, so this reload already happens with KVARN_REGISTRY_DIR
    // naming the scratch folder. Taking the problems empties the list, so the counts asserted
    // later hold only what the test itself caused.
    void SetUp() override {
        RegReloadStore();
        RegTakeStoreProblems();
    }
    void TearDown() override { RegReloadStore(); }

    std::string File(const char *root) const { return dir_.path() + "/" + root; }
    // directory_iterator gives names in no specified order, so they are sorted before being
    // compared with literal lists.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Goes through a handle of its own and folds both failures into marker texts, so one EXPECT_EQ
    // tells a missing key from a missing value, and either from a value that is present but empty.
    static std::string Query(HKEY root, const std::string &path, const std::string &name) {
        HKEY k = 0;
        if (RegOpenKeyEx(root, path, k) != ERROR_SUCCESS)
            return "<no key>";
        std::string data;
        const LSTATUS rc = RegQueryValueEx(k, name, data);
        RegCloseKey(k);
        return rc == ERROR_SUCCESS ? data : "<no value>";
    }

    // Must stay above env_: members are initialised in declaration order and env_ reads
    // dir_.path(). Destruction runs the other way, so the guard ends while the folder object still
    // lives.
    testsupport::TempDir dir_;
    TEnvGuard env_{"KVARN_REGISTRY_DIR", dir_.path()};
};

TEST_F(RegistryTest, ValuesAndKeysSurviveAFreshReadFromDisk) {
    // Names and data with every character the file format has to escape.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"", "C:\\Program Files\\Kvarn.exe"},
        {"HistoryNumber", "10"},
        {"Quote \"and\" = sign", "line1\nline2\r\n\ttab \\ end\\"},
        {"Umlaut Ä", "Grüße \x01\x7f"},
        {"Empty", ""},
    };
    HKEY k = 0;
    bool created = false;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Qorvel\\Sorvane%ZIP\\Settings", k, &created),
        ERROR_SUCCESS);
    EXPECT_TRUE(created);
    for (const auto &[name, data] : values)
        ASSERT_EQ(RegSetValueEx(k, name, data), ERROR_SUCCESS) << name;
    // Overwrites the data of HistoryNumber and must neither add a sixth value nor change the
    // spelling or position of the second; the enumeration after the reload checks this.
    ASSERT_EQ(RegSetValueEx(k, "historynumber", "12"), ERROR_SUCCESS); // same value, other case
    RegCloseKey(k);
    HKEY cls = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, ".zip", cls), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(cls, "", "Tessam"), ERROR_SUCCESS);
    RegCloseKey(cls);
    // Gets no values, so it shows that a key is stored for its own sake.
    HKEY empty = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Qorvel\\SorvaneZIP\\Temporary", empty),
              ERROR_SUCCESS);
    RegCloseKey(empty);

    // Without the reload the checks below could be answered from memory and would prove nothing
    // about the files.
    RegReloadStore();

    // One file per root; the other root's key did not leak into this one.
    EXPECT_EQ(Listing(),
              (std::vector<std::string>{"HKEY_CLASSES_ROOT.reg", "HKEY_CURRENT_USER.reg"}));
    EXPECT_EQ(Query(HKEY_CURRENT_USER, ".zip", ""), "<no key>");
    EXPECT_EQ(Query(HKEY_CLASSES_ROOT, ".ZIP", ""), "Tessam");

    // Other letter case and a trailing backslash must both lead to the same key.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\qorvel\\sorvane%zip\\settings\\", k),
              ERROR_SUCCESS);
    std::string data, name;
    for (const auto &[n, d] : values) {
        ASSERT_EQ(RegQueryValueEx(k, n, data), ERROR_SUCCESS) << n;
        // The table still says 10 for HistoryNumber, but the later write under the other case made
        // it 12.
        EXPECT_EQ(data, n == "HistoryNumber" ? "12" : d) << n;
    }
    // Values enumerate in the order they were first set, under their first spelling.
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(RegEnumValue(k, i, name), ERROR_SUCCESS);
        EXPECT_EQ(name, values[i].first);
    }
    // Indexes run from 0 to 4 here, so index 5 is the first one past the end.
    EXPECT_EQ(RegEnumValue(k, static_cast<std::uint32_t>(values.size()), name),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(k);

    // Empty keys are kept; subkeys enumerate in name order with their own case.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Qorvel", false));
    // '%' sorts before 'Z', so the key with the percent sign comes first.
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Sorvane%ZIP", "SorvaneZIP"}));
    EXPECT_TRUE(reg.KeyExists("Software\\Qorvel\\SorvaneZIP\\Temporary"));
    EXPECT_TRUE(RegTakeStoreProblems().empty());
}

TEST_F(RegistryTest, CallErrorsAreReportedAsWindowsDoes) {
    HKEY k = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Missing", k), ERROR_FILE_NOT_FOUND);
    // A failed open must not leave something that looks like a usable handle.
    EXPECT_EQ(k, 0);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "", k), ERROR_BADKEY);
    std::string data;
    EXPECT_EQ(RegQueryValueEx(0x4242, "x", data), ERROR_INVALID_HANDLE);
    // A root is accepted as the parent of keys, but values cannot be set on it directly.
    EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, "x", "y"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "A", k), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(k, "absent", data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(k, "absent"), ERROR_FILE_NOT_FOUND);
    // "A" has no subkeys, so index 0 is already past the end.
    EXPECT_EQ(RegEnumKeyEx(k, 0, data), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // The handle's number stays in k after the first close, but it no longer counts as open, so
    // closing twice is an error and not a silent success.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubtreeAndInvalidatesItsHandles) {
    // deep stays open across the deletion on purpose, to see what a handle answers once its key is
    // gone.
    HKEY deep = 0, k = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Qorvel\\SorvaneZIP\\Histories", deep),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(deep, "0", "C:\\Out"), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Other", k), ERROR_SUCCESS);
    RegCloseKey(k);

    // A key with subkeys is not removed by the single-key call.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Qorvel"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Qorvel\\SorvaneZIP\\Histories", "0"), "C:\\Out");

    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "software\\QORVEL"), ERROR_SUCCESS);
    std::string data;
    // Until it is closed, the handle is told apart from an unknown one: the answer is
    // ERROR_KEY_DELETED, not ERROR_INVALID_HANDLE. The write after it must not bring the key back.
    EXPECT_EQ(RegQueryValueEx(deep, "0", data), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueEx(deep, "0", "again"), ERROR_KEY_DELETED);
    RegCloseKey(deep);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Qorvel"), ERROR_FILE_NOT_FOUND);

    // Shows that the deletion reached the disk and that the sibling key "Other" was left alone.
    RegReloadStore();
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Qorvel\\SorvaneZIP\\Histories", "0"), "<no key>");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", false));
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Other"});
    // "Other" has no subkeys, so here the single-key call is enough.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Other"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ADamagedFileIsReportedKeptAsideAndReadAsEmpty) {
    // The smallest complete store: header, key, value and end line. The "cut short" case takes off
    // the last four characters, exactly "end\n", so only the missing end line tells that anything
    // was lost.
    const std::string good = "SorvaneZIP registry 1\n[Software\\Qorvel]\n\"A\"=\"1\"\nend\n";
    const struct {
        const char *what;
        // A std::string and not a char pointer, because the first case holds NUL bytes and needs
        // its explicit length of 10.
        std::string text;
    } cases[] = {
        {"not a store at all", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"cut short", good.substr(0, good.size() - 4)},
        {"bad escape", "SorvaneZIP registry 1\n[K]\n\"A\"=\"\\q\"\nend\n"},
        {"unterminated quote", "SorvaneZIP registry 1\n[K]\n\"A\"=\"1\nend\n"},
        {"value before any key", "SorvaneZIP registry 1\n\"A\"=\"1\"\nend\n"},
        {"key line without bracket", "SorvaneZIP registry 1\n[K\nend\n"},
        {"bad key escape", "SorvaneZIP registry 1\n[K%G1]\nend\n"},
        {"text after the end", good + "[More]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets what the previous round saved, so that the query below reads the damaged text
        // just written to disk.
        RegReloadStore();
        testsupport::WriteText(File("HKEY_CURRENT_USER.reg"), c.text);
        // In the cases "cut short" and "text after the end" the line for A is itself intact, yet
        // the key is missing: a damaged file is refused whole, not read up to the fault.
        EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Qorvel", "A"), "<no key>");
        const auto problems = RegTakeStoreProblems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(File("HKEY_CURRENT_USER.reg")), std::string::npos)
            << problems[0];
        // The copy must match byte for byte. Each round uses the same .bad name, so a later
        // damaged file has to replace the copy kept from the earlier one.
        const auto kept = testsupport::ReadBytes(File("HKEY_CURRENT_USER.reg.bad"));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.text);

        // The store stays usable and the next save replaces the damaged file.
        HKEY k = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Qorvel", k), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(k, "A", "2"), ERROR_SUCCESS);
        RegCloseKey(k);
        RegReloadStore();
        // The data is "2" where the damaged texts had "1", so it can only come from the new save.
        EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Qorvel", "A"), "2");
        EXPECT_TRUE(RegTakeStoreProblems().empty());
    }

    // The well-formed text, CR LF line ends included, is not damage.
    RegReloadStore();
    std::string crlf;
    for (char ch : good)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    testsupport::WriteText(File("HKEY_CURRENT_USER.reg"), crlf);
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Qorvel", "A"), "1");
    EXPECT_TRUE(RegTakeStoreProblems().empty());
}

TEST_F(RegistryTest, SavesReplaceTheFileWholeAndLeaveNoTemporaryFiles) {
    // The folder does not exist yet: the first save makes it.
    const std::string nested = dir_.path() + "/config/SorvaneZIP/registry";
    // Points the store at another folder for this test only; the reload that follows makes it take
    // effect.
    TEnvGuard here("KVARN_REGISTRY_DIR", nested);
    RegReloadStore();
    EXPECT_EQ(RegStoreDir(), nested);
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Fonts", k), ERROR_SUCCESS);
    // The data grows from 0 to 190 characters, so the file is saved at many sizes before the
    // folder is checked for leftovers.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(RegSetValueEx(k, std::to_string(i), std::string(i * 10, 'x')), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValue(k, "3"), ERROR_SUCCESS);
    RegCloseKey(k);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(nested))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});

    // The file on disk already holds the last change, without a reload.
    const auto bytes = testsupport::ReadBytes(nested + "/HKEY_LOCAL_MACHINE.reg");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("\"19\"=\"" + std::string(190, 'x') + "\""), std::string::npos);
    // The opening quote belongs to the search text: without it the line for "13" would match as
    // well.
    EXPECT_EQ(text.find("\"3\"="), std::string::npos);
    // A file without this last line would be read as cut short.
    EXPECT_EQ(text.substr(text.size() - 4), "end\n");
}

TEST_F(RegistryTest, WritersOnSeveralThreadsLoseNothing) {
    // Each thread has its own key, T0 to T3, but they all lie under one root and so share one
    // file. The data is t * 100 + i, for example 207 for value 7 of T2, so a value that landed
    // under the wrong key would show.
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            HKEY k = 0;
            // Inside the lambda a failed ASSERT only leaves that thread's function; the test goes
            // on to the joins and fails in the final check.
            ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "T" + std::to_string(t), k), ERROR_SUCCESS);
            for (int i = 0; i < kEach; ++i)
                RegSetValueEx(k, std::to_string(i), std::to_string(t * 100 + i));
            RegCloseKey(k);
        });
    for (auto &th : threads)
        th.join();
    // Comes after the joins, so no writer is still busy, and makes the comparison run against what
    // was saved.
    RegReloadStore();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(Query(HKEY_CURRENT_USER, "T" + std::to_string(t), std::to_string(i)),
                      std::to_string(t * 100 + i));
}

} // namespace

namespace {

TEST_F(RegistryTest, AStoreThatCannotBeWrittenKeepsTheChangeForTheRunAndSaysSo) {
    // A folder below a plain file can never be made, not even by root.
    testsupport::WriteText(dir_.file("plain"), "x");
    TEnvGuard here("KVARN_REGISTRY_DIR", dir_.file("plain") + "/registry");
    RegReloadStore();
    HKEY k = 0;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Qorvel", k), ERROR_WRITE_FAULT);
    // The create call reports the failed write but still hands out a working handle, so callers
    // cannot take the error to mean that there is no key.
    ASSERT_NE(k, 0);
    EXPECT_EQ(RegSetValueEx(k, "A", "1"), ERROR_WRITE_FAULT);
    std::string data;
    EXPECT_EQ(RegQueryValueEx(k, "A", data), ERROR_SUCCESS);
    EXPECT_EQ(data, "1");
    RegCloseKey(k);
    const auto problems = RegTakeStoreProblems();
    // One problem for each of the two changes that could not be saved, the key and its value; the
    // query adds none.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("could not be written"), std::string::npos) << problems[0];
    // The failed saves left nothing behind in the scratch folder either.
    EXPECT_EQ(Listing(), std::vector<std::string>{"plain"});
}

} // namespace
