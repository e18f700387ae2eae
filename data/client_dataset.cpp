/*
 * Holds a table in memory, column by column, and gives callers a cursor over its rows, with
 * editing, searching, filtering and XML packets. The cursor is a visible position: StorageRow
 * turns it into a row of the columns, through FView when a filter is in force and directly when
 * FViewAll is set. Edit and Append fill FBuffer, the fields read and write there until the edit
 * ends, and Post checks the buffer and copies it into the columns. Navigation first settles a
 * pending edit through CheckBrowseMode. CreateDataSet and LoadFromXml build the table and compile
 * the filter before InstallTable replaces the current contents, so an error in either step leaves
 * the dataset as it was.
 */
#include <velora/data/client_dataset.h>
#include <velora/data/xml_packet.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velora {
namespace {

// Joins step and detail as "step: detail". Being noreturn, it can end a check without a return
// after it, as FieldByName does before it dereferences the pointer.
[[noreturn]] void Fail(std::string_view pStStep, std::string_view pStDetail) {
  throw EDatabaseError(std::string(pStStep) + ": " + std::string(pStDetail));
}

constexpr const char* kStepField = "Error al definir el campo";
constexpr const char* kStepPost = "Error al grabar el registro";

// Memo, Blob and Graphic are absent on purpose: their texts keep their full length whatever Size
// says.
bool IsCutToSize(TFieldType pType) noexcept {
  return pType == TFieldType::String || pType == TFieldType::WideString ||
         pType == TFieldType::FixedChar;
}

// A text as a field of the type and size stores it: it ends at a NUL character, as on the
// classic platform (only bytes may hold one), and is cut to pInSize characters.
void FitText(TFieldType pType, int32_t pInSize, std::string& pStText) {
  if (pType != TFieldType::Blob && pType != TFieldType::Graphic) {
    const std::size_t nul = pStText.find('\0');
    if (nul != std::string::npos) pStText.resize(nul);
  }
  // Every character takes at least one byte: a text no longer in bytes is kept without walking it.
  if (IsCutToSize(pType) && pInSize > 0 && pStText.size() > static_cast<std::size_t>(pInSize) &&
      Utf8Length(pStText) > static_cast<std::size_t>(pInSize)) {
    // Size counts characters, not bytes. "año" takes 4 bytes but 3 characters: with size 3 it is
    // kept, with size 2 it becomes "añ".
    pStText = Utf8Left(pStText, static_cast<std::size_t>(pInSize));
  }
}

// A key value of Locate in the storage class of its field.
struct TKeyMatcher {
  // Index of the column in FData.Columns, which runs parallel to FData.Fields.
  int Field = 0;
  TStorageKind Storage = TStorageKind::Int;
  // Set for an empty or null key; null cells are then the ones that match, and the value members
  // below stay unused.
  bool MatchNull = false;
  bool Impossible = false;  // the value cannot equal any value of the field
  // At most one of Int, Float and Text is filled, as Storage says.
  int64_t Int = 0;
  double Float = 0;
  std::string Text;
};

// Converts the key once, before the scan, so that Matches can compare raw column values row after
// row. A key that cannot be converted to the type of the field is not an error: it is marked
// Impossible, and Locate simply finds nothing.
TKeyMatcher MakeMatcher(const TFieldDef& pField, int pInField, const Variant& pVaKey) {
  TKeyMatcher matcher;
  matcher.Field = pInField;
  matcher.Storage = StorageKindOf(pField.Type);
  if (pVaKey.IsEmptyOrNull()) {
    matcher.MatchNull = true;
    return matcher;
  }
  try {
    switch (matcher.Storage) {
      case TStorageKind::Text: matcher.Text = pVaKey.AsString(); break;
      case TStorageKind::Int: {
        if (pField.Type == TFieldType::Boolean) {
          matcher.Int = pVaKey.AsBoolean() ? 1 : 0;
          break;
        }
        // Tested before the cast, which would drop a fraction or overflow. For a key of 2.5 the
        // truncated value is 2, so the key is Impossible instead of matching cells that hold 2.
        const long double value = pVaKey.AsExtended();
        const TIntRange range = IntRangeOf(pField.Type);
        if (value != std::trunc(value) || value < static_cast<long double>(range.Min) ||
            value > static_cast<long double>(range.Max)) {
          matcher.Impossible = true;
        } else {
          // A 64-bit key is taken as it is: where long double is no wider than double, large
          // values would lose their last digits on the way.
          matcher.Int =
              pVaKey.Type() == TVarType::Int64 ? pVaKey.AsInt64() : static_cast<int64_t>(value);
        }
        break;
      }
      case TStorageKind::Float:
        // Date and time cells hold the number inside a TDateTime, so the key is brought to that
        // same form.
        matcher.Float = (pField.Type == TFieldType::Date || pField.Type == TFieldType::Time ||
                         pField.Type == TFieldType::DateTime)
                            ? pVaKey.AsDateTime().Value()
                            : pVaKey.AsDouble();
        break;
    }
  } catch (const EVariantError&) {
    matcher.Impossible = true;
  } catch (const EConvertError&) {
    matcher.Impossible = true;
  }
  return matcher;
}

// The null test comes first because StoreRow puts an empty text or 0 in the value column of a null
// cell, which would otherwise match a key of "" or 0. Float cells are compared exactly, with no
// tolerance.
bool Matches(const TKeyMatcher& pMatcher, const TColumnData& pColumn, std::size_t pInRow) noexcept {
  if (pColumn.Nulls[pInRow]) return pMatcher.MatchNull;
  if (pMatcher.MatchNull || pMatcher.Impossible) return false;
  switch (pMatcher.Storage) {
    case TStorageKind::Text: return pColumn.Texts[pInRow] == pMatcher.Text;
    case TStorageKind::Int: return static_cast<int64_t>(pColumn.Nums[pInRow]) == pMatcher.Int;
    case TStorageKind::Float: return std::bit_cast<double>(pColumn.Nums[pInRow]) == pMatcher.Float;
  }
  return false;
}

}  // namespace

