#include "platform/runtime_library/runtime_library.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace lintra {
namespace {

// The C library is always there: a function found through it works, one it lacks is the error.
TEST(RuntimeLibrary, FindsItsFunctionsAndNamesTheFirstOneMissing) {
    RuntimeLibrary lib("libc.so.6", QStringLiteral("the C library"));
    std::size_t (*length)(const char*) = nullptr;
    lib.resolve(length, "strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_TRUE(lib.error().isEmpty());

    void (*missing)() = nullptr;
    lib.resolve(missing, "lintra_no_such_function");
    lib.resolve(missing, "lintra_nor_this_one");
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(lib.error(), QStringLiteral("the C library lacks lintra_no_such_function"));
}

// A library that is not installed: every function stays null and the error says which library.
TEST(RuntimeLibrary, ALibraryNotInstalledIsReportedByItsName) {
    RuntimeLibrary lib("liblintra-not-installed.so.9", QStringLiteral("the missing library"));
    std::size_t (*length)(const char*) = nullptr;
    lib.resolve(length, "strlen");
    EXPECT_EQ(length, nullptr);
    EXPECT_TRUE(lib.error().startsWith(QStringLiteral("the missing library is not installed: "))) << lib.error().toStdString();
    EXPECT_TRUE(lib.error().contains(QStringLiteral("liblintra-not-installed.so.9")));
}

}  // namespace
}  // namespace lintra
