/*
 * Checks how a data source follows the dataset assigned to it: listeners are told of an assignment
 * and of the dataset's opening and closing, and either side of the link may be freed before the
 * other.
 */
#include <velora/framework/sdata_source.h>

#include <gtest/gtest.h>

#include <vector>

#include <velora/framework/sclient_dataset.h>
#include "tests/framework/test_server.h"

namespace velora {
namespace {

TEST(SDataSource, TellsListenersWhenTheDatasetChanges) {
  testing::TTestServerSession server;
  SClientDataSet employees;
  employees.SetRemoteServer(&server.Connection());
  employees.SetProviderName("DtsPNmPidun");
  SClientDataSet contracts;
  SDataSource source;
  std::vector<const SClientDataSet*> seen;
  const int id =
      source.AddListener([&](SDataSource& pSource) { seen.push_back(pSource.DataSet()); });
  source.SetDataSet(&employees);
  employees.Open();
  employees.Close();
  source.SetDataSet(&contracts);
  employees.Open();  // no longer shown
  source.RemoveListener(id);
  source.SetDataSet(&employees);
  // Four entries: assigning employees, its Open, its Close, then assigning contracts. The later
  // Open and the assignment after RemoveListener add none.
  EXPECT_EQ(seen,
            (std::vector<const SClientDataSet*>{&employees, &employees, &employees, &contracts}));
}

TEST(SDataSource, DropsAFreedDataset) {
  TComponent module;
  auto& cds = module.CreateComponent<SClientDataSet>("CdsNmPidun");
  SDataSource source;
  int told = 0;
  source.AddListener([&](SDataSource&) { ++told; });
  source.SetDataSet(&cds);
  module.FreeComponent(cds);
  EXPECT_EQ(source.DataSet(), nullptr);
  // One notification comes from SetDataSet and one from the dataset being freed.
  EXPECT_EQ(told, 2);
}

TEST(SDataSource, FreedSourceIsNotToldAnyMore) {
  SClientDataSet cds;
  {
    SDataSource source;
    source.SetDataSet(&cds);
  }
  cds.Close();
  cds.DataChanged();
  SUCCEED();
}

}  // namespace
}  // namespace velora
