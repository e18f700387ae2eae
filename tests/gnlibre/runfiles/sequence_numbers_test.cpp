/*
 * Checks how the next sequence number of a company and table is chosen and stored. The first tests
 * need no database: they read the request array, refuse names unfit for SQL, work out the next
 * number and compare the statement texts per driver. The fixture tests then call GenerarRMT on a
 * real connection, after putting rows into GN_CORMT (the stored counter) and GN_DLOGF (the
 * numbered rows), and read the counter back. The later ones add transactions and several
 * connections, where callers for one company must wait for each other and still draw 1, 2, 3 and
 * so on.
 */
#include <velora/gnlibre/runfiles/sequence_numbers.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/variant.h>
#include "tests/gnlibre/errorlog/log_fixture.h"
#include "tests/support/expect_raises.h"

namespace velora::runfiles {
namespace {

using testing::ExpectRaises;

// Builds the array in the order the reader expects: company, table, column. The company stays a
// Variant so that tests can pass other types or unusable values.
Variant Request(const Variant& pVaCompany, std::string_view pStTable = "GN_DLOGF",
                std::string_view pStColumn = "RMT_FLAG") {
  return Variant::ArrayOf(
      {pVaCompany, Variant(std::string(pStTable)), Variant(std::string(pStColumn))});
}

// ---- The request, the rule and the statements, without a database ----------------------------

TEST(SequenceRequest, ReadsCompanyTableAndColumn) {
  struct TCase {
    Variant FVaCompany;
    int16_t FSmExpected;
  };
  // Company numbers may arrive as integers, text or floating point. 70000 does not fit 16 bits and
  // wraps: 70000 - 65536 = 4464.
  const TCase cases[] = {
      {Variant(int16_t{7}), 7},   {Variant(int32_t{70000}), 4464},  // narrowed to 16 bits
      {Variant(int32_t{-1}), -1}, {Variant(std::string("12")), 12}, {Variant(3.0), 3},
  };
  for (const TCase& c : cases) {
    const TSequenceRequest request =
        ReadSequenceRequest(Request(c.FVaCompany, "gn_dlogf", "RMT_FLAG"));
    EXPECT_EQ(request.SmCodigoEmpresa, c.FSmExpected);
    EXPECT_EQ(request.StTabla, "gn_dlogf");
    EXPECT_EQ(request.StColumna, "RMT_FLAG");
  }
}

TEST(SequenceRequest, RejectsMissingItemsAndBadCompany) {
  // Two items instead of three must fail on the index rather than leave the column empty. Text is
  // a valid company if it converts, as "12" does above; "uno" does not, which is a cast error.
  EXPECT_THROW(ReadSequenceRequest(Variant::ArrayOf({Variant(int16_t{1}), Variant("GN_DLOGF")})),
               EVariantIndexError);
  EXPECT_THROW(ReadSequenceRequest(Variant::ArrayOf({})), EVariantIndexError);
  EXPECT_THROW(ReadSequenceRequest(Request(Variant("uno"))), EVariantTypeCastError);
}

// The names go into the maximum statement, so anything but a plain name is refused.
TEST(SequenceRequest, RejectsNamesThatAreNoPlainIdentifiers) {
  struct TCase {
    const char* FStTable;
    const char* FStColumn;
    const char* FStMessage;
  };
  // Each case breaks the name in its own way: extra SQL after a semicolon, an empty name, a
  // closing parenthesis with a comment, a leading digit, a schema prefix and an inner blank. The
  // message says whether the table or the column was refused and quotes the name unchanged.
  const TCase cases[] = {
      {"GN_DLOGF; DROP TABLE GN_CORMT", "RMT_FLAG",
       "Error GenerarRMT: el nombre de tabla \"GN_DLOGF; DROP TABLE GN_CORMT\" no es un "
       "identificador válido"},
      {"", "RMT_FLAG", "Error GenerarRMT: el nombre de tabla \"\" no es un identificador válido"},
      {"GN_DLOGF", "RMT_FLAG) FROM GN_CORMT --",
       "Error GenerarRMT: el nombre de columna \"RMT_FLAG) FROM GN_CORMT --\" no es un "
       "identificador válido"},
      {"GN_DLOGF", "1",
       "Error GenerarRMT: el nombre de columna \"1\" no es un identificador válido"},
      {"X.GN_DLOGF", "RMT_FLAG",
       "Error GenerarRMT: el nombre de tabla \"X.GN_DLOGF\" no es un identificador válido"},
      {"GN DLOGF", "RMT_FLAG",
       "Error GenerarRMT: el nombre de tabla \"GN DLOGF\" no es un identificador válido"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.FStTable << " / " << c.FStColumn);
    ExpectRaises<Exception>(
        [&] { ReadSequenceRequest(Request(Variant(int16_t{1}), c.FStTable, c.FStColumn)); },
        c.FStMessage);
  }
}

TEST(SequenceRule, LargerOfCounterAndMaximumPlusOne) {
  struct TCase {
    std::optional<int32_t> FCounter;
    int32_t FInMaximo;
    int32_t FInExpected;
  };
  // The result is max(counter, maximum) + 1, and without a counter the maximum alone decides. So
  // 50 and 17 give 51, while 10 and 17 give 18. A counter of -5 loses against a maximum of 0 and
  // gives 1. The last case yields the largest number that still fits 32 bits.
  const TCase cases[] = {
      {std::nullopt, 0, 1},
      {std::nullopt, 17, 18},
      {50, 17, 51},
      {10, 17, 18},
      {30, 30, 31},
      {0, 0, 1},
      {-5, 0, 1},
      {std::numeric_limits<int32_t>::max() - 1, 3, std::numeric_limits<int32_t>::max()},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(NextSequenceNumber(c.FCounter, c.FInMaximo), c.FInExpected);
}

TEST(SequenceRule, RefusesToPassThe32BitRange) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // Either input can be the one at the limit. Adding 1 would overflow a signed integer, so an
  // error is raised instead of a wrapped, negative number.
  EXPECT_THROW(NextSequenceNumber(kMax, 0), ERangeError);
  EXPECT_THROW(NextSequenceNumber(std::nullopt, kMax), ERangeError);
}

TEST(SequenceStatementsText, TheSuiteTextsAndTheLockingForms) {
  const TSequenceRequest request{1, "GN_DLOGF", "RMT_FLAG"};
  // The texts are compared character by character, double blanks included. The blank at the end
  // matters too, because the PostgreSQL forms append their clause directly to it.
  const std::string select =
      " SELECT RMT_MAXI  FROM GN_CORMT  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = "
      "UPPER (:P_NOM_TABL)) ";
  const std::string maximum =
      " SELECT MAX (RMT_FLAG) AS SECUENCIAL  FROM GN_DLOGF WHERE (COD_EMPR = :P_COD_EMPR) ";
  const std::string insert =
      " INSERT INTO GN_CORMT  VALUES (:P_COD_EMPR, UPPER (:P_NOM_TABL), :P_RMT_MAXI) ";
  const std::string update =
      " UPDATE GN_CORMT SET RMT_MAXI = :P_RMT_MAXI  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER "
      "(NOM_TABL) = UPPER (:P_NOM_TABL)) ";
  // Driver names match in any case, and an unknown one such as OTRO gets the plain statements.
  for (const char* driver :
       {"MSSQL", "mssql", "ORA", "Ora", "SQLITE", "sqlite", "SqLite", "OTRO"}) {
    const TSequenceStatements s = SequenceStatements(driver, request);
    EXPECT_EQ(s.CounterSelect, select) << driver;
    EXPECT_EQ(s.MaxSelect, maximum) << driver;
    EXPECT_EQ(s.CounterInsert, insert) << driver;
    EXPECT_EQ(s.CounterUpdate, update) << driver;
  }
  // On PostgreSQL, FOR UPDATE locks the counter row until the transaction ends, so a second caller
  // waits instead of reading the same value. ON CONFLICT DO NOTHING lets the loser of two
  // simultaneous inserts carry on; a unique violation would abort its transaction. The maximum and
  // the update need no special form.
  for (const char* driver : {"PG", "pg", "Pg"}) {
    const TSequenceStatements s = SequenceStatements(driver, request);
    EXPECT_EQ(s.CounterSelect, select + "FOR UPDATE ") << driver;
    EXPECT_EQ(s.MaxSelect, maximum) << driver;
    EXPECT_EQ(s.CounterInsert, insert + "ON CONFLICT DO NOTHING ") << driver;
    EXPECT_EQ(s.CounterUpdate, update) << driver;
  }
}

// ---- GenerarRMT on SQLite and PostgreSQL ------------------------------------------------------

class GenerarRMTTest : public velora::testing::TLogDbTest {
 protected:
  // Stores a counter row directly, with the table name exactly as given, so tests can set up
  // states that GenerarRMT would not write itself. No value for pMaxi means a row whose RMT_MAXI
  // is null.
  void AddCounter(int16_t pSmEmpresa, const std::string& pStTabla, std::optional<int32_t> pMaxi) {
    SQuery q(&FDb->Db());
    q.SQL().SetText("INSERT INTO GN_CORMT (COD_EMPR, NOM_TABL, RMT_MAXI) VALUES (:E, :T, :M)");
    q.ParamByName("E").SetAsSmallInt(pSmEmpresa);
    q.ParamByName("T").SetAsString(pStTabla);
    if (pMaxi) {
      q.ParamByName("M").SetAsInteger(*pMaxi);
    } else {
      // A null has no value that could tell its type, so the type is set explicitly.
      q.ParamByName("M").SetDataType(ftInteger);
      q.ParamByName("M").Clear();
    }
    q.ExecSQL();
  }

