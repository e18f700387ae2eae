#include <gtest/gtest.h>
#include <sys/file.h>
#include <velora/data/schema/suite_schema.h>
#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/integration/embedded_business_system.h>
#include <velora/integration/integration_run.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/data/test_databases.h"
#include "tests/support/child_process.h"
#include "tests/support/faulty_sqlite_vfs.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

TBusinessPartner Partner(std::string pStCode) {
  TBusinessPartner partner;
  partner.Code = std::move(pStCode);
  partner.Name = "ANA";
  partner.Surname = "PÉREZ";
  partner.Email = "ana@ej.co";
  partner.Country = int16_t{57};
  return partner;
}

TEmployeeHire Hire(std::string pStCode, std::string pStContract) {
  TEmployeeHire hire;
  hire.Code = std::move(pStCode);
  hire.Contract = std::move(pStContract);
  hire.Name = "LUIS";
  hire.Surname = "GÓMEZ";
  hire.HireDate = TDateTime(45000.25);
  hire.BaseSalary = 1234.5;
  return hire;
}

TEST(EmbeddedBusinessSystem, CreatesOnceAndFindsWhatItStored) {
  const testing::TTempFolder folder("velora-bs");
  TEmbeddedBusinessSystem store(folder.Path() / "sub" / "negocio.db");
  EXPECT_EQ(store.CreatePartner(Partner("10")), TCreateOutcome::Created);
  EXPECT_EQ(store.CreatePartner(Partner("10")), TCreateOutcome::AlreadyPresent);
  EXPECT_EQ(store.CreateEmployee(Hire("10", "C1")), TCreateOutcome::Created);
  EXPECT_EQ(store.CreateEmployee(Hire("10", "C2")), TCreateOutcome::Created);
  EXPECT_EQ(store.CreateEmployee(Hire("10", "C1")), TCreateOutcome::AlreadyPresent);

  const auto partner = store.FindPartner("10");
  ASSERT_TRUE(partner);
  EXPECT_EQ(partner->Surname, "PÉREZ");
  EXPECT_EQ(partner->Country, int16_t{57});
  EXPECT_FALSE(partner->Department);
  const auto hire = store.FindEmployee("10", "C2");
  ASSERT_TRUE(hire);
  EXPECT_EQ(hire->HireDate->Value(), 45000.25);
  EXPECT_EQ(hire->BaseSalary, 1234.5);
  EXPECT_FALSE(store.FindEmployee("10", "C3"));
  EXPECT_EQ(store.PartnerCount(), 1);
  EXPECT_EQ(store.EmployeeCount(), 2);
}

TEST(EmbeddedBusinessSystem, WhatWasCommittedOutlivesTheObjectAndTheRestDoesNot) {
  const testing::TTempFolder folder("velora-bs");
  const auto path = folder.Path() / "negocio.db";
  {
    TEmbeddedBusinessSystem store(path);
    store.CreatePartner(Partner("1"));
    store.Commit();
    store.CreatePartner(Partner("2"));  // never committed
  }
  TEmbeddedBusinessSystem again(path);
  EXPECT_EQ(again.CreatePartner(Partner("1")), TCreateOutcome::AlreadyPresent);
  EXPECT_EQ(again.CreatePartner(Partner("2")), TCreateOutcome::Created);
}

TEST(EmbeddedBusinessSystem, TwoWritersOnOneStoreCreateEachPersonOnce) {
  const testing::TTempFolder folder("velora-bs");
  const auto path = folder.Path() / "negocio.db";
  { TEmbeddedBusinessSystem create(path); }
  std::atomic<int> created{0};
  auto writer = [&] {
    TEmbeddedBusinessSystem store(path);
    for (int i = 0; i < 200; ++i) {
      if (store.CreatePartner(Partner(std::to_string(i))) == TCreateOutcome::Created) ++created;
      if (i % 10 == 9) store.Commit();
    }
    store.Commit();
  };
  std::thread a(writer), b(writer);
  a.join();
  b.join();
  EXPECT_EQ(created.load(), 200);
  EXPECT_EQ(TEmbeddedBusinessSystem(path).PartnerCount(), 200);
}

