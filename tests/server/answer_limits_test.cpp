// What one client statement may cost the server: its packet, each value, and on PostgreSQL its
// temporary files are bounded by the settings, and a statement past a bound is refused with a
// message naming it. Also: a read-only SQLite connection gives no library address away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/data/client_dataset.h>
#include <velora/data/xml_packet.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "tests/server/server_fixture.h"

namespace velora {
namespace {

using ::testing::HasSubstr;

class AnswerLimits : public testing::TServerTest {};

TEST_P(AnswerLimits, APacketPastMaxPacketBytesIsRefused) {
  const std::string token = SignInAdmin();
  // The whole list fits in the default bound.
  TClientDataSet rows;
  rows.LoadFromXml(Host().GetPacket(token, "DtsPNmPidun", testing::kEmployeeStatement, {}));
  ASSERT_GT(rows.RecordCount(), 5);
  FSettings.MaxPacketBytes = 1500;
  RestartHost();
  const std::string again = SignInAdmin();
  EXPECT_THAT([&] { Host().GetPacket(again, "DtsPNmPidun", testing::kEmployeeStatement, {}); },
              ::testing::ThrowsMessage<EAppServerError>(
                  HasSubstr(IsPg() ? "la respuesta supera el límite de 1500 bytes del paquete"
                                   : "el resultado supera el límite de 1500 bytes")));
  // A narrower selection still answers.
  const std::string code = Scalar("SELECT MIN(COD_EMPL) FROM BI_EMPLE WHERE COD_EMPR = " +
                                  std::to_string(AdminCompany()));
  rows.LoadFromXml(Host().GetPacket(again, "DtsPNmPidun",
                                    testing::kEmployeeStatement + "WHERE COD_EMPL = " + code, {}));
  EXPECT_EQ(rows.RecordCount(), 1);
}

// A value larger than a packet may be is refused before it is all in memory (SQLite: the
// connection's length limit; PostgreSQL: the packet's bound, as the rows are read).
TEST_P(AnswerLimits, AValuePastMaxPacketBytesIsRefused) {
  FSettings.MaxPacketBytes = 1 << 20;
  const char* huge = IsPg() ? "SELECT repeat('x', 3000000) AS B" : "SELECT zeroblob(3000000) AS B";
  EXPECT_THAT(
      [&] { Host().Core().Runner().Packet(huge, {}); },
      ::testing::ThrowsMessage<EAppServerError>(HasSubstr(IsPg() ? "MaxPacketBytes" : "too big")));
  TClientDataSet small;
  small.LoadFromXml(Host().Core().Runner().Packet(
      IsPg() ? "SELECT repeat('x', 1000) AS B" : "SELECT hex(zeroblob(500)) AS B", {}));
  EXPECT_EQ(small.FieldByName("B").AsString().size(), 1000u);
}

// On SQLite the rows are counted as they are read, so that a result far beyond the packet is
// refused before it is all in memory.
TEST_P(AnswerLimits, ARowSetPastMaxPacketBytesIsRefusedWhileItIsReadOnSqlite) {
  if (IsPg()) GTEST_SKIP() << "the count while reading is SQLite's";
  FSettings.MaxPacketBytes = 1 << 20;
  FSettings.MaxRows = 100000;
  EXPECT_THAT(
      [&] {
        Host().Core().Runner().Packet(
            "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 50000)"
            " SELECT n, hex(zeroblob(100)) AS B FROM r",
            {});
      },
      ::testing::ThrowsMessage<EAppServerError>(
          HasSubstr("el resultado supera el límite de 1048576 bytes")));
}

TEST_P(AnswerLimits, TemporaryFilesOfAStatementAreBoundedOnPostgreSql) {
  if (!IsPg()) GTEST_SKIP() << "temp_file_limit is PostgreSQL's";
  TClientDataSet rows;
  rows.LoadFromXml(
      Host().Core().Runner().Packet("SELECT current_setting('temp_file_limit') AS L", {}));
  EXPECT_EQ(rows.FieldByName("L").AsString(), "1GB");
  FSettings.TempFileLimitMb = 1;
  RestartHost();
  // Sorting three million numbers spills far more than 1 MB to disk.
  EXPECT_THAT(
      [&] {
        Host().Core().Runner().Packet(
            "SELECT COUNT(*) AS N FROM (SELECT g FROM generate_series(1, 3000000) g"
            " ORDER BY g DESC) x",
            {});
      },
      ::testing::ThrowsMessage<EAppServerError>(HasSubstr("temp_file_limit")));
  // The setting ends with the statement's transaction.
  EXPECT_EQ(Scalar("SELECT current_setting('temp_file_limit')"), "-1");
}

TEST_P(AnswerLimits, TheReadOnlySqliteConnectionAnswersNoTokenizerAddress) {
  if (IsPg()) GTEST_SKIP() << "fts3_tokenizer is SQLite's";
  TClientDataSet rows;
  try {
    rows.LoadFromXml(Host().Core().Runner().Packet("SELECT fts3_tokenizer('simple') AS T", {}));
  } catch (const EAppServerError& e) {
    SUCCEED() << e.what();
    return;
  }
  ASSERT_EQ(rows.RecordCount(), 1);
  EXPECT_TRUE(rows.FieldByName("T").IsNull()) << rows.FieldByName("T").AsString().size();
}

// The employee codes of a packet, and what its PARAMS say of the rest of the answer.
struct TPacketRows {
  std::vector<double> Codes;
  std::string MoreRows;
  std::string RowCount;
};

TPacketRows ReadPacket(const std::string& pStPacket) {
  TClientDataSet rows;
  rows.LoadFromXml(pStPacket);
  TPacketRows read{{}, rows.GetOptionalParam(kPacketMoreRows),
                   rows.GetOptionalParam(kPacketRowCount)};
  for (rows.First(); !rows.Eof(); rows.Next())
    read.Codes.push_back(rows.FieldByName("COD_EMPL").AsFloat());
  return read;
}

// A list read in packets: each packet is the window of the whole list that it asks for, in the
// list's order, says whether rows remain after it, and counts the whole list when asked.
TEST_P(AnswerLimits, PacketsAreWindowsOfTheWholeListInItsOrder) {
  const std::string token = SignInAdmin();
  const std::string& list = testing::kEmployeeStatement;
  const TPacketRows whole = ReadPacket(Host().GetPacket(token, "DtsPNmPidun", list, {}));
  const auto n = static_cast<int64_t>(whole.Codes.size());
  ASSERT_GT(n, 20);
  EXPECT_EQ(whole.MoreRows, "");
  EXPECT_EQ(whole.RowCount, "");

  struct TCase {
    int64_t Skip;
    int32_t MaxRows;
    bool WithCount;
  };
  const TCase cases[] = {{0, 0, true},  {0, 7, true},  {7, 7, false},     {n - 3, 7, true},
                         {n, 7, false}, {n + 5, 7, true}, {0, static_cast<int32_t>(n), false},
                         {3, -1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("desde " + std::to_string(c.Skip) + ", " + std::to_string(c.MaxRows));
    const TPacketRows packet = ReadPacket(
        Host().GetPacket(token, "DtsPNmPidun", list, {}, {c.Skip, c.MaxRows, c.WithCount}));
    const int64_t end = c.MaxRows < 0 ? n : std::min(n, c.Skip + c.MaxRows);
    const std::vector<double> expected(whole.Codes.begin() + std::min(c.Skip, n),
                                       whole.Codes.begin() + std::max(std::min(c.Skip, n), end));
    EXPECT_EQ(packet.Codes, expected);
    EXPECT_EQ(packet.MoreRows, end < n ? "1" : "");
    EXPECT_EQ(packet.RowCount, c.WithCount ? std::to_string(n) : "");
  }
  // Outside input of the request is refused, not run.
  EXPECT_THAT([&] { Host().GetPacket(token, "DtsPNmPidun", list, {}, {-1, 5, false}); },
              ::testing::ThrowsMessage<EAppServerError>(HasSubstr("petición de filas")));
  EXPECT_THAT([&] { Host().GetPacket(token, "DtsPNmPidun", list, {}, {0, -2, false}); },
              ::testing::ThrowsMessage<EAppServerError>(HasSubstr("petición de filas")));
}

// The row limit bounds one packet, not the list: a list of every row past it is refused as
// before, while packets of any size give at most the limit each and, one after another, the
// whole list.
TEST_P(AnswerLimits, MaxRowsBoundsEachPacketNotTheList) {
  const std::string token = SignInAdmin();
  const std::string& list = testing::kEmployeeStatement;
  const TPacketRows whole = ReadPacket(Host().GetPacket(token, "DtsPNmPidun", list, {}));
  ASSERT_GT(whole.Codes.size(), 12u);
  FSettings.MaxRows = 5;
  RestartHost();
  const std::string again = SignInAdmin();
  EXPECT_THAT([&] { Host().GetPacket(again, "DtsPNmPidun", list, {}); },
              ::testing::ThrowsMessage<EAppServerError>(HasSubstr("más de 5 filas")));
  std::vector<double> codes;
  std::string count;
  for (int64_t skip = 0;; skip += 5) {
    ASSERT_LT(skip, 10000) << "the packets never end";
    const TPacketRows packet =
        ReadPacket(Host().GetPacket(again, "DtsPNmPidun", list, {}, {skip, INT32_MAX, skip == 0}));
    if (skip == 0) count = packet.RowCount;
    ASSERT_LE(packet.Codes.size(), 5u);
    codes.insert(codes.end(), packet.Codes.begin(), packet.Codes.end());
    if (packet.MoreRows.empty()) break;
    ASSERT_EQ(packet.Codes.size(), 5u);
  }
  EXPECT_EQ(codes, whole.Codes);
  EXPECT_EQ(count, std::to_string(whole.Codes.size()));
}

VELORA_INSTANTIATE_BACKENDS(AnswerLimits);

}  // namespace
}  // namespace velora