  // Writes rows with RMT_FLAG 1 to pInUpTo, which makes pInUpTo the maximum of that company. With
  // 0 no row is written, and SELECT MAX then returns null rather than 0.
  void AddFlagRows(int16_t pSmEmpresa, int32_t pInUpTo) {
    for (int32_t n = 1; n <= pInUpTo; ++n) {
      SQuery q(&FDb->Db());
      q.SQL().SetText(
          "INSERT INTO GN_DLOGF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
          "COD_PROG, FEC_PROC, RMT_FLAG, TXT_FLAG) VALUES ('ADMIN', :H, 'A', :E, 1, 'ADMIN', "
          "'PRUEBA', :H, :N, 'x')");
      q.ParamByName("H").SetAsDateTime(EncodeDate(2024, 3, 5));
      q.ParamByName("E").SetAsSmallInt(pSmEmpresa);
      q.ParamByName("N").SetAsInteger(n);
      q.ExecSQL();
    }
  }

  // The counter rows of a company: "NOM_TABL=RMT_MAXI", null as "<null>".
  std::vector<std::string> Counters(int16_t pSmEmpresa) {
    // The query sorts by name, so the result can be compared with a fixed list. Comparing the
    // whole list also reveals a surplus row.
    std::vector<std::string> rows;
    for (const auto& row : FDb->Rows("SELECT NOM_TABL, RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = " +
                                     std::to_string(pSmEmpresa) + " ORDER BY NOM_TABL"))
      rows.push_back(row[0] + "=" + row[1]);
    return rows;
  }
};

TEST_P(GenerarRMTTest, NumbersFollowTheCounterAndTheTable) {
  struct TCase {
    int16_t FSmEmpresa;
    // Separates a missing row from a row with a null counter, since FCounter is empty in both
    // cases.
    bool FBoCounterRow;
    std::optional<int32_t> FCounter;
    int32_t FInTableUpTo;
    int32_t FInExpected;
  };
  const TCase cases[] = {
      {1, false, std::nullopt, 0, 1},  // nothing yet
      {2, false, std::nullopt, 17, 18},
      {3, true, 50, 17, 51},  // numbers freed by deleted rows are not reused
      {4, true, 10, 17, 18},  // a counter that fell behind catches up
      {5, true, 30, 30, 31},
      {6, true, std::nullopt, 17, 18},  // a null counter is brought up to date in its row
      {7, true, std::nullopt, 0, 1},
  };
  // The cases share one database, so each has a company of its own and sees only its own rows.
  for (const TCase& c : cases) {
    if (c.FBoCounterRow) AddCounter(c.FSmEmpresa, "GN_DLOGF", c.FCounter);
    AddFlagRows(c.FSmEmpresa, c.FInTableUpTo);
    EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(c.FSmEmpresa))), c.FInExpected)
        << "company " << c.FSmEmpresa;
    // The number handed out is also the one stored, and there is exactly one row: an existing
    // counter is updated, a missing one inserted.
    EXPECT_EQ(Counters(c.FSmEmpresa),
              std::vector<std::string>{"GN_DLOGF=" + std::to_string(c.FInExpected)})
        << "company " << c.FSmEmpresa;
  }
  // Later calls go on from the stored counter.
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{3}))), 52);
  // GN_DLOGF has gained no rows since, so its maximum for company 6 is still 17. The 19 comes from
  // the stored 18.
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{6}))), 19);
}