// ---- TField --------------------------------------------------------------------------------

const TFieldDef& TField::Def() const noexcept {
  // FIndex can change when InstallTable brings a table with another field order, so the definition
  // is looked up on each call and a reference to it should not be kept across a load.
  return FDataSet->FData.Fields[static_cast<std::size_t>(FIndex)];
}

// Rows already stored are not checked again; the flag counts from the next Post or
// AppendColumnFrom.
void TField::SetRequired(bool pBoValue) noexcept {
  FDataSet->FData.Fields[static_cast<std::size_t>(FIndex)].Required = pBoValue;
}

bool TField::IsNull() const { return FDataSet->CellOf(*this).Null; }

// Nums keeps 64 raw bits per cell: an integer for the whole-number types and Boolean, the bit
// pattern of a double for the others. Both readings are prepared here and the field type picks the
// one that has a meaning. The casts to narrower types lose nothing for values that came through
// SetValue, which checks the range.
Variant TField::Value() const {
  const TClientDataSet::TCellView cell = FDataSet->CellOf(*this);
  if (cell.Null) return Variant::Null();
  const auto asInt = static_cast<int64_t>(cell.Num);
  const double asDouble = std::bit_cast<double>(cell.Num);
  switch (DataType()) {
    case TFieldType::String:
    case TFieldType::WideString:
    case TFieldType::FixedChar:
    case TFieldType::Memo:
    case TFieldType::Blob:
    case TFieldType::Graphic: return Variant(std::string(cell.Text));
    case TFieldType::ShortInt: return Variant(static_cast<int8_t>(asInt));
    case TFieldType::SmallInt: return Variant(static_cast<int16_t>(asInt));
    case TFieldType::Integer: return Variant(static_cast<int32_t>(asInt));
    case TFieldType::LargeInt: return Variant(asInt);
    case TFieldType::Byte: return Variant(static_cast<uint8_t>(asInt));
    case TFieldType::Word: return Variant(static_cast<uint16_t>(asInt));
    case TFieldType::LongWord: return Variant(static_cast<uint32_t>(asInt));
    case TFieldType::Boolean: return Variant(asInt != 0);
    case TFieldType::Float: return Variant(asDouble);
    case TFieldType::Currency: return Variant(TCurrency::FromDouble(asDouble));
    case TFieldType::BCD:
      // For BCD the size decides the result: size 2 gives a currency value, size 6 a plain double.
      return Size() <= 4 ? Variant(TCurrency::FromDouble(asDouble)) : Variant(asDouble);
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime: return Variant(TDateTime(asDouble));
  }
  return Variant::Null();
}

// Text kinds skip the Variant. Outside an edit a null text reads as an empty string, because
// CellOf leaves the text of a null cell unset.
std::string TField::AsString() const {
  if (StorageKindOf(DataType()) == TStorageKind::Text)
    return std::string(FDataSet->CellOf(*this).Text);
  return Value().AsString();
}

// Converts the value to the storage form of the field and writes it to FBuffer; the columns stay
// unchanged until Post. Needs Edit or Append first, otherwise CheckEditing throws.
void TField::SetValue(const Variant& pVaValue) {
  const std::string step = "Error al asignar el campo " + FieldName();
  FDataSet->CheckEditing(step.c_str());
  TCellValue& cell = FDataSet->FBuffer[static_cast<std::size_t>(FIndex)];
  // Set for a null value too, so that CheckBrowseMode posts a row whose only change was to clear a
  // field.
  FDataSet->FModified = true;
  if (pVaValue.IsEmptyOrNull()) {
    // Num may keep its old value here: StoreRow writes 0 for a null cell.
    cell.Null = true;
    cell.Text.clear();
    return;
  }
  const TFieldType type = DataType();
  switch (StorageKindOf(type)) {
    case TStorageKind::Text: {
      cell.Text = pVaValue.AsString();
      FitText(type, Size(), cell.Text);
      break;
    }
    case TStorageKind::Int: {
      int64_t value = 0;
      if (type == TFieldType::Boolean) {
        value = pVaValue.AsBoolean() ? 1 : 0;
      } else {
        value = pVaValue.AsInt64();
        const TIntRange range = IntRangeOf(type);
        // Without this test the casts in Value would wrap: 300 in a Byte field would read back as
        // 44.
        if (value < range.Min || value > range.Max) {
          Fail(step, "el valor " + std::to_string(value) + " está fuera del rango " +
                         std::to_string(range.Min) + " a " + std::to_string(range.Max));
        }
      }
      cell.Num = static_cast<uint64_t>(value);
      break;
    }
    case TStorageKind::Float: {
      const bool isMoment =
          type == TFieldType::Date || type == TFieldType::Time || type == TFieldType::DateTime;
      const double raw = isMoment ? pVaValue.AsDateTime().Value() : pVaValue.AsDouble();
      // A NaN is not equal even to itself, so Locate could never find such a cell.
      if (!std::isfinite(raw)) Fail(step, "el valor no es un número finito");
      // Dates outside the calendar could not be written to a packet; moments keep whole
      // milliseconds, as a packet does, so that saving and loading gives the same value.
      if (type != TFieldType::Time && isMoment && DecodeDate(TDateTime(raw)).Year == 0) {
        Fail(step, "la fecha está fuera del rango de los años 1 a 9999");
      }
      double value = raw;
      // Brings a moment to what its type keeps. From 45000.75 a Date stores 45000, a Time stores
      // 0.75, and a DateTime is split and joined again to the same moment.
      switch (type) {
        case TFieldType::Date: value = DateOf(TDateTime(raw)).Value(); break;
        case TFieldType::Time: value = TimeOf(TDateTime(raw)).Value(); break;
        case TFieldType::DateTime:
          value = CombineDateTime(DateOf(TDateTime(raw)), TimeOf(TDateTime(raw))).Value();
          break;
        default: break;
      }
      cell.Num = std::bit_cast<uint64_t>(value);
      break;
    }
  }
  // Cleared last, so that a value refused above leaves a null cell null.
  cell.Null = false;
}