TEST(EmbeddedBusinessSystem, AStoreThatCannotBeOpenedSaysWhere) {
  const testing::TTempFolder folder("velora-bs");
  const auto path = folder.Path() / "not-a-db";
  folder.Write("not-a-db/file", "x");  // a folder where the file should be
  try {
    TEmbeddedBusinessSystem store(path);
    FAIL() << "opened a folder as a store";
  } catch (const EBusinessSystemError& e) {
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    EXPECT_FALSE(e.Transient());
  }
}

TEST(EmbeddedBusinessSystem, ObjectsOnOneFileShareItsTransaction) {
  const testing::TTempFolder folder("velora-bs");
  const auto path = folder.Path() / "negocio.db";
  TEmbeddedBusinessSystem a(path);
  TEmbeddedBusinessSystem b(folder.Path() / "." / "negocio.db");
  EXPECT_EQ(a.CreatePartner(Partner("1")), TCreateOutcome::Created);
  // The other run sees the open create: the person is stored once, whoever commits.
  EXPECT_EQ(b.CreatePartner(Partner("1")), TCreateOutcome::AlreadyPresent);
  EXPECT_EQ(b.PartnerCount(), 1);
  b.Commit();
  a.Commit();
  EXPECT_EQ(TEmbeddedBusinessSystem(path).PartnerCount(), 1);
}

// A transaction ends after GroupSize creates of all the runs in it; a loss afterwards is
// reported to each run with how much of its group the earlier transaction kept.
TEST(EmbeddedBusinessSystem, ALostSharedTransactionTellsEachRunWhatWasKept) {
  testing::TFaultySqliteVfs& vfs = testing::TFaultySqliteVfs::Instance();
  const testing::TTempFolder folder("velora-bs");
  const auto path = folder.Path() / "negocio.db";
  TEmbeddedBusinessSystem a(path, 3);
  TEmbeddedBusinessSystem b(path, 3);
  a.CreatePartner(Partner("1"));
  a.CreatePartner(Partner("2"));
  b.CreatePartner(Partner("3"));  // the third create: the transaction commits
  a.CreatePartner(Partner("4"));
  b.CreatePartner(Partner("5"));
  vfs.Target(path);
  vfs.FailWrite(1, SQLITE_FULL, true);
  auto lostWithKept = [](TEmbeddedBusinessSystem& pRun) -> std::optional<std::size_t> {
    try {
      pRun.Commit();
    } catch (const EBusinessSystemError& e) {
      if (e.GroupLost()) return e.Kept();
    }
    return std::nullopt;
  };
  EXPECT_EQ(lostWithKept(a), std::optional<std::size_t>(2));
  vfs.Reset();
  // b learns it at its next call, and then the loss is told: a new group starts clean.
  EXPECT_EQ(lostWithKept(b), std::optional<std::size_t>(1));
  EXPECT_EQ(b.CreatePartner(Partner("5")), TCreateOutcome::Created);
  b.Commit();
  a.Commit();
  EXPECT_TRUE(a.FindPartner("3"));
  EXPECT_FALSE(a.FindPartner("4"));
  EXPECT_EQ(a.PartnerCount(), 4);
}

// The store writes each create's time as the tables' default would: UTC, to the millisecond.
TEST(EmbeddedBusinessSystem, EachCreateIsStampedWithItsTimeAsTheTableDefaultWritesIt) {
  const testing::TTempFolder folder("velora-bs");
  const auto path = folder.Path() / "negocio.db";
  TEmbeddedBusinessSystem store(path);
  TDatabaseSettings settings;
  settings.DriverName = "SQLITE";
  settings.Database = path.string();
  SDatabase db(settings);
  auto sqliteNow = [&] {
    SQuery now(&db);
    now.SQL().Add("SELECT strftime('%Y-%m-%dT%H:%M:%f', 'now') AS T");
    now.Open();
    return now.Fields()[0].AsString();
  };
  const std::string before = sqliteNow();
  store.CreatePartner(Partner("1"));
  store.CreateEmployee(Hire("2", "C1"));
  store.Commit();
  const std::string after = sqliteNow();
  for (const char* statement : {"SELECT FEC_CREA FROM BS_SOCIO", "SELECT FEC_CREA FROM BS_EMPLE"}) {
    SQuery stamp(&db);
    stamp.SQL().Add(statement);
    stamp.Open();
    const std::string created = stamp.Fields()[0].AsString();
    EXPECT_EQ(created.size(), before.size()) << created;
    EXPECT_EQ(created[10], 'T') << created;
    EXPECT_EQ(created[19], '.') << created;
    EXPECT_LE(before, created);  // the same form orders as the times do
    EXPECT_LE(created, after);
  }
}