TEST_P(GenerarRMTTest, TableNamesMatchWithoutCaseAndAreStoredUpperCase) {
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}), "gn_dlogf", "rmt_flag")), 1);
  EXPECT_EQ(Counters(1), std::vector<std::string>{"GN_DLOGF=1"});
  // Here the row exists already and the request is in mixed case. Had the names not matched, a
  // second row would appear or the number would be 1.
  AddCounter(2, "GN_DLOGF", 5);
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{2}), "Gn_DLogf")), 6);
  EXPECT_EQ(Counters(2), std::vector<std::string>{"GN_DLOGF=6"});
}

TEST_P(GenerarRMTTest, CompanyIsNarrowedTo16Bits) {
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int32_t{70000}))), 1);
  EXPECT_EQ(Counters(4464), std::vector<std::string>{"GN_DLOGF=1"});
}

TEST_P(GenerarRMTTest, CompaniesAndTablesHaveCountersOfTheirOwn) {
  FDb->Exec("CREATE TABLE NM_PRUEB (COD_EMPR SMALLINT NOT NULL, RMT_UNO INTEGER, RMT_DOS INTEGER)");
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}))), 1);
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}))), 2);
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{2}))), 1);
  // Two columns of one table share its counter row.
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}), "NM_PRUEB", "RMT_UNO")), 1);
  // NM_PRUEB is empty, so its maximum cannot lead to 2. That number comes from the counter the
  // call for RMT_UNO left behind.
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}), "NM_PRUEB", "RMT_DOS")), 2);
  EXPECT_EQ(Counters(1), (std::vector<std::string>{"GN_DLOGF=2", "NM_PRUEB=2"}));
  EXPECT_EQ(Counters(2), std::vector<std::string>{"GN_DLOGF=1"});
}