// ---- TClientDataSet: structure -------------------------------------------------------------

TClientDataSet::TClientDataSet() = default;
TClientDataSet::~TClientDataSet() = default;

// Adds the definition and its TField together: FData.Fields and FFields must keep the same length
// and order, since FIndex addresses both. No column is made here; CreateDataSet does that for the
// definitions gathered so far.
TField& TClientDataSet::AddField(std::string pStName, TFieldType pType, int32_t pInSize,
                                 bool pBoRequired, int32_t pInPrecision) {
  if (Active()) Fail(kStepField, "el conjunto de datos está abierto");
  if (Trim(pStName).empty()) Fail(kStepField, "el nombre del campo está vacío");
  if (pInSize < 0 || pInPrecision < 0)
    Fail(kStepField, "el tamaño del campo " + pStName + " es negativo");
  if (FindField(pStName) != nullptr) Fail(kStepField, "el campo " + pStName + " ya existe");
  TFieldDef def;
  def.Name = std::move(pStName);
  def.Type = pType;
  def.Size = pInSize;
  def.Precision = pInPrecision;
  def.Required = pBoRequired;
  FData.Fields.push_back(std::move(def));
  // The index is the length before the insertion, so the third field gets 2.
  FFields.push_back(std::unique_ptr<TField>(new TField(*this, static_cast<int>(FFields.size()))));
  return *FFields.back();
}

// Destroys the TField objects, so references obtained from AddField or FieldByName are invalid
// afterwards. The parameters kept in FData go too.
void TClientDataSet::ClearFields() {
  if (Active()) Fail(kStepField, "el conjunto de datos está abierto");
  FData = TTableData();
  FFields.clear();
}

TField& TClientDataSet::Fields(int pInIndex) {
  if (pInIndex < 0 || pInIndex >= FieldCount()) {
    Fail("Error al buscar el campo", "índice " + std::to_string(pInIndex) + " fuera de rango");
  }
  return *FFields[static_cast<std::size_t>(pInIndex)];
}

// The const overloads cast constness away and forward to the others, which change nothing
// themselves.
const TField& TClientDataSet::Fields(int pInIndex) const {
  return const_cast<TClientDataSet*>(this)->Fields(pInIndex);
}

// Returns null when no name matches, where FieldByName throws. The dataset keeps ownership of the
// field.
TField* TClientDataSet::FindField(std::string_view pStName) noexcept {
  for (const std::unique_ptr<TField>& field : FFields) {
    if (SameText(field->FieldName(), pStName)) return field.get();
  }
  return nullptr;
}

const TField* TClientDataSet::FindField(std::string_view pStName) const noexcept {
  return const_cast<TClientDataSet*>(this)->FindField(pStName);
}

TField& TClientDataSet::FieldByName(std::string_view pStName) {
  TField* field = FindField(pStName);
  if (field == nullptr)
    Fail("Error al buscar el campo", "campo '" + std::string(pStName) + "' no encontrado");
  return *field;
}

const TField& TClientDataSet::FieldByName(std::string_view pStName) const {
  return const_cast<TClientDataSet*>(this)->FieldByName(pStName);
}

void TClientDataSet::CreateDataSet() {
  constexpr const char* kStep = "Error al crear el conjunto de datos";
  if (Active()) Fail(kStep, "el conjunto de datos ya está abierto");
  if (FData.Fields.empty()) Fail(kStep, "no hay campos definidos");
  TTableData table;
  table.Fields = FData.Fields;
  table.Columns.resize(table.Fields.size());
  // Compiled while the dataset is still closed: a filter that does not fit the fields throws here,
  // and the definitions stay usable for another try.
  std::optional<TFilterProgram> filter = CompileFor(table.Fields);
  InstallTable(std::move(table), std::move(filter));
}

