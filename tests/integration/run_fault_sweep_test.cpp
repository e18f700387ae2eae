// A small run with a write failing at every point in turn, in the embedded store and in the
// suite database, as a full disk or a failing device does. After each, the books are true:
// every person is in the store once or reported failed with its code, the counts of the
// outcome, the run row and the progress row say what the store holds, and a re-run creates
// exactly the missing ones.
#include <gtest/gtest.h>
#include <velora/data/schema/suite_schema.h>
#include <velora/data/squery.h>
#include <velora/integration/embedded_business_system.h>
#include <velora/integration/integration_run.h>

#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/data/test_databases.h"
#include "tests/support/faulty_sqlite_vfs.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using testing::TFaultySqliteVfs;

constexpr const char* kProgram = "VNmPidun";
constexpr int kRows = 12;
const std::set<std::string> kPresentBefore = {"3", "8"};
constexpr const char* kBadRow = "5";  // refused by the checks: always logged, never stored

std::vector<TSelectionRow> Selection() {
  std::vector<TSelectionRow> rows;
  for (int code = 1; code <= kRows; ++code) {
    rows.push_back({{"COD_EMPL", Variant(static_cast<double>(code))},
                    {"NOM_EMPL", Variant(code == 5 ? "" : "ANA")},
                    {"APE_EMPL", Variant("PÉREZ")}});
  }
  return rows;
}

std::set<std::string> StoredCodes(const std::filesystem::path& pStore) {
  TDatabaseSettings settings;
  settings.DriverName = "SQLITE";
  settings.Database = pStore.string();
  SDatabase store(settings);
  SQuery query(&store);
  query.SQL().Add("SELECT COD_SOCI FROM BS_SOCIO");
  std::set<std::string> codes;
  for (query.Open(); !query.Eof(); query.Next()) codes.insert(query.Fields()[0].AsString());
  return codes;
}

enum class TWhere { Store, Suite };

struct TSweepCase {
  TWhere Where;
  int Code;                              // SQLITE_FULL or SQLITE_IOERR_WRITE
  bool Persist;                          // the disk stays full: every later write fails too
  std::chrono::milliseconds GroupEvery;  // 0: a group per row; long: one group for the run
  const char* Name;
  // The most creates of one transaction of the store: below the run's rows, the store commits
  // part of the run's group before the run does.
  int StoreGroup = TEmbeddedBusinessSystem::kDefaultGroupSize;
};

class RunFaultSweep : public testing::TDatabaseTest {
 protected:
  void SetUp() override {
    TFaultySqliteVfs::Instance();  // before the suite database opens
    TDatabaseTest::SetUp();
    if (IsSkipped()) return;
    CreateSuiteSchema(Db());
    InsertProgram(Db(), kProgram, "Proceso de Integracion por Demanda Dunar");
  }
  void TearDown() override {
    TFaultySqliteVfs::Instance().Reset();
    TDatabaseTest::TearDown();
  }

  std::filesystem::path FreshStore(int pInNth) {
    const auto path = FFolder.Path() / ("negocio-" + std::to_string(pInNth) + ".db");
    TEmbeddedBusinessSystem store(path);
    for (const std::string& code : kPresentBefore) {
      TBusinessPartner partner;
      partner.Code = code;
      partner.Name = "YA";
      partner.Surname = "ESTABA";
      store.CreatePartner(partner);
    }
    store.Commit();
    return path;
  }

  TRunOutcome Run(const std::filesystem::path& pStore, int32_t pInSession,
                  const std::string& pStGuid, const TSweepCase& pCase) {
    TEmbeddedBusinessSystem target(pStore, pCase.StoreGroup);
    TDtmGnLibre library;
    TIntegrationRun::TSettings settings;
    settings.ProgressEvery = pCase.GroupEvery;
    settings.EndWritePause = std::chrono::milliseconds(0);
    settings.Pause = [](std::chrono::milliseconds) {};
    TIntegrationRun run(
        Db(), target, library, [] { return TDateTime(46000.5); }, settings);
    TRunRequest request;
    request.SessionId = pInSession;
    request.Guid = pStGuid;
    request.Company = 1;
    request.User = "ADMIN";
    request.Program = kProgram;
    const std::atomic<bool> cancel{false};
    return run.Execute(request, Selection(), cancel);
  }

  // The codes logged under the session, each as often as it was logged.
  std::multiset<std::string> LoggedCodes(int32_t pInSession) {
    SQuery query(&Db());
    query.SQL().Add("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = :PIN_RMT_LOGP");
    query.ParamByName("PIN_RMT_LOGP").SetAsInteger(pInSession);
    std::multiset<std::string> codes;
    static const std::regex kEntry("<b>([^:<]*):</b>");
    for (query.Open(); !query.Eof(); query.Next()) {
      const std::string text = query.Fields()[0].AsString();
      for (auto it = std::sregex_iterator(text.begin(), text.end(), kEntry);
           it != std::sregex_iterator(); ++it) {
        codes.insert((*it)[1].str());
      }
    }
    return codes;
  }

