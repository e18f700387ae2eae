/*
 * Checks how a dataset is mapped to its namesake in the module instance that an application holds.
 * The owner's name decides the path: with an underscore, the application is searched for a
 * component of that name and then that component for the dataset's name; without one, or without
 * an owner, the dataset itself comes back. The fixture's tests pass an application of their own,
 * while the last one goes through TDtmGnLibre, which searches the process-wide application.
 */
#include <velora/gnlibre/queries/dataset_lookup.h>

#include <gtest/gtest.h>

#include <string>

#include <velora/framework/application.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/framework/sdata_source.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/exceptions.h>

namespace velora::queries {
namespace {

// An application holding a data module "DtmNmPidun_2" with a dataset and a data source, and a
// second instance of the same module that the application does not hold.
class BuscarDatasetTest : public ::testing::Test {
 protected:
  TApplication FApp;
  // The references are initialized in declaration order: the application must come before its
  // module, and the module before its dataset.
  TComponent& FRegistered = FApp.CreateComponent<TComponent>("DtmNmPidun_2");
  SClientDataSet& FRegisteredCds = FRegistered.CreateComponent<SClientDataSet>("CdsNmPidun");
  TComponent FLoose;
};

TEST_F(BuscarDatasetTest, FindsTheNamesakeInTheRegisteredInstance) {
  FRegistered.CreateComponent<SDataSource>("DtsFrm");
  // Gives the loose module the registered one's name; the search goes by name, not by identity.
  FLoose.SetName("DtmNmPidun_2");
  auto& mine = FLoose.CreateComponent<SClientDataSet>("CdsNmPidun");
  EXPECT_EQ(BuscarDataset(mine, FApp), &FRegisteredCds);
  auto& other = FLoose.CreateComponent<SClientDataSet>("CdsContr");
  // The module is found but has no CdsContr: the answer is null, not an exception.
  EXPECT_EQ(BuscarDataset(other, FApp), nullptr);
  auto& source = FLoose.CreateComponent<SClientDataSet>("DtsFrm");
  // DtsFrm exists in the registered module, but as a data source, so the name matches and the cast
  // to a dataset fails.
  EXPECT_THROW(BuscarDataset(source, FApp), EInvalidCast);
}

TEST_F(BuscarDatasetTest, OwnerWithoutUnderscoreOrNoOwnerGivesTheDatasetItself) {
  FLoose.SetName("DtmNmPidun");
  auto& mine = FLoose.CreateComponent<SClientDataSet>("CdsNmPidun");
  EXPECT_EQ(BuscarDataset(mine, FApp), &mine);
  SClientDataSet alone;
  alone.SetName("CdsNmPidun");
  EXPECT_EQ(BuscarDataset(alone, FApp), &alone);
}

TEST_F(BuscarDatasetTest, OwnerUnknownToTheApplicationIsRefused) {
  // DtmNmPidun_2 is registered, yet it does not stand in for instance 9: the full owner name has
  // to match.
  FLoose.SetName("DtmNmPidun_9");
  auto& mine = FLoose.CreateComponent<SClientDataSet>("CdsNmPidun");
  try {
    BuscarDataset(mine, FApp);
    ADD_FAILURE();
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(),
                 "Error en BuscarDataset: la aplicación no tiene el componente "
                 "DtmNmPidun_9");
  }
}

TEST(BuscarDatasetModule, SearchesTheProcessApplication) {
  auto& module = Application().CreateComponent<TComponent>("DtmPrueba_1");
  auto& cds = module.CreateComponent<SClientDataSet>("CdsPrueba");
  TDtmGnLibre lib;
  EXPECT_EQ(lib.BuscarDataset(cds), &cds);
  // The process application outlives this test, so its module is removed again; cds goes with it
  // and must not be used afterwards.
  Application().FreeComponent(module);
}

}  // namespace
}  // namespace velora::queries
