// The data grid: its model reads the dataset in place and follows its source; columns from
// the fields with their labels; NumeroColumna's exact walk.
#include <velora/framework/ui/data_grid.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>

#include <velora/framework/sclient_dataset.h>
#include <velora/framework/sdata_source.h>
#include "tests/support/qt_app.h"

namespace velora {
namespace {

class DataGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::QtApp();
    // The order of these fields is the order of the columns the tests address: 0 the code, 1 the
    // name, 2 the country.
    FCds.AddPersistentField({"COD_EMPL", TFieldType::Float, 0, "Identificación", true});
    FCds.AddPersistentField({"NOM_EMPL", TFieldType::String, 40, "Nombre"});
    FCds.AddPersistentField({"PAI_RESI", TFieldType::SmallInt, 0, "País"});
    FSource.SetDataSet(&FCds);
  }

  // Starts from a new, empty dataset at each call, closing the one that may be open. Row i gets
  // the code 1000 + i, so after Fill(25) the last row holds 1025. The grid is told through
  // DataChanged() once the rows are in.
  void Fill(int pInRows) {
    FCds.Close();
    FCds.CreateDataSet();
    for (int i = 1; i <= pInRows; ++i) {
      FCds.Append();
      FCds.FieldByName("COD_EMPL").SetAsFloat(1000 + i);
      FCds.FieldByName("NOM_EMPL").SetAsString("EMPLEADO " + std::to_string(i));
      FCds.FieldByName("PAI_RESI").SetAsSmallInt(57);
      FCds.Post();
    }
    FCds.DataChanged();
  }

  // Declared before the source that points to it, so it is destroyed after that source.
  SClientDataSet FCds;
  SDataSource FSource;
};

TEST_F(DataGridTest, ReadsTheRowsInPlaceAndLeavesTheCurrentRowAlone) {
  TDBGrid grid(nullptr);
  // Attached before the source is set, so it watches the model through each change of this test.
  // In Warning mode it logs a breach of the model's contract and does not fail the test.
  QAbstractItemModelTester tester(&grid.Model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  grid.SetDataSource(&FSource);
  // The columns can be built while the dataset is still closed, since the persistent fields
  // already describe them.
  grid.RebuildColumns();
  Fill(25);
  ASSERT_EQ(grid.Model().rowCount(), 25);
  FCds.SetRecNo(3);
  // Model rows count from 0 and RecNo() from 1, so row 9 is the tenth record, read while the
  // current one is the third.
  EXPECT_EQ(grid.Model().data(grid.Model().index(9, 1), Qt::DisplayRole).toString(),
            QStringLiteral("EMPLEADO 10"));
  EXPECT_EQ(grid.Model().data(grid.Model().index(24, 0), Qt::DisplayRole).toString(),
            QStringLiteral("1025"));
  // Reading other rows must leave the dataset's position where it was.
  EXPECT_EQ(FCds.RecNo(), 3);
  // A change in the dataset, told through its source, is what the grid shows.
  FCds.SetRecNo(10);
  FCds.Edit();
  FCds.FieldByName("NOM_EMPL").SetAsString("CAMBIADO");
  FCds.Post();
  EXPECT_EQ(grid.Model().data(grid.Model().index(9, 1), Qt::DisplayRole).toString(),
            QStringLiteral("CAMBIADO"));
  FCds.Close();
  FCds.DataChanged();
  EXPECT_EQ(grid.Model().rowCount(), 0);
}

TEST_F(DataGridTest, ColumnsComeFromTheFieldsWithTheirLabels) {
  TDBGrid grid(nullptr);
  grid.SetDataSource(&FSource);
  grid.RebuildColumns();
  ASSERT_EQ(grid.ColumnCount(), 3);
  EXPECT_EQ(grid.Column(0).Title, "Identificación");
  EXPECT_EQ(grid.Model().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("País"));
  // A 40-character name column is wider than a 16-bit code's.
  EXPECT_GT(grid.Column(1).Width, grid.Column(2).Width);
  grid.Column(1).Width = 64;
  // Setting Width changes the column's description; this call carries it to the view, where
  // columnWidth() reads it.
  grid.ApplyColumns();
  EXPECT_EQ(grid.columnWidth(1), 64);
}

TEST_F(DataGridTest, AnotherDatasetOnTheSourceResetsTheModel) {
  TDBGrid grid(nullptr);
  grid.SetDataSource(&FSource);
  grid.RebuildColumns();
  Fill(5);
  // Created after Fill(), so that the one reset counted below comes from the change of dataset.
  QSignalSpy reset(&grid.Model(), &QAbstractItemModel::modelReset);
  SClientDataSet other;
  other.AddPersistentField({"COD_EMPL", TFieldType::Float});
  FSource.SetDataSet(&other);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(grid.Model().rowCount(), 0);
  // Besides bringing the five rows back, this detaches the source from the local dataset, which is
  // destroyed before the source is.
  FSource.SetDataSet(&FCds);
  EXPECT_EQ(grid.Model().rowCount(), 5);
}

TEST_F(DataGridTest, NumeroColumnaFindsTheExactNameAndRunsPastTheEndOtherwise) {
  TDBGrid grid(nullptr);
  grid.SetColumns({{"COD_EMPL", "Identificación"}, {"NOM_EMPL", "Nombre"}});
  EXPECT_EQ(NumeroColumna(grid, "COD_EMPL"), 0);
  EXPECT_EQ(NumeroColumna(grid, "NOM_EMPL"), 1);
  // Another case, a mere prefix, an empty name and an unknown one: none of them equals a column's
  // name in full.
  for (const char* missing : {"nom_empl", "NOM_EMP", "", "APE_EMPL"}) {
    try {
      NumeroColumna(grid, missing);
      ADD_FAILURE() << missing;
    } catch (const EListError& e) {
      // The walk stops at the first index that does not exist, which for two columns is 2, and the
      // message carries that index.
      EXPECT_STREQ(e.what(), "Índice de lista fuera de límites (2)") << missing;
    }
  }
  TDBGrid empty(nullptr);
  // Without columns the very first index is already out of range.
  EXPECT_THROW(NumeroColumna(empty, "COD_EMPL"), EListError);
}

}  // namespace
}  // namespace velora