// Drops the rows and a pending edit without posting it, but keeps the definitions, the TField
// objects, the filter text and FFiltered, so that the dataset can be opened again with the same
// fields and filter.
void TClientDataSet::Close() noexcept {
  FState = TDataSetState::Inactive;
  // Assigning a fresh object releases the memory; clearing the vectors would keep their capacity.
  for (TColumnData& column : FData.Columns) column = TColumnData();
  FData.RowCount = 0;
  FView.clear();
  FViewAll = true;
  FFilter.reset();
  FBuffer.clear();
  FModified = false;
  FCurrent = 0;
  FEof = FBof = true;
}

void TClientDataSet::InstallTable(TTableData pTable, std::optional<TFilterProgram> pFilter) {
  // A field whose name comes again keeps its object, and so its label and the references that
  // callers hold to it; the others are dropped.
  std::vector<std::unique_ptr<TField>> fields;
  fields.reserve(pTable.Fields.size());
  for (std::size_t i = 0; i < pTable.Fields.size(); ++i) {
    std::unique_ptr<TField> field;
    // An entry already handed over is null and is skipped, so one object cannot end up serving two
    // fields.
    for (std::unique_ptr<TField>& previous : FFields) {
      if (previous && SameText(previous->FieldName(), pTable.Fields[i].Name)) {
        field = std::move(previous);
        field->FIndex = static_cast<int>(i);
        break;
      }
    }
    if (!field) field.reset(new TField(*this, static_cast<int>(i)));
    fields.push_back(std::move(field));
  }
  FData = std::move(pTable);
  FFields = std::move(fields);
  FFilter = std::move(pFilter);
  FState = TDataSetState::Browse;
  FBuffer.clear();
  FModified = false;
  // RebuildView reads FData and FFilter, and MoveTo counts the visible rows, which is 0 unless the
  // dataset is active. Table, filter and state must therefore be in place before these two calls.
  RebuildView();
  MoveTo(0);
  // MoveTo clears FBof when there are rows, yet a dataset just opened stands at its beginning.
  FBof = true;
}

// Takes the fields as a parameter because it runs before the new table is installed, while FData
// still describes the old one. No value means that no filter is in force.
std::optional<TFilterProgram> TClientDataSet::CompileFor(
    const std::vector<TFieldDef>& pFields) const {
  if (!FFiltered || Trim(FFilterText).empty()) return std::nullopt;
  return CompileFilter(FFilterText, pFields);
}

// ---- TClientDataSet: rows and navigation ---------------------------------------------------

void TClientDataSet::CheckActive(const char* pStStep) const {
  if (!Active()) Fail(pStStep, "el conjunto de datos está cerrado");
}

void TClientDataSet::CheckEditing(const char* pStStep) const {
  if (FState != TDataSetState::Edit && FState != TDataSetState::Insert) {
    Fail(pStStep, "el conjunto de datos no está en modo de edición o inserción");
  }
}

// Settles an edit before the cursor or the filter changes: a modified row is posted, an untouched
// one dropped, so an Append without any assignment leaves no row behind. Post may throw, for
// example on a required field, and then the caller's operation does not take place.
void TClientDataSet::CheckBrowseMode() {
  if (FState != TDataSetState::Edit && FState != TDataSetState::Insert) return;
  if (FModified) {
    Post();
  } else {
    Cancel();
  }
}

// Counts visible rows, not stored ones, and leaves out a row being inserted until it is posted.
int TClientDataSet::RecordCount() const noexcept {
  if (!Active()) return 0;
  return static_cast<int>(FViewAll ? FData.RowCount : FView.size());
}

// Counts from 1; 0 means a row being inserted, an empty view or a closed dataset.
int TClientDataSet::RecNo() const noexcept {
  if (FState == TDataSetState::Insert || RecordCount() == 0) return 0;
  return static_cast<int>(FCurrent) + 1;
}

// With rows 1 and 4 passing the filter, FView is {1, 4} and position 1 gives row 4. The position
// must be below RecordCount(); it is not checked here.
std::size_t TClientDataSet::StorageRow(std::size_t pInVisible) const noexcept {
  return FViewAll ? pInVisible : FView[pInVisible];
}

bool TClientDataSet::PassesFilter(std::size_t pInRow) const noexcept {
  return !FFilter || EvaluateFilter(*FFilter, FData.Columns, pInRow);
}

// FView lists the passing rows in ascending order. Without a filter it stays empty and FViewAll
// stands in for it, so no index is kept for a plain dataset.
void TClientDataSet::RebuildView() {
  FView.clear();
  FViewAll = !FFilter.has_value();
  if (FViewAll) return;
  for (std::size_t row = 0; row < FData.RowCount; ++row) {
    if (PassesFilter(row)) FView.push_back(static_cast<uint32_t>(row));
  }
}

// Clamps the position to the visible rows: position 4 with 4 rows left becomes 3. On an empty view
// the position is 0 and both flags are set. Otherwise both are cleared, even on the first or last
// row, so callers that mean the beginning or the end set the flag afterwards.
void TClientDataSet::MoveTo(std::size_t pInVisible) noexcept {
  const auto count = static_cast<std::size_t>(RecordCount());
  FCurrent = count == 0 ? 0 : std::min(pInVisible, count - 1);
  FBof = false;
  FEof = count == 0;
  if (count == 0) FBof = true;
}

