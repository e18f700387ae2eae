/*
 * Shows a dataset's rows in a table view without keeping a copy of them. A notice from the data
 * source reaches SourceChanged, which resets the model on the source's current dataset and applies
 * the column settings again; the view then pulls what it needs through rowCount, data and
 * fetchMore. FInRows is the row count announced to the view, so it changes only inside a model
 * reset or a row insertion. The grid owns the column list and the model reads it through a
 * pointer, which is why SetColumns replaces it inside a reset.
 */
#include <velora/framework/ui/data_grid.h>

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>

#include <velora/framework/sclient_dataset.h>
#include <velora/framework/sdata_source.h>
#include <velora/framework/ui/ui_geometry.h>
#include <velora/framework/ui/ui_text.h>

namespace velora {
namespace {

// Characters a field shows when nothing else is said, as the classic datasets give them.
int DisplayChars(const TField& pField) {
  switch (pField.DataType()) {
    case TFieldType::String:
    case TFieldType::WideString:
    case TFieldType::FixedChar: return pField.Size() > 0 ? pField.Size() : 20;
    case TFieldType::Memo:
    case TFieldType::Blob:
    case TFieldType::Graphic: return 10;
    case TFieldType::ShortInt:
    case TFieldType::Byte: return 4;
    case TFieldType::SmallInt:
    case TFieldType::Word: return 6;
    case TFieldType::Integer:
    case TFieldType::LongWord: return 11;
    case TFieldType::LargeInt: return 15;
    case TFieldType::Boolean: return 5;
    case TFieldType::Float:
    case TFieldType::Currency:
    case TFieldType::BCD: return 10;
    case TFieldType::Date: return 10;
    case TFieldType::Time: return 10;
    case TFieldType::DateTime: return 18;
  }
  return 10;
}

bool RightAligned(TFieldType pType) {
  switch (pType) {
    case TFieldType::ShortInt:
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::LargeInt:
    case TFieldType::Byte:
    case TFieldType::Word:
    case TFieldType::LongWord:
    case TFieldType::Float:
    case TFieldType::Currency:
    case TFieldType::BCD: return true;
    default: return false;
  }
}

[[noreturn]] void IndexError(int pInIndex) {
  throw EListError("Índice de lista fuera de límites (" + std::to_string(pInIndex) + ")");
}

}  // namespace

int DefaultColumnWidth(const TField& pField, const QFontMetrics& pMetrics) {
  // Caps the field's share at 64 characters, so a text field of size 200 does not fill the screen;
  // the title is not capped. With 10 characters of 7 pixels and a title of 50, the width is 70,
  // unscaled, plus 4.
  const int chars = std::min(DisplayChars(pField), 64);
  const int byChars = chars * pMetrics.averageCharWidth();
  const int byTitle = pMetrics.horizontalAdvance(ToQString(pField.DisplayLabel()));
  return UnscalePx(std::max(byChars, byTitle)) + 4;
}

void TDataSetModel::SetDataSet(SClientDataSet* pDataSet, const std::vector<TGridColumn>* pColumns) {
  beginResetModel();
  FDataSet = pDataSet;
  FColumns = pColumns;
  FInRows = HeldRows();
  // A new dataset may be asked for packets again even if the last request failed.
  FBoFetchFailed = false;
  endResetModel();
}

void TDataSetModel::Reset() {
  beginResetModel();
  FInRows = HeldRows();
  FBoFetchFailed = false;
  endResetModel();
}

int TDataSetModel::HeldRows() const noexcept {
  // A closed dataset counts as empty, so the view shows no rows until the next reset.
  if (FDataSet == nullptr || !FDataSet->Active()) return 0;
  return FDataSet->RecordCount();
}

int TDataSetModel::rowCount(const QModelIndex& pParent) const {
  // Qt asks for the children of a cell with a valid parent; a flat table has none.
  if (pParent.isValid()) return 0;
  return FInRows;
}

bool TDataSetModel::canFetchMore(const QModelIndex& pParent) const {
  return !pParent.isValid() && !FBoFetchFailed && FDataSet != nullptr && FDataSet->MoreRows();
}

// The packet comes first (the dataset then holds the new rows), so the view is told of the
// rows after the fact, from the count it knew.
void TDataSetModel::fetchMore(const QModelIndex& pParent) {
  if (!canFetchMore(pParent) || FBoFetching) return;
  // While this is set, SourceChanged ignores the notice the packet may cause; a reset at that
  // point would lose the view's place.
  FBoFetching = true;
  try {
    FDataSet->GetNextPacket();
  } catch (const std::exception& error) {
    FBoFetching = false;
    // The view asks from its own event handling, where nothing may escape; the rows held stay,
    // and the view asks again only after the next reset (no request on every scroll).
    FBoFetchFailed = true;
    qWarning("%s", error.what());
    return;
  }
  FBoFetching = false;
  const int held = HeldRows();
  // A packet without new rows must not be announced, since the range below would end before it
  // starts.
  if (held <= FInRows) return;
  // Both ends are inclusive: with 50 rows known and 80 held, rows 50 to 79 are announced.
  beginInsertRows(QModelIndex(), FInRows, held - 1);
  FInRows = held;
  endInsertRows();
}

int TDataSetModel::columnCount(const QModelIndex& pParent) const {
  if (pParent.isValid() || FColumns == nullptr) return 0;
  return static_cast<int>(FColumns->size());
}

QVariant TDataSetModel::data(const QModelIndex& pIndex, int pRole) const {
  // The row is checked against both counts: FInRows keeps out rows not yet announced, and
  // RecordCount covers a dataset that shrank before the model was reset.
  if (!pIndex.isValid() || FDataSet == nullptr || !FDataSet->Active() || FColumns == nullptr ||
      pIndex.column() >= static_cast<int>(FColumns->size()) ||
      pIndex.row() >= std::min(FInRows, FDataSet->RecordCount()))
    return {};
  if (pRole != Qt::DisplayRole && pRole != Qt::TextAlignmentRole) return {};
  // Columns find their field by name at each read, so a column whose field the dataset lacks shows
  // blank cells.
  TField* field = FDataSet->FindField((*FColumns)[pIndex.column()].FieldName);
  if (field == nullptr) return {};
  if (pRole == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::Alignment(
        (RightAligned(field->DataType()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  }
  // Reads the row in place; the dataset's current row is put back, so that painting the grid
  // never moves what the program sees as current.
  const int current = FDataSet->RecNo();
  // Model rows count from 0 and record numbers from 1, so row 0 reads record 1. The move must come
  // before AsString, which reads the current record.
  FDataSet->SetRecNo(pIndex.row() + 1);
  QString text = ToQString(field->AsString());
  // A current of 0 means there was no current record to return to.
  if (current > 0) FDataSet->SetRecNo(current);
  return text;
}

QVariant TDataSetModel::headerData(int pSection, Qt::Orientation pOrientation, int pRole) const {
  if (pRole != Qt::DisplayRole) return {};
  if (pOrientation == Qt::Vertical) return pSection + 1;
  if (FColumns == nullptr || pSection < 0 || pSection >= static_cast<int>(FColumns->size()))
    return {};
  return ToQString((*FColumns)[pSection].Title);
}

TDBGrid::TDBGrid(QWidget* pParent) : QTableView(pParent), FModel(this) {
  setFont(SuiteFont());
  horizontalHeader()->setFont(SuiteFont(11));
  verticalHeader()->setDefaultSectionSize(ScalePx(18));
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->hide();
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  // The model keeps this address for the grid's whole life; later changes replace the vector's
  // contents, not the vector.
  FModel.SetDataSet(nullptr, &FColumns);
  setModel(&FModel);
}

// Removes the listener, whose callback captures this grid, while the model and the columns still
// exist.
TDBGrid::~TDBGrid() { SetDataSource(nullptr); }

void TDBGrid::SetDataSource(SDataSource* pSource) {
  // The listener number belongs to the old source, so it is given back before either member is
  // overwritten.
  if (FDataSource != nullptr) FDataSource->RemoveListener(FInListener);
  FDataSource = pSource;
  FInListener = 0;
  if (FDataSource != nullptr) {
    FInListener = FDataSource->AddListener([this](SDataSource&) { SourceChanged(); });
  }
  // Called directly so that the grid shows the new source's dataset at once; with no source it
  // empties the view.
  SourceChanged();
}

void TDBGrid::SourceChanged() {
  if (FModel.Fetching()) return;
  FModel.SetDataSet(FDataSource == nullptr ? nullptr : FDataSource->DataSet(), &FColumns);
  ApplyColumns();
}

// Returns the stored column itself. A changed Width or Visible takes effect at the next
// ApplyColumns, and the reference must not be kept across SetColumns or RebuildColumns, which
// replace the list.
TGridColumn& TDBGrid::Column(int pInIndex) {
  if (pInIndex < 0 || pInIndex >= ColumnCount()) IndexError(pInIndex);
  return FColumns[static_cast<std::size_t>(pInIndex)];
}

const TGridColumn& TDBGrid::Column(int pInIndex) const {
  if (pInIndex < 0 || pInIndex >= ColumnCount()) IndexError(pInIndex);
  return FColumns[static_cast<std::size_t>(pInIndex)];
}

void TDBGrid::SetColumns(std::vector<TGridColumn> pColumns) {
  FModel.ChangeColumns([&] { FColumns = std::move(pColumns); });
  ApplyColumns();
}

// Discards earlier widths, titles and hidden columns; without a dataset the list becomes empty.
void TDBGrid::RebuildColumns() {
  std::vector<TGridColumn> columns;
  SClientDataSet* dataSet = FDataSource == nullptr ? nullptr : FDataSource->DataSet();
  if (dataSet != nullptr) {
    const QFontMetrics metrics(font());
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
      const TField& field = dataSet->Fields(i);
      columns.push_back({field.FieldName(), field.DisplayLabel(), DefaultColumnWidth(field, metrics),
                         true});
    }
  }
  SetColumns(std::move(columns));
}

void TDBGrid::ApplyColumns() {
  for (int i = 0; i < ColumnCount(); ++i) {
    // Widths are stored in 96 dpi pixels and scaled only here, so a stored width does not depend
    // on the screen.
    setColumnWidth(i, ScalePx(FColumns[static_cast<std::size_t>(i)].Width));
    setColumnHidden(i, !FColumns[static_cast<std::size_t>(i)].Visible);
  }
}

// The loop has no bound of its own and relies on Column to end it; a grid without columns raises
// at index 0.
int32_t NumeroColumna(const TDBGrid& Grilla, std::string_view NomCampo) {
  for (int32_t i = 0;; ++i) {
    // Column raises once the walk passes the last column.
    if (Grilla.Column(i).FieldName == NomCampo) return i;
  }
}

}  // namespace velora