TEST_P(GenerarRMTTest, TheCounterTableHoldsOneRowPerCompanyAndTable) {
  AddCounter(1, "GN_DLOGF", 3);
  // The key ignores case within a company, so "gn_dlogf" collides with "GN_DLOGF". Company 2 may
  // store the same name, as the next line shows.
  EXPECT_THROW(AddCounter(1, "gn_dlogf", 4), ESqlError);
  AddCounter(2, "gn_dlogf", 4);
}

TEST_P(GenerarRMTTest, DatabaseErrorsPropagateAndLeaveTheCounter) {
  AddCounter(1, "NM_NOEXI", 5);
  EXPECT_THROW(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}), "NM_NOEXI", "RMT_NOEX")),
               ESqlError);
  EXPECT_EQ(Counters(1), std::vector<std::string>{"NM_NOEXI=5"});
  // GN_DLOGF has no counter row for this company yet. After the failure there must still be none,
  // so the list keeps its single entry.
  EXPECT_THROW(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}), "GN_DLOGF", "RMT_NOEX")),
               ESqlError);
  EXPECT_EQ(Counters(1), std::vector<std::string>{"NM_NOEXI=5"});
  EXPECT_FALSE(FDb->Db().InTransaction());
  // The connection goes on working.
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}))), 1);
}

// Inside a transaction of the caller the number is part of it: a rollback takes it back.
TEST_P(GenerarRMTTest, CallerTransactionKeepsOrUndoesTheNumber) {
  FDb->Db().StartTransaction();
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}))), 1);
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}))), 2);
  EXPECT_TRUE(FDb->Db().InTransaction());
  FDb->Db().Rollback();
  // The counter row was created inside the transaction, so the rollback removes it altogether and
  // the next call starts at 1 again.
  EXPECT_TRUE(Counters(1).empty());

  FDb->Db().StartTransaction();
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}))), 1);
  // A failing call undoes only its own work and leaves the caller's transaction usable.
  EXPECT_THROW(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}), "GN_DLOGF", "RMT_NOEX")),
               ESqlError);
  // Getting 2 shows that the 1 drawn before the failure is still counted.
  EXPECT_EQ(GenerarRMT(FDb->Db(), Request(Variant(int16_t{1}))), 2);
  FDb->Db().Commit();
  EXPECT_EQ(Counters(1), std::vector<std::string>{"GN_DLOGF=2"});
}

