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

#define LINTRA_TEST_C_FUNCTIONS(X) X(strlen) X(strtol)
LINTRA_RUNTIME_LIBRARY_TABLE(CLibrary, cLibrary, "libc.so.6", QStringLiteral("the C library"), LINTRA_TEST_C_FUNCTIONS)
#undef LINTRA_TEST_C_FUNCTIONS

// The table of a library's functions is filled once, on its first use.
TEST(RuntimeLibrary, ATableHoldsEachFunctionItNames) {
    const CLibrary& c = cLibrary();
    EXPECT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    ASSERT_NE(c.strlen, nullptr);
    ASSERT_NE(c.strtol, nullptr);
    EXPECT_EQ(c.strtol("42", nullptr, 10), 42);
    EXPECT_EQ(c.strlen("four"), 4u);
    EXPECT_EQ(&cLibrary(), &c);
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