void TClientDataSet::SetRecNo(int pInRecNo) {
  CheckActive("Error al posicionar el registro");
  CheckBrowseMode();
  // A number out of range is ignored without an error. It is tested after CheckBrowseMode, since
  // posting can change the number of visible rows.
  if (pInRecNo >= 1 && pInRecNo <= RecordCount()) MoveTo(static_cast<std::size_t>(pInRecNo - 1));
}

void TClientDataSet::First() {
  CheckActive("Error al ir al primer registro");
  CheckBrowseMode();
  MoveTo(0);
  FBof = true;
}

void TClientDataSet::Last() {
  CheckActive("Error al ir al último registro");
  CheckBrowseMode();
  // The count is taken after this loop, because fetched rows move the end.
  while (FetchMoreRows()) {
  }
  const int count = RecordCount();
  MoveTo(count == 0 ? 0 : static_cast<std::size_t>(count - 1));
  FEof = true;
}

// On the last row it asks for more rows and looks again. If none came, the cursor stays there and
// FEof is set, so a loop that runs until Eof has already visited the last row.
void TClientDataSet::Next() {
  CheckActive("Error al ir al registro siguiente");
  CheckBrowseMode();
  if (FCurrent + 1 >= static_cast<std::size_t>(RecordCount())) FetchMoreRows();
  // Written as FCurrent + 1 because count - 1 would wrap around on an empty view.
  if (FCurrent + 1 < static_cast<std::size_t>(RecordCount())) {
    ++FCurrent;
    FBof = FEof = false;
  } else {
    FEof = true;
  }
}

// On the first row the cursor stays in place and FBof is set; that is how a backward loop ends.
void TClientDataSet::Prior() {
  CheckActive("Error al ir al registro anterior");
  CheckBrowseMode();
  if (FCurrent > 0 && RecordCount() > 0) {
    --FCurrent;
    FBof = FEof = false;
  } else {
    FBof = true;
  }
}

// During an edit the fields read FBuffer, so callers see values not yet posted; otherwise they
// read the stored row under the cursor. A closed or empty dataset gives the default view.
TClientDataSet::TCellView TClientDataSet::CellOf(const TField& pField) const noexcept {
  const auto index = static_cast<std::size_t>(pField.FIndex);
  TCellView view;
  if (FState == TDataSetState::Edit || FState == TDataSetState::Insert) {
    const TCellValue& cell = FBuffer[index];
    view.Null = cell.Null;
    view.Num = cell.Num;
    view.Text = cell.Text;
    return view;
  }
  if (!Active() || RecordCount() == 0) return view;
  const std::size_t row = StorageRow(FCurrent);
  const TColumnData& column = FData.Columns[index];
  view.Null = column.Nulls[row] != 0;
  if (!view.Null) {
    if (StorageKindOf(FData.Fields[index].Type) == TStorageKind::Text) {
      view.Text = column.Texts[row];
    } else {
      view.Num = column.Nums[row];
    }
  }
  return view;
}

void TClientDataSet::Append() {
  CheckActive("Error al agregar un registro");
  CheckBrowseMode();
  // The buffer is used again from one edit to the next, so each cell is reset by hand. The columns
  // do not grow until Post, and FCurrent is not touched, which lets Cancel return to the row that
  // was current.
  FBuffer.resize(FData.Fields.size());
  for (TCellValue& cell : FBuffer) {
    cell.Null = true;
    cell.Num = 0;
    cell.Text.clear();
  }
  FState = TDataSetState::Insert;
  FModified = false;
  FEof = true;
  FBof = false;
}

// Copies the current row into FBuffer. A second call keeps the values already entered, and on an
// empty view it turns into Append.
void TClientDataSet::Edit() {
  CheckActive("Error al editar el registro");
  if (FState == TDataSetState::Edit || FState == TDataSetState::Insert) return;
  if (RecordCount() == 0) {
    Append();
    return;
  }
  const std::size_t row = StorageRow(FCurrent);
  FBuffer.resize(FData.Fields.size());
  for (std::size_t f = 0; f < FData.Fields.size(); ++f) {
    const TColumnData& column = FData.Columns[f];
    TCellValue& cell = FBuffer[f];
    cell.Null = column.Nulls[row] != 0;
    if (StorageKindOf(FData.Fields[f].Type) == TStorageKind::Text) {
      cell.Text = column.Texts[row];
    } else {
      cell.Num = column.Nums[row];
    }
  }
  FState = TDataSetState::Edit;
  FModified = false;
}

// A row number equal to RowCount appends; a lower one overwrites. Texts are moved out of FBuffer,
// so the buffer no longer holds the record afterwards and the checks must come before.
void TClientDataSet::StoreRow(std::size_t pInRow) {
  for (std::size_t f = 0; f < FData.Fields.size(); ++f) {
    TColumnData& column = FData.Columns[f];
    TCellValue& cell = FBuffer[f];
    const bool isText = StorageKindOf(FData.Fields[f].Type) == TStorageKind::Text;
    if (pInRow == FData.RowCount) {
      column.Nulls.push_back(cell.Null ? 1 : 0);
      if (isText) {
        column.Texts.push_back(cell.Null ? std::string() : std::move(cell.Text));
      } else {
        column.Nums.push_back(cell.Null ? 0 : cell.Num);
      }
    } else {
      column.Nulls[pInRow] = cell.Null ? 1 : 0;
      if (isText) {
        column.Texts[pInRow] = cell.Null ? std::string() : std::move(cell.Text);
      } else {
        column.Nums[pInRow] = cell.Null ? 0 : cell.Num;
      }
    }
  }
  // Raised after the loop: the loop compares against RowCount for each field, and an earlier
  // increment would send the remaining columns to the overwriting branch.
  if (pInRow == FData.RowCount) ++FData.RowCount;
}

