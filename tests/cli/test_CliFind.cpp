// "kvarn-cli find" as a user runs it: one line per hit naming the chain of
// archives, JSON with the same fields, and the exit statuses 0 (found),
// 1 (nothing found) and 2 (errors).
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace testsupport;

TEST(CliFind, HitsChainsJsonAndExitStatuses) {
    TempDir t;
    const std::string q = ShellQuote(t.path());
    ASSERT_EQ(testsupport::Run("cd " + q + " && mkdir tree && echo deep > deep.txt"
                  " && touch -d '2021-03-04 05:06:08' deep.txt && zip -q inner.zip deep.txt"
                  " && tar cf tree/outer.tar inner.zip"),
              0);
    const std::string cli = "cd " + q + " && TZ=UTC0 " + ShellQuote(BinDir() + "/kvarn-cli") + " find ";
    std::string out;
    EXPECT_EQ(testsupport::Run(cli + "--nested tree 'deep*' 2>/dev/null", &out), 0);
    EXPECT_EQ(out, "tree/outer.tar>inner.zip: deep.txt  5  2021-03-04 05:06:08\n");

    EXPECT_EQ(testsupport::Run(cli + "--nested --json tree deep.txt 2>/dev/null", &out), 0);
    EXPECT_EQ(out, "{\"folder\": \"tree\", \"hits\": [\n  {\"archive\": \"tree/outer.tar>inner.zip\", "
                   "\"entry\": \"deep.txt\", \"size\": 5, \"time\": \"2021-03-04T05:06:08\"}\n]}\n");

    EXPECT_EQ(testsupport::Run(cli + "tree deep.txt 2>/dev/null", &out), 1) << "not nested: nothing found";
    EXPECT_EQ(out, "");
    EXPECT_EQ(testsupport::Run(cli + "missing deep.txt 2>&1", &out), 2);
    EXPECT_NE(out.find("missing: Folder not found"), std::string::npos) << out;
}