// Records handed over together are created in order, each with its own outcome, and a record
// that raises ends the call with the outcomes of those before it.
TEST(EmbeddedBusinessSystem, RecordsHandedOverTogetherAnswerOneByOneUpToTheFirstFailure) {
  testing::TFaultySqliteVfs& vfs = testing::TFaultySqliteVfs::Instance();
  const testing::TTempFolder folder("velora-bs");
  const auto path = folder.Path() / "negocio.db";
  TEmbeddedBusinessSystem store(path, 3);
  const std::vector<TBusinessPartner> partners = {Partner("1"), Partner("2"), Partner("1"),
                                                  Partner("3"), Partner("4")};
  std::vector<const TBusinessPartner*> records;
  for (const TBusinessPartner& partner : partners) records.push_back(&partner);
  std::vector<TCreateOutcome> outcomes;
  store.CreatePartners(records, outcomes);
  using enum TCreateOutcome;
  EXPECT_EQ(outcomes, (std::vector{Created, Created, AlreadyPresent, Created, Created}));
  store.Commit();
  EXPECT_EQ(store.PartnerCount(), 4);

  // A full disk from the next write on: the third create of the group commits it and fails.
  const std::vector<TBusinessPartner> more = {Partner("5"), Partner("6"), Partner("7"),
                                              Partner("8")};
  records.clear();
  for (const TBusinessPartner& partner : more) records.push_back(&partner);
  outcomes.clear();
  vfs.Target(path);
  vfs.FailWrite(1, SQLITE_FULL, true);
  try {
    store.CreatePartners(records, outcomes);
    ADD_FAILURE() << "the lost group was not raised";
  } catch (const EBusinessSystemError& e) {
    EXPECT_TRUE(e.GroupLost()) << e.what();
    EXPECT_NE(std::string(e.what()).find("Error al crear el socio de negocio 7"),
              std::string::npos)
        << e.what();
  }
  vfs.Reset();
  EXPECT_EQ(outcomes, (std::vector{Created, Created})) << "the two before the failing one";
  EXPECT_EQ(store.PartnerCount(), 4);
  EXPECT_FALSE(store.FindPartner("8")) << "nothing after the failing record is sent";
}

// Runs of eight companies start together on a store file that does not exist yet: every run
// succeeds and every person is stored once, with the runs' counts saying so.
class EmbeddedStoreRuns : public testing::TDatabaseTest {
 protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (IsSkipped()) return;
    CreateSuiteSchema(Db());
    InsertProgram(Db(), "VNmPidun", "Proceso de Integracion por Demanda Dunar");
    TRunRegistry registry(Db());  // its table, as the server makes it at its start
  }
};

TEST_P(EmbeddedStoreRuns, SeveralThreadsStartRunsAtOnceOnAFreshStore) {
  constexpr int kRuns = 8;
  constexpr int kRows = 150;
  const testing::TTempFolder folder("velora-bs");
  const auto path = folder.Path() / "nuevo" / "negocio.db";
  std::vector<TRunOutcome> outcomes(kRuns);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  auto run = [&](int pInRun) {
    SDatabase suite(TestDb().Settings());
    ++ready;
    go.wait(false);
    // Small groups, so that the runs' creates share transactions and commit often.
    TEmbeddedBusinessSystem target(path, 16);
    TDtmGnLibre library;
    TIntegrationRun::TSettings settings;
    settings.ProgressEvery = std::chrono::milliseconds(5);
    TIntegrationRun engine(suite, target, library, [] { return TDateTime(46000.5); }, settings);
    std::vector<TSelectionRow> rows;
    // Each company its own people, and every run also meets person 1 of company 0.
    rows.push_back({{"COD_EMPL", Variant(1.0)}, {"NOM_EMPL", Variant("ANA")},
                    {"APE_EMPL", Variant("PÉREZ")}});
    for (int i = 1; i < kRows; ++i) {
      rows.push_back({{"COD_EMPL", Variant(static_cast<double>(pInRun * 1000 + 1000 + i))},
                      {"NOM_EMPL", Variant("ANA")},
                      {"APE_EMPL", Variant("PÉREZ")}});
    }
    TRunRequest request;
    request.SessionId = 100 + pInRun;
    request.Guid = "{RUN-" + std::to_string(pInRun) + "}";
    request.Company = static_cast<int16_t>(pInRun + 1);
    request.User = "ADMIN";
    request.Program = "VNmPidun";
    const std::atomic<bool> cancel{false};
    TRunOutcome& outcome = outcomes[static_cast<std::size_t>(pInRun)];
    try {
      outcome = engine.Execute(request, rows, cancel);
    } catch (const std::exception& e) {
      outcome.Result = -1;
      outcome.Message = e.what();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) threads.emplace_back(run, i);
  while (ready.load() < kRuns) std::this_thread::yield();
  go = true;
  go.notify_all();
  for (std::thread& thread : threads) thread.join();

  int created = 0;
  int present = 0;
  for (const TRunOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.Result, kRunSucceeded) << outcome.Message;
    EXPECT_EQ(outcome.Counts.Done(), kRows);
    EXPECT_EQ(outcome.Counts.Failed, 0);
    created += outcome.Counts.Created;
    present += outcome.Counts.AlreadyPresent;
  }
  const int people = kRuns * (kRows - 1) + 1;
  EXPECT_EQ(created, people);
  EXPECT_EQ(present, kRuns - 1);
  TEmbeddedBusinessSystem store(path);
  EXPECT_EQ(store.PartnerCount(), people);
}

