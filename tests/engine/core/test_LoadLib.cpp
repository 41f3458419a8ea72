// Binding outside libraries by name: a missing library or function is a
// clear failure with the system's reason, never a crash.
#include <gtest/gtest.h>

#include "engine/core/duvLoadLib.h"

TEST(LoadLib, MissingLibraryIsUnloadedWithItsReason) {
    TLibraryBinding lib("no-such-library-kvarn.dll");
    EXPECT_FALSE(lib.Load());
    EXPECT_FALSE(lib.Loaded());
    EXPECT_EQ(lib.Proc<void (*)()>("anything"), nullptr);
    EXPECT_NE(lib.Reason().find("no-such-library-kvarn.so"), std::string::npos) << lib.Reason();
}

TEST(LoadLib, SystemLibraryBindsItsFunctionsAndReportsMissingOnes) {
    TLibraryBinding lib("libz.so.1");   // zlib is always installed here
    ASSERT_TRUE(lib.Load()) << lib.Reason();
    using CrcFn = unsigned long (*)(unsigned long, const unsigned char *, unsigned);
    CrcFn crc = lib.Proc<CrcFn>("crc32");
    ASSERT_NE(crc, nullptr);
    EXPECT_EQ(crc(0, reinterpret_cast<const unsigned char *>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(lib.Proc<void (*)()>("NoSuchFunctionHere"), nullptr);
    EXPECT_FALSE(lib.Reason().empty());
}