void TClientDataSet::Post() {
  if (FState != TDataSetState::Edit && FState != TDataSetState::Insert) return;
  // Required fields are checked before anything is stored, so a failure leaves the edit open with
  // its values and the caller can correct them.
  for (std::size_t f = 0; f < FData.Fields.size(); ++f) {
    if (FData.Fields[f].Required && FBuffer[f].Null) {
      Fail(kStepPost, "el campo '" + FFields[f]->DisplayLabel() + "' debe tener un valor");
    }
  }
  // FView holds row numbers in 32 bits, so the number of rows must stay within them.
  if (FData.RowCount >= UINT32_MAX) Fail(kStepPost, "el conjunto de datos está lleno");
  if (FState == TDataSetState::Insert) {
    const std::size_t row = FData.RowCount;
    StoreRow(row);
    // The new row has the highest number, so adding it at the end keeps FView ascending.
    if (!FViewAll && PassesFilter(row)) FView.push_back(static_cast<uint32_t>(row));
    FState = TDataSetState::Browse;
    // The new row becomes current; one that the filter hides leaves the last visible row.
    MoveTo(static_cast<std::size_t>(std::max(RecordCount() - 1, 0)));
  } else {
    const std::size_t row = StorageRow(FCurrent);
    StoreRow(row);
    FState = TDataSetState::Browse;
    if (!FViewAll && !PassesFilter(row)) {
      // The edited row no longer passes and leaves the view, though not the columns. With FView
      // {1, 4, 7} and position 1, the view becomes {1, 7} and row 7 is current; had it been the
      // last one, MoveTo steps back to the new last row.
      FView.erase(FView.begin() + static_cast<std::ptrdiff_t>(FCurrent));
      MoveTo(FCurrent);
    }
  }
  FModified = false;
}

void TClientDataSet::AppendColumnFrom(TClientDataSet&& pSource, std::string_view pStSourceField,
                                      std::string_view pStField) {
  constexpr const char* kStep = "Error al añadir los registros";
  CheckActive(kStep);
  pSource.CheckActive(kStep);
  // Refused because the source is emptied and closed at the end.
  if (&pSource == this) Fail(kStep, "el origen es el mismo conjunto de datos");
  const TField& source = pSource.FieldByName(pStSourceField);
  const TField& target = FieldByName(pStField);
  const TFieldType type = target.DataType();
  if (StorageKindOf(type) != TStorageKind::Text)
    Fail(kStep, "el campo '" + target.DisplayLabel() + "' no es de texto");
  // The other fields get null in each added row, so none of them may be required.
  for (const std::unique_ptr<TField>& field : FFields) {
    if (field.get() != &target && field->Required())
      Fail(kStep, "el campo '" + field->DisplayLabel() + "' debe tener un valor");
  }
  // Pending edits are settled before the rows are counted, since posting can add a row or hide
  // one.
  CheckBrowseMode();
  pSource.CheckBrowseMode();
  const auto count = static_cast<std::size_t>(pSource.RecordCount());
  if (FData.RowCount + count >= UINT32_MAX) Fail(kStep, "el conjunto de datos está lleno");
  const auto targetIndex = static_cast<std::size_t>(target.FIndex);
  TColumnData& from = pSource.FData.Columns[static_cast<std::size_t>(source.FIndex)];
  const bool moveTexts = StorageKindOf(source.DataType()) == TStorageKind::Text;
  // Moving the whole column works only when the source shows all its rows: under a filter the
  // column also holds rows that must not be copied.
  if (FData.RowCount == 0 && moveTexts && pSource.FViewAll) {
    // Into an empty dataset the whole column moves, so nothing is allocated per row but the
    // null cells of the other fields.
    TColumnData& column = FData.Columns[targetIndex];
    column.Texts = std::move(from.Texts);
    column.Nulls = std::move(from.Nulls);
    for (std::size_t row = 0; row < count; ++row) {
      // The target may be shorter than the source or of another text type, so the moved texts are
      // fitted in place.
      if (column.Nulls[row] == 0) FitText(type, target.Size(), column.Texts[row]);
    }
    for (std::size_t f = 0; f < FData.Columns.size(); ++f) {
      if (f == targetIndex) continue;
      FData.Columns[f].Nulls.assign(count, 1);
      if (StorageKindOf(FData.Fields[f].Type) == TStorageKind::Text) {
        FData.Columns[f].Texts.resize(count);
      } else {
        FData.Columns[f].Nums.assign(count, 0);
      }
    }
  } else {
    // Exact reservations: a vector that doubles would hold up to three times its rows while it
    // moves.
    for (std::size_t f = 0; f < FData.Columns.size(); ++f) {
      TColumnData& column = FData.Columns[f];
      column.Nulls.reserve(FData.RowCount + count);
      if (StorageKindOf(FData.Fields[f].Type) == TStorageKind::Text) {
        column.Texts.reserve(FData.RowCount + count);
      } else {
        column.Nums.reserve(FData.RowCount + count);
      }
    }
    for (std::size_t visible = 0; visible < count; ++visible) {
      const std::size_t row = pSource.StorageRow(visible);
      for (std::size_t f = 0; f < FData.Columns.size(); ++f) {
        TColumnData& column = FData.Columns[f];
        const bool isText = StorageKindOf(FData.Fields[f].Type) == TStorageKind::Text;
        // A null in the source column and the cells of the other fields take the same path: both
        // add a null.
        if (f != targetIndex || from.Nulls[row] != 0) {
          column.Nulls.push_back(1);
          if (isText) {
            column.Texts.emplace_back();
          } else {
            column.Nums.push_back(0);
          }
          continue;
        }
        std::string text;
        if (moveTexts) {
          text = std::move(from.Texts[row]);
        } else {
          // AsString reads the row under the cursor, so the source cursor is moved along to turn a
          // number or a date into text. It need not be put back, because the source is closed
          // below.
          pSource.FCurrent = visible;
          text = source.AsString();
        }
        FitText(type, target.Size(), text);
        column.Nulls.push_back(0);
        column.Texts.push_back(std::move(text));
      }
    }
  }
  // The columns have grown and RowCount follows. Only the new rows are tested against the filter:
  // with 3 rows before and 2 added, rows 3 and 4.
  const std::size_t first = FData.RowCount;
  FData.RowCount += count;
  for (std::size_t row = first; !FViewAll && row < FData.RowCount; ++row) {
    if (PassesFilter(row)) FView.push_back(static_cast<uint32_t>(row));
  }
  // The source may have lost its column or its texts by now, so it must not stay open.
  pSource.Close();
  MoveTo(static_cast<std::size_t>(std::max(RecordCount() - 1, 0)));
}

