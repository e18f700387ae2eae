#pragma once
// TDBGrid: a data grid bound to an SDataSource. Its model reads the cells straight from the
// dataset as the view asks for them (a row is never copied), and is reset whenever the source
// says its dataset changed (another one assigned, opened, closed, reloaded). A dataset read in
// packets (SClientDataSet::PacketRecords) gets its next packet when the view scrolls near the
// end of the rows held; those rows are added to the view, which keeps its place. The columns are a
// list of their own: the fields to show, with titles (the fields' display labels) and widths.
//   auto* grid = new TDBGrid(page);
//   grid->SetDataSource(&DtsFrm);
//   grid->RebuildColumns();                 // one column per field of the dataset shown
//   grid->Column(1).Width = 64; grid->ApplyColumns();
//   NumeroColumna(*grid, "NOM_EMPL");       // 1

#include <QAbstractTableModel>
#include <QTableView>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <velora/platform/api.h>
#include <velora/platform/exceptions.h>

namespace velora {

class SClientDataSet;
class SDataSource;
class TField;

// A column index outside the grid's column list.
class VELORA_API EListError : public Exception {
 public:
  using Exception::Exception;
};

struct TGridColumn {
  std::string FieldName;
  std::string Title;
  int Width = 64;  // pixels at 96 dpi
  bool Visible = true;
};

// The width a column takes when none is given: its field's display width in characters of the
// grid's font, or its title's, whichever is wider, plus the cell's margins.
VELORA_API int DefaultColumnWidth(const TField& pField, const QFontMetrics& pMetrics);

class VELORA_API TDataSetModel : public QAbstractTableModel {
 public:
  explicit TDataSetModel(QObject* pParent) : QAbstractTableModel(pParent) {}

  void SetDataSet(SClientDataSet* pDataSet, const std::vector<TGridColumn>* pColumns);
  // The dataset's rows or columns changed: the view reads everything again.
  void Reset();
  // Runs pChange (which changes the column list) inside a reset of the model.
  template <class TChange>
  void ChangeColumns(TChange&& pChange) {
    beginResetModel();
    pChange();
    endResetModel();
  }

  // True while the model itself fetches a packet: the dataset's notice of it is not a reset.
  bool Fetching() const noexcept { return FBoFetching; }

  int rowCount(const QModelIndex& pParent = {}) const override;
  bool canFetchMore(const QModelIndex& pParent) const override;
  void fetchMore(const QModelIndex& pParent) override;
  int columnCount(const QModelIndex& pParent = {}) const override;
  QVariant data(const QModelIndex& pIndex, int pRole) const override;
  QVariant headerData(int pSection, Qt::Orientation pOrientation, int pRole) const override;

 private:
  int HeldRows() const noexcept;

  SClientDataSet* FDataSet = nullptr;
  const std::vector<TGridColumn>* FColumns = nullptr;
  int FInRows = 0;  // the rows the view knows of
  bool FBoFetching = false;
  bool FBoFetchFailed = false;
};

class VELORA_API TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget* pParent);
  ~TDBGrid() override;

  SDataSource* DataSource() const noexcept { return FDataSource; }
  // Not owned; the grid stops listening when it is given another one or is freed, and the
  // source must outlive the grid or be taken back with SetDataSource(nullptr).
  void SetDataSource(SDataSource* pSource);

  int ColumnCount() const noexcept { return static_cast<int>(FColumns.size()); }
  // EListError outside 0 .. ColumnCount() - 1.
  TGridColumn& Column(int pInIndex);
  const TGridColumn& Column(int pInIndex) const;
  void SetColumns(std::vector<TGridColumn> pColumns);
  // One column per field of the dataset shown, titled with its display label, default width.
  void RebuildColumns();
  // Shows the columns' titles, widths and visibility.
  void ApplyColumns();
  TDataSetModel& Model() noexcept { return FModel; }

 private:
  void SourceChanged();

  TDataSetModel FModel;
  SDataSource* FDataSource = nullptr;
  int FInListener = 0;
  std::vector<TGridColumn> FColumns;
};

// The index of the first column of the grid that shows the field (exact, case-sensitive
// comparison); a name that no column shows runs past the last column and raises EListError.
VELORA_API int32_t NumeroColumna(const TDBGrid& Grilla, std::string_view NomCampo);

}  // namespace velora
