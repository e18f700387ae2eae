#include <gtest/gtest.h>
#include <velora/integration/embedded_business_system.h>

#include <atomic>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace velora