// FCurrent still points to the row that was current before Append or Edit. MoveTo sets the flags
// anew, since Append had set FEof.
void TClientDataSet::Cancel() noexcept {
  if (FState != TDataSetState::Edit && FState != TDataSetState::Insert) return;
  FState = TDataSetState::Browse;
  FModified = false;
  MoveTo(FCurrent);
}

// Later rows move down by one in each column. FView is not adjusted here; the caller must do it.
void TClientDataSet::EraseStorageRow(std::size_t pInRow) {
  for (std::size_t f = 0; f < FData.Fields.size(); ++f) {
    TColumnData& column = FData.Columns[f];
    const auto offset = static_cast<std::ptrdiff_t>(pInRow);
    column.Nulls.erase(column.Nulls.begin() + offset);
    if (StorageKindOf(FData.Fields[f].Type) == TStorageKind::Text) {
      column.Texts.erase(column.Texts.begin() + offset);
    } else {
      column.Nums.erase(column.Nums.begin() + offset);
    }
  }
  --FData.RowCount;
}

void TClientDataSet::Delete() {
  CheckActive("Error al borrar el registro");
  // The row being inserted is not stored yet, so dropping the buffer is enough, and the stored
  // rows stay.
  if (FState == TDataSetState::Insert) {
    Cancel();
    return;
  }
  Cancel();
  if (RecordCount() == 0) Fail("Error al borrar el registro", "el conjunto de datos está vacío");
  const std::size_t row = StorageRow(FCurrent);
  EraseStorageRow(row);
  if (!FViewAll) {
    // The remaining entries follow the shift in the columns. With FView {1, 4, 7} and row 4
    // deleted, the view becomes {1, 7} and then {1, 6}.
    FView.erase(FView.begin() + static_cast<std::ptrdiff_t>(FCurrent));
    for (uint32_t& visible : FView) {
      if (visible > row) --visible;
    }
  }
  // The position stays the same, so the row after the deleted one becomes current, or the last one
  // if there is none.
  MoveTo(FCurrent);
}

// Unlike Close, it leaves the dataset open with its filter, ready for new rows. A pending edit is
// dropped.
void TClientDataSet::EmptyDataSet() {
  CheckActive("Error al vaciar el conjunto de datos");
  Cancel();
  for (TColumnData& column : FData.Columns) column = TColumnData();
  FData.RowCount = 0;
  FView.clear();
  MoveTo(0);
}

// ---- Locate and filter ---------------------------------------------------------------------