  // Runs once with the Nth write failing and checks the books; answers false once N is past
  // the run's last write (nothing failed).
  bool SweepOne(const TSweepCase& pCase, int pInNth) {
    TFaultySqliteVfs& vfs = TFaultySqliteVfs::Instance();
    const auto store = FreshStore(pInNth);
    const int32_t session = 1000 + pInNth;
    const std::string guid = "{SWEEP-" + std::to_string(pInNth) + "}";
    vfs.Target(pCase.Where == TWhere::Store ? store
                                            : std::filesystem::path(TestDb().Settings().Database));
    vfs.FailWrite(pInNth, pCase.Code, pCase.Persist);
    TRunOutcome outcome;
    bool registered = true;
    try {
      outcome = Run(store, session, guid, pCase);
    } catch (const EDatabaseError&) {
      registered = false;  // the run row itself could not be written: nothing may be done
    }
    const int failedWrites = vfs.Failed();
    vfs.Reset();
    SCOPED_TRACE("write " + std::to_string(pInNth) + " failing: " + outcome.Message);

    const std::set<std::string> stored = StoredCodes(store);
    const int storedNew = static_cast<int>(stored.size() - kPresentBefore.size());
    if (!registered) {
      EXPECT_EQ(storedNew, 0);
      EXPECT_FALSE(TRunRegistry(Db()).Find(guid));
      return failedWrites > 0;
    }
    const TRunCounts& counts = outcome.Counts;
    EXPECT_EQ(counts.Created, storedNew) << "created means stored";
    const std::multiset<std::string> logged = LoggedCodes(session);
    EXPECT_EQ(static_cast<int>(logged.size()), counts.Failed) << "each failure logged once";
    for (const std::string& code : logged) {
      EXPECT_EQ(stored.count(code), 0u) << code << " logged failed but stored";
      EXPECT_EQ(logged.count(code), 1u) << code << " logged twice";
    }
    if (outcome.Result != kRunAborted) {
      EXPECT_EQ(counts.Done(), kRows);
      for (int code = 1; code <= kRows; ++code) {
        const std::string text = std::to_string(code);
        EXPECT_TRUE(stored.count(text) || logged.count(text))
            << text << " neither stored nor logged";
      }
    } else {
      EXPECT_NE(outcome.LogText.find("(interrumpida)"), std::string::npos);
    }
    EXPECT_EQ(stored.count(kBadRow), 0u);

    const auto row = TRunRegistry(Db()).Find(guid);
    EXPECT_TRUE(row);
    if (row) {
      EXPECT_NE(row->Status, TRunStatus::Running);
      EXPECT_EQ(row->Counts.Created, counts.Created);
      EXPECT_EQ(row->Counts.AlreadyPresent, counts.AlreadyPresent);
      EXPECT_EQ(row->Counts.Failed, counts.Failed);
    }
    EXPECT_EQ(Scalar("SELECT NRO_REGI FROM GN_RGPRO WHERE RMT_IPRO = " + std::to_string(session)),
              std::to_string(counts.Done()));

    // A re-run without faults creates exactly the missing ones.
    const TRunOutcome rerun = Run(store, session + 5000, guid + "-R", pCase);
    EXPECT_EQ(rerun.Counts.Created, kRows - 1 - static_cast<int>(stored.size()));
    EXPECT_EQ(rerun.Counts.Failed, 1);
    EXPECT_EQ(StoredCodes(store).size(), static_cast<std::size_t>(kRows - 1));
    return failedWrites > 0;
  }

  void Sweep(const TSweepCase& pCase) {
    if (pCase.Where == TWhere::Suite && IsPg()) GTEST_SKIP() << "the file layer is SQLite's";
    int swept = 0;
    int nth = 1;
    for (; nth <= 1000 && SweepOne(pCase, nth); ++nth) ++swept;
    EXPECT_GT(swept, 3) << "the run writes";
    std::printf("[ sweep    ] %s: %d writes swept, %s\n", pCase.Name, swept,
                HasFailure() ? "invariant broken" : "invariant held each time");
  }

  testing::TTempFolder FFolder{"velora-sweep"};
};

constexpr std::chrono::milliseconds kEveryRow{0};
constexpr std::chrono::milliseconds kOneGroup{3600000};

TEST_P(RunFaultSweep, StoreFullDiskAtEveryWriteOneGroup) {
  Sweep({TWhere::Store, SQLITE_FULL, true, kOneGroup, "store, disk full, one group"});
}
TEST_P(RunFaultSweep, StoreFullDiskAtEveryWriteGroupPerRow) {
  Sweep({TWhere::Store, SQLITE_FULL, true, kEveryRow, "store, disk full, group per row"});
}
TEST_P(RunFaultSweep, StoreOneIoErrorAtEveryWriteOneGroup) {
  Sweep({TWhere::Store, SQLITE_IOERR_WRITE, false, kOneGroup, "store, one I/O error, one group"});
}
TEST_P(RunFaultSweep, StoreOneFullWriteAtEveryWriteGroupPerRow) {
  Sweep({TWhere::Store, SQLITE_FULL, false, kEveryRow, "store, one full write, group per row"});
}
TEST_P(RunFaultSweep, StoreFullDiskAtEveryWriteShortTransactions) {
  Sweep({TWhere::Store, SQLITE_FULL, true, kOneGroup, "store, disk full, transactions of 4", 4});
}
TEST_P(RunFaultSweep, StoreOneIoErrorAtEveryWriteShortTransactions) {
  Sweep({TWhere::Store, SQLITE_IOERR_WRITE, false, kOneGroup,
         "store, one I/O error, transactions of 4", 4});
}
TEST_P(RunFaultSweep, SuiteOneIoErrorAtEveryWrite) {
  Sweep({TWhere::Suite, SQLITE_IOERR_WRITE, false, kEveryRow, "suite, one I/O error"});
}
TEST_P(RunFaultSweep, SuiteOneFullWriteAtEveryWrite) {
  Sweep({TWhere::Suite, SQLITE_FULL, false, kEveryRow, "suite, one full write"});
}

VELORA_INSTANTIATE_BACKENDS(RunFaultSweep);

}  // namespace
}  // namespace velora
