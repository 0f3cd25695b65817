/*
 * Pins down the error table and the log line built from it. The table tests check that codes and
 * ids are distinct, how old codes map to table rows and where unknown codes end up. The log tests
 * pass fields through a helper that formats into a large buffer, and compare the text; the last
 * one calls the formatter directly to test short and absent buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "native/engine/vexa_engine_api.h"
#include "native/engine/vexa_error_table.h"

namespace {

using lintra::kVexaErrorTable;

std::string formatLine(int code, int osCode, const char* osText, const char* origin, const char* device,
                       const char* capture, const char* session, const char* from, const char* to,
                       const char* message) {
  char buffer[1024];
  const int n = vexa_error_format_log(code, osCode, osText, origin, device, capture, session, from, to, message,
                                      buffer, sizeof buffer);
  // The returned length must equal the text in the buffer, which holds only while the line fits in
  // 1023 characters plus the terminator.
  EXPECT_EQ(n, static_cast<int>(std::string(buffer).size()));
  return buffer;
}

TEST(VexaErrorTable, HoldsThirtyDistinctRowsEndingWithTheFallback) {
  std::set<int> codes;
  std::set<std::string> ids;
  // Sets collapse repeats, so the sizes checked below count distinct codes and distinct ids.
  for (const auto& row : kVexaErrorTable) {
    codes.insert(row.code);
    ids.insert(row.id);
  }
  EXPECT_EQ(codes.size(), 30u);
  EXPECT_EQ(ids.size(), 30u);
  EXPECT_EQ(kVexaErrorTable.front().code, 0);
  EXPECT_EQ(kVexaErrorTable.back().code, -999);
  EXPECT_STREQ(lintra::vexaErrorRowFor(-203).message,
               "Enable Audio Recording in System Settings \u25B8 Privacy & Security, then pick the app again.");
  EXPECT_STREQ(lintra::vexaErrorRowForId("err_storage_full").recovery, "freeStorage");
}

TEST(VexaErrorTable, MapsLegacyCodesAndFallsBackForUnknownOnes) {
  // Three kinds of input: short legacy codes that translate, such as -3 to -301; a table code,
  // -504, that maps to itself; and 12345, which is unknown and lands on the fallback -999.
  const std::pair<int, int> cases[] = {{-1, -901}, {-2, -902}, {-3, -301}, {-4, -404}, {-5, -102},
                                       {-6, -702}, {-7, -703}, {-8, -401}, {-9, -403}, {-10, -501},
                                       {-11, -402}, {-12, -303}, {-99, -999}, {-504, -504}, {12345, -999}};
  for (auto [legacy, table] : cases) {
    EXPECT_EQ(lintra::vexaErrorRowFor(legacy).code, table) << legacy;
  }
}

TEST(VexaErrorLogLine, FormatsTheDocumentedExample) {
  EXPECT_EQ(formatLine(-504, 28, "No space left on device", "VEXAMediaEngine#processDeviceAudio",
                       "coreaudio-uid:ABC", "c1", "1f3a", nullptr, nullptr, "tap writer ::write failed"),
            "[vexa.err] id=err_file_write_failed sev=recoverable dom=resource code=-504 session=1f3a capture=c1 "
            "device=coreaudio-uid:ABC state= os=No space left on device(28) at=VEXAMediaEngine#processDeviceAudio "
            "recov=retry msg=\"tap writer ::write failed\"");
}

TEST(VexaErrorLogLine, PrintsTableCodesStatesAndEmptyTextsForNulls) {
  // The line shows the table's code, -901, not the -1 passed in. Null texts leave their fields
  // empty, while the OS code is still printed as (0).
  EXPECT_EQ(formatLine(-1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            "[vexa.err] id=err_null_engine sev=fatal dom=internal code=-901 session= capture= device= state= os=(0) "
            "at= recov=reportBug msg=\"\"");
  EXPECT_NE(formatLine(12345, 0, "", "", "", "", "", "", "", "").find("id=err_internal sev=fatal dom=internal code=-999"),
            std::string::npos);
  // The arrow appears only when both states are given. With one of them empty or null, the other
  // stands alone; the spaces in the needles make sure nothing else is in the field.
  EXPECT_NE(formatLine(-601, 0, "", "", "", "", "", "idle", "capturing", "").find(" state=idle\u2192capturing "),
            std::string::npos);
  EXPECT_NE(formatLine(-601, 0, "", "", "", "", "", "", "capturing", "").find(" state=capturing "), std::string::npos);
  EXPECT_NE(formatLine(-601, 0, "", "", "", "", "", "idle", nullptr, "").find(" state=idle "), std::string::npos);
}

TEST(VexaErrorLogLine, TruncatesToTheBufferButReturnsTheFullLength) {
  const std::string full = formatLine(-601, 0, "", "", "d", "", "", "", "", "m");
  char small[20];
  // Filled with a visible character, so the terminator found later must have been written by the
  // formatter.
  std::memset(small, 'x', sizeof small);
  const int n = vexa_error_format_log(-601, 0, "", "", "d", "", "", "", "", "m", small, sizeof small);
  EXPECT_EQ(n, static_cast<int>(full.size()));
  // Of the 20 bytes, 19 carry text and the last one the terminator.
  EXPECT_EQ(std::string(small), full.substr(0, 19));
  char untouched = 'x';
  // With size 0 nothing may be written, not even a terminator, yet the full length still comes
  // back, so a caller can measure first. A null buffer is accepted in that case.
  EXPECT_EQ(vexa_error_format_log(-601, 0, "", "", "d", "", "", "", "", "m", &untouched, 0), n);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(vexa_error_format_log(-601, 0, "", "", "d", "", "", "", "", "m", nullptr, 0), n);
}

}  // namespace