bool TClientDataSet::Locate(std::string_view pStKeyFields, const Variant& pVaKeyValues) {
  CheckActive("Error al localizar el registro");
  CheckBrowseMode();
  std::vector<int> fields;
  std::size_t start = 0;
  // Splits the names at ';'. The condition allows start to equal the length, so "A;" gives "A" and
  // then an empty name, which is skipped; an unknown name throws in FieldByName.
  while (start <= pStKeyFields.size()) {
    std::size_t end = pStKeyFields.find(';', start);
    if (end == std::string_view::npos) end = pStKeyFields.size();
    const std::string name = Trim(pStKeyFields.substr(start, end - start));
    if (!name.empty()) fields.push_back(FieldByName(name).FIndex);
    start = end + 1;
  }
  if (fields.empty()) Fail("Error al localizar el registro", "no se indicaron campos");
  std::vector<TKeyMatcher> matchers;
  matchers.reserve(fields.size());
  for (std::size_t k = 0; k < fields.size(); ++k) {
    // A single field accepts the bare value or an array of one element. Several fields take an
    // array with the keys in the order of the names.
    const Variant& key =
        fields.size() == 1 && !(pVaKeyValues.IsArray() && pVaKeyValues.ArrayLength() == 1)
            ? pVaKeyValues
            : pVaKeyValues[k];
    matchers.push_back(
        MakeMatcher(FData.Fields[static_cast<std::size_t>(fields[k])], fields[k], key));
  }
  // The scan begins at the first visible row wherever the cursor is, and the first match wins.
  // Rows hidden by the filter are not searched, and no further rows are fetched.
  const auto count = static_cast<std::size_t>(RecordCount());
  for (std::size_t pos = 0; pos < count; ++pos) {
    const std::size_t row = StorageRow(pos);
    bool all = true;
    for (const TKeyMatcher& matcher : matchers) {
      if (!Matches(matcher, FData.Columns[static_cast<std::size_t>(matcher.Field)], row)) {
        all = false;
        break;
      }
    }
    if (all) {
      MoveTo(pos);
      return true;
    }
  }
  return false;
}

void TClientDataSet::SetFilter(std::string pStFilter) {
  if (Active()) {
    CheckBrowseMode();
    std::optional<TFilterProgram> filter;
    // Compiled even while filtering is off, so that a bad text is refused here; the previous text
    // and view then stay in force.
    if (!Trim(pStFilter).empty()) filter = CompileFilter(pStFilter, FData.Fields);
    FFilterText = std::move(pStFilter);
    if (FFiltered) {
      FFilter = std::move(filter);
      RebuildView();
      MoveTo(0);
      FBof = true;
    }
    return;
  }
  // The fields are not known yet: at least the syntax is checked now.
  if (!Trim(pStFilter).empty()) CheckFilterSyntax(pStFilter);
  FFilterText = std::move(pStFilter);
}

void TClientDataSet::SetFiltered(bool pBoValue) {
  // Setting the same value again must not move the cursor or post a pending edit.
  if (pBoValue == FFiltered) return;
  if (Active()) {
    CheckBrowseMode();
    std::optional<TFilterProgram> filter;
    // Compiled before any member changes: if it throws, FFiltered and the view keep their old
    // values.
    if (pBoValue && !Trim(FFilterText).empty()) filter = CompileFilter(FFilterText, FData.Fields);
    FFilter = std::move(filter);
    FFiltered = pBoValue;
    RebuildView();
    MoveTo(0);
    FBof = true;
    return;
  }
  // On a closed dataset the flag is just noted; CompileFor uses it at the next opening.
  FFiltered = pBoValue;
}

// ---- XML data packets ----------------------------------------------------------------------

void TClientDataSet::LoadFromXml(std::string_view pStXml) {
  // Parsing and compiling come first, so a bad packet leaves the rows already loaded. On success
  // the old table is replaced, and a pending edit is dropped without being posted.
  TTableData table = ParseXmlPacket(pStXml);
  std::optional<TFilterProgram> filter = CompileFor(table.Fields);
  InstallTable(std::move(table), std::move(filter));
}

// Never narrows: a size of 20 stays 20 when 10 is asked for and becomes 30 for 30. Stored texts
// are not touched; the new limit applies to later assignments. An index out of range throws from
// at().
void TClientDataSet::WidenField(int pInIndex, int32_t pInSize) {
  TFieldDef& def = FData.Fields.at(static_cast<std::size_t>(pInIndex));
  def.Size = std::max(def.Size, pInSize);
}

// The name must match exactly, including case. An absent parameter and an empty one give the same
// result.
std::string TClientDataSet::GetOptionalParam(std::string_view pStName) const {
  for (const auto& [name, value] : FData.Params) {
    if (name == pStName) return value;
  }
  return {};
}

// Hands over the whole table, rows hidden by the filter included. Values still in FBuffer are not
// part of it until Post.
std::string TClientDataSet::SaveToXml() const {
  CheckActive("Error al guardar el paquete XML");
  return WriteXmlPacket(FData);
}

void TClientDataSet::LoadFromFile(const std::filesystem::path& pPath) {
  // Binary mode, so that the parser gets the bytes of the file without any change of line ends.
  std::ifstream file(pPath, std::ios::binary);
  if (!file)
    throw EInOutError("Error al leer el paquete XML: no se pudo abrir " + pPath.string(), errno);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
    throw EInOutError("Error al leer el paquete XML: falló la lectura de " + pPath.string(), errno);
  LoadFromXml(text);
}

void TClientDataSet::SaveToFile(const std::filesystem::path& pPath) const {
  // Built before the file is opened: opening truncates it, and a failure here would otherwise
  // leave an existing file empty.
  const std::string text = SaveToXml();
  std::ofstream file(pPath, std::ios::binary | std::ios::trunc);
  if (!file)
    throw EInOutError("Error al guardar el paquete XML: no se pudo crear " + pPath.string(), errno);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed by hand because buffered data may be written only now; the test below then sees a
  // failure that the destructor would not report.
  file.close();
  if (!file)
    throw EInOutError("Error al guardar el paquete XML: falló la escritura de " + pPath.string(),
                      errno);
}

}  // namespace velora