// Two first calls for a new company at the same moment, each on its own connection.
TEST_P(GenerarRMTTest, ConcurrentFirstCallsGetOneAndTwo) {
  constexpr int kRounds = 10;
  std::unique_ptr<SDatabase> connections[2] = {FDb->Connect(), FDb->Connect()};
  int32_t numbers[kRounds][2] = {};
  std::string errors[2];
  // Reused in each round so that both threads start every call together. Both must arrive each
  // time: a thread that left the loop early would block the other for good.
  std::barrier start(2);
  auto body = [&](int pInWho) {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      // Caught inside the loop so that the thread still reaches the next round's barrier. An
      // exception leaving a std::thread would also end the whole program.
      try {
        numbers[round][pInWho] =
            GenerarRMT(*connections[pInWho], Request(Variant(static_cast<int16_t>(100 + round))));
      } catch (const std::exception& e) {
        errors[pInWho] = e.what();
      }
    }
  };
  std::thread first(body, 0);
  std::thread second(body, 1);
  first.join();
  second.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  for (int round = 0; round < kRounds; ++round) {
    // Either thread may win, so the pair is checked by its smaller and larger number. Each round
    // uses a new company, 100 + round, which makes every round a first call.
    EXPECT_EQ(std::min(numbers[round][0], numbers[round][1]), 1) << "round " << round;
    EXPECT_EQ(std::max(numbers[round][0], numbers[round][1]), 2) << "round " << round;
    EXPECT_EQ(Counters(static_cast<int16_t>(100 + round)), std::vector<std::string>{"GN_DLOGF=2"});
  }
}

// A caller whose transaction stores a new counter row holds it: another connection that
// numbers the same company waits for that transaction and then goes on from its number.
TEST_P(GenerarRMTTest, ANewCounterRowOfAnOpenTransactionMakesOthersWait) {
  std::unique_ptr<SDatabase> holder = FDb->Connect();
  std::unique_ptr<SDatabase> other = FDb->Connect();
  holder->StartTransaction();
  EXPECT_EQ(GenerarRMT(*holder, Request(Variant(int16_t{1}))), 1);
  int32_t number = 0;
  std::string error;
  std::thread waiter([&] {
    try {
      number = GenerarRMT(*other, Request(Variant(int16_t{1})));
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  // Give the waiter time to reach the counter before the holder commits (either order is
  // correct; this one exercises the wait on the uncommitted row).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The commit has to come before the join. Otherwise the join would wait for a thread that itself
  // waits for this transaction.
  holder->Commit();
  waiter.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(number, 2);
  EXPECT_EQ(Counters(1), std::vector<std::string>{"GN_DLOGF=2"});
}

// 8 callers, each on its own connection, draw 500 numbers each for one company: every number
// from 1 to 4,000 exactly once.
TEST_P(GenerarRMTTest, ConcurrentCallersGetDistinctNumbersWithoutGaps) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  // Sized before the threads start, so the outer vectors never move. Each thread writes only its
  // own element and needs no lock.
  std::vector<std::vector<int32_t>> drawn(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::unique_ptr<SDatabase>> connections;
  for (int i = 0; i < kThreads; ++i) connections.push_back(FDb->Connect());
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while earlier threads are already
    // running.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        for (int n = 0; n < kPerThread; ++n)
          drawn[i].push_back(GenerarRMT(*connections[i], Request(Variant(int16_t{9}))));
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<int32_t> all;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(errors[i], "") << "thread " << i;
    // Each caller sees its own numbers rise.
    EXPECT_TRUE(std::is_sorted(drawn[i].begin(), drawn[i].end())) << "thread " << i;
    all.insert(all.end(), drawn[i].begin(), drawn[i].end());
  }
  // After sorting, position i must hold i + 1. A repeated number or a gap shifts the rest and
  // breaks the comparison; this matters because is_sorted alone accepts equal neighbours.
  std::sort(all.begin(), all.end());
  std::vector<int32_t> expected(kThreads * kPerThread);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int32_t>(i + 1);
  EXPECT_EQ(all, expected);
  EXPECT_EQ(Counters(9), std::vector<std::string>{"GN_DLOGF=4000"});
}

// TEST_P bodies run only for an instantiated suite, so the GenerarRMT cases depend on this line.
VELORA_INSTANTIATE_DRIVERS(GenerarRMTTest);

}  // namespace
}  // namespace velora::runfiles