VELORA_INSTANTIATE_BACKENDS(EmbeddedStoreRuns);

// The child's part of the test below: opens, in turn, each of the fresh stores the parent
// names, once the parent lets all children go, and stores its own person in each.
constexpr const char* kChildFolder = "VELORA_TEST_STORE_FOLDER";
constexpr const char* kChildNumber = "VELORA_TEST_STORE_CHILD";
constexpr int kFreshStores = 30;
constexpr int kPartnersEach = 10;

TEST(EmbeddedBusinessSystemChild, OpensEachFreshStore) {
  const char* folder = std::getenv(kChildFolder);
  const char* number = std::getenv(kChildNumber);
  if (folder == nullptr || number == nullptr) GTEST_SKIP() << "only as the child of ConcurrentProcesses";
  const std::filesystem::path root(folder);
  // The parent holds this lock until every child is started.
  const int gate = ::open((root / "gate").c_str(), O_RDONLY);
  ASSERT_GE(gate, 0);
  ASSERT_EQ(::flock(gate, LOCK_SH), 0);
  for (int i = 0; i < kFreshStores; ++i) {
    try {
      // Small groups: the others open the file while this one writes it.
      TEmbeddedBusinessSystem store(root / ("negocio-" + std::to_string(i) + ".db"), 2);
      for (int k = 0; k < kPartnersEach; ++k) {
        store.CreatePartner(Partner(std::string(number) + "-" + std::to_string(k)));
      }
      store.Commit();
    } catch (const std::exception& e) {
      // On standard error, where the parent reads it.
      std::cerr << "store " << i << ": " << e.what() << "\n";
      ADD_FAILURE() << "store " << i << ": " << e.what();
    }
  }
  ::close(gate);
}

TEST(EmbeddedBusinessSystem, ConcurrentProcessesOpeningFreshStoresAllSucceed) {
  constexpr int kChildren = 8;
  const testing::TTempFolder folder("velora-bs");
  const int gate = ::open((folder.Path() / "gate").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(gate, 0);
  ASSERT_EQ(::flock(gate, LOCK_EX), 0);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::unique_ptr<testing::TChild>> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(std::make_unique<testing::TChild>(
        std::vector<std::string>{self, "--gtest_filter=EmbeddedBusinessSystemChild.*"},
        std::vector<std::string>{std::string(kChildFolder) + "=" + folder.Path().string(),
                                 std::string(kChildNumber) + "=" + std::to_string(i)}));
    ASSERT_GT(children.back()->Pid(), 0);
  }
  ::flock(gate, LOCK_UN);
  ::close(gate);
  for (auto& child : children) {
    EXPECT_EQ(child->Wait(std::chrono::seconds(120)), 0) << child->Errors();
  }
  for (int i = 0; i < kFreshStores; ++i) {
    TEmbeddedBusinessSystem store(folder.Path() / ("negocio-" + std::to_string(i) + ".db"));
    EXPECT_EQ(store.PartnerCount(), kChildren * kPartnersEach) << "store " << i;
  }
}

}  // namespace
}  // namespace velora
