#pragma once
// TClientDataSet: an in-memory table with typed fields, rows in insertion order, a current row,
// edit buffers, Locate, a client-side filter and the classic XML data packets.
//
//   TClientDataSet cds;
//   cds.AddField("COD_PAIS", TFieldType::SmallInt, 0, true);
//   cds.AddField("NOM_PAIS", TFieldType::String, 40);
//   cds.CreateDataSet();
//   cds.Append(); cds.FieldByName("COD_PAIS").SetValue(int16_t{57}); cds.Post();
//   cds.Locate("cod_pais", int16_t{57});  // true, current row moved
//
// Rows are stored by column (numbers in 8 bytes, texts as std::string), so a row costs no heap
// allocation of its own. Errors are EDatabaseError with a Spanish message naming the step.

#include <velora/data/dataset_filter.h>
#include <velora/data/field_access.h>
#include <velora/data/table_data.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

enum class TDataSetState : uint8_t { Inactive, Browse, Edit, Insert };

class TClientDataSet;

// A column of a dataset; reads and writes the current row (or the edit buffer while editing).
// A null field reads as 0, "", false or day zero; writing a null or unassigned variant clears it.
class VELORA_API TField : public TFieldAccess<TField> {
 public:
  const std::string& FieldName() const noexcept { return Def().Name; }
  TFieldType DataType() const noexcept { return Def().Type; }
  int32_t Size() const noexcept { return Def().Size; }
  int32_t Precision() const noexcept { return Def().Precision; }
  bool Required() const noexcept { return Def().Required; }
  void SetRequired(bool pBoValue) noexcept;
  // What a packet says of the field, kept for the packets saved from it: read-only (an
  // "Autoinc" key), hidden, and its subtype (see TFieldDef::SubType). Nothing here enforces them.
  bool ReadOnly() const noexcept { return Def().ReadOnly; }
  bool Hidden() const noexcept { return Def().Hidden; }
  const std::string& SubType() const noexcept { return Def().SubType; }
  // The label shown to users; the field name until one is set.
  const std::string& DisplayLabel() const noexcept {
    return FDisplayLabel.empty() ? FieldName() : FDisplayLabel;
  }
  void SetDisplayLabel(std::string pStValue) { FDisplayLabel = std::move(pStValue); }
  int Index() const noexcept { return FIndex; }

  bool IsNull() const;
  // The value as a variant of the field's kind (SmallInt for a 16-bit field, Date for dates,
  // Currency for money and BCD of up to four decimals); null when the field is null.
  Variant Value() const;
  // Texts are read straight from storage; the other typed readers and the SetAs... writers
  // come from TFieldAccess.
  std::string AsString() const;

  // Converts the value to the field's type: texts end at a NUL character (blobs excepted) and
  // longer ones are cut to Size characters, integers outside the type's range raise
  // EDatabaseError, dates keep only their date part and times only their time of day, moments
  // are rounded to the millisecond and dates outside years 1 to 9999 raise EDatabaseError.
  // Raises EDatabaseError when the dataset is not editing.
  void SetValue(const Variant& pVaValue);

 private:
  friend class TClientDataSet;
  TField(TClientDataSet& pDataSet, int pInIndex) noexcept : FDataSet(&pDataSet), FIndex(pInIndex) {}
  const TFieldDef& Def() const noexcept;

  TClientDataSet* FDataSet;
  int FIndex;
  std::string FDisplayLabel;
};

// One cell in its storage class: Num holds an int64_t or the bits of a double.
struct TCellValue {
  bool Null = true;
  uint64_t Num = 0;
  std::string Text;
};

class VELORA_API TClientDataSet {
 public:
  TClientDataSet();
  virtual ~TClientDataSet();
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  // Structure: fields are defined while the dataset is closed; Size is the character width of
  // text fields and the decimals of BCD fields (pInPrecision its digits).
  TField& AddField(std::string pStName, TFieldType pType, int32_t pInSize = 0,
                   bool pBoRequired = false, int32_t pInPrecision = 0);
  // Drops every field (closed datasets only).
  void ClearFields();
  int FieldCount() const noexcept { return static_cast<int>(FFields.size()); }
  TField& Fields(int pInIndex);
  const TField& Fields(int pInIndex) const;
  // Field names are matched without regard to case; FieldByName raises when there is none.
  TField* FindField(std::string_view pStName) noexcept;
  const TField* FindField(std::string_view pStName) const noexcept;
  TField& FieldByName(std::string_view pStName);
  const TField& FieldByName(std::string_view pStName) const;

  // Opens the dataset with the defined fields and no rows; Close drops the rows.
  void CreateDataSet();
  void Close() noexcept;
  bool Active() const noexcept { return FState != TDataSetState::Inactive; }
  TDataSetState State() const noexcept { return FState; }

  // Navigation over the visible rows (those that pass the filter while it is on). Next at the
  // last row and Last first ask for the rows a dataset read in parts does not hold yet
  // (FetchMoreRows); RecordCount counts the rows held.
  int RecordCount() const noexcept;
  bool IsEmpty() const noexcept { return RecordCount() == 0; }
  // 1-based position of the current row; 0 with no rows or while inserting.
  int RecNo() const noexcept;
  void SetRecNo(int pInRecNo);
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const noexcept { return FEof; }
  bool Bof() const noexcept { return FBof; }

  // Editing. Append starts a new row that Post stores after the last one; Edit starts changing
  // the current row (an empty dataset starts a new row instead). Post checks required fields.
  // Navigation, Append, Edit, Locate and filter changes post a changed buffer first.
  void Append();
  void Edit();
  void Post();
  void Cancel() noexcept;
  void Delete();
  void EmptyDataSet();
  // Appends one row for each visible row of pSource: pStField (a text field) takes the value of
  // pSource's pStSourceField, cut as SetValue cuts it, and every other field is null (none may
  // be required). Texts are moved, not copied, and pSource is left closed, so that a column of
  // a large packet is appended without holding its texts twice. The last new row is current.
  //   TClientDataSet aux;
  //   aux.LoadFromXml(packet);
  //   list.AppendColumnFrom(std::move(aux), "TEX_EROR", "TXT_ERRO");
  void AppendColumnFrom(TClientDataSet&& pSource, std::string_view pStSourceField,
                        std::string_view pStField);

  // Finds the first visible row whose fields (a ";"-separated list) equal the values exactly:
  // a single value for one field, a variant array for several. A null value matches a null
  // field. Moves the current row when found; false (and no move) otherwise.
  bool Locate(std::string_view pStKeyFields, const Variant& pVaKeyValues);

  // The client-side filter: comparisons of a field with a number or quoted text, joined by AND
  // and OR, with parentheses ("cod_pais > 0 and (nom_pais = 'Chile' or cod_pais < 5)").
  // See data/dataset_filter.h for the syntax. A malformed filter raises EDatabaseError and
  // leaves the previous one in force; while the dataset is closed only the syntax is checked,
  // and a field the filter names must exist when it opens.
  const std::string& Filter() const noexcept { return FFilterText; }
  void SetFilter(std::string pStFilter);
  bool Filtered() const noexcept { return FFiltered; }
  void SetFiltered(bool pBoValue);

  // XML data packets; see data/xml_packet.h for the format. Loading replaces fields and rows
  // and opens the dataset; a packet that cannot be read leaves the dataset as it was. A field
  // whose name the new structure has again keeps its TField (references to it stay valid, and
  // so does its label); references to other fields must not be used after a load.
  void LoadFromXml(std::string_view pStXml);
  std::string SaveToXml() const;
  void LoadFromFile(const std::filesystem::path& pPath);
  void SaveToFile(const std::filesystem::path& pPath) const;
  // An attribute of the PARAMS of the packet last loaded (LCID, ...); empty when there is none.
  std::string GetOptionalParam(std::string_view pStName) const;

 protected:
  // Adds the next part of the rows of a dataset that reads them in parts and answers true, or
  // answers false when no rows remain; called by Next at the last row and by Last.
  virtual bool FetchMoreRows() { return false; }
  // Lets a text field hold at least pInSize characters (a later part of the rows may hold
  // longer texts than the first); a smaller size changes nothing.
  void WidenField(int pInIndex, int32_t pInSize);
  // Every row held, filter or not.
  std::size_t StoredRowCount() const noexcept { return FData.RowCount; }

 private:
  friend class TField;

  void CheckActive(const char* pStStep) const;
  void CheckBrowseMode();
  void CheckEditing(const char* pStStep) const;
  std::size_t StorageRow(std::size_t pInVisible) const noexcept;
  bool PassesFilter(std::size_t pInRow) const noexcept;
  void RebuildView();
  struct TCellView {
    bool Null = true;
    uint64_t Num = 0;
    std::string_view Text;
  };
  TCellView CellOf(const TField& pField) const noexcept;
  void StoreRow(std::size_t pInRow);
  void EraseStorageRow(std::size_t pInRow);
  void MoveTo(std::size_t pInVisible) noexcept;
  void InstallTable(TTableData pTable, std::optional<TFilterProgram> pFilter);
  std::optional<TFilterProgram> CompileFor(const std::vector<TFieldDef>& pFields) const;

  TTableData FData;
  std::vector<std::unique_ptr<TField>> FFields;
  TDataSetState FState = TDataSetState::Inactive;
  // The visible rows while a filter is in force; every row, in order, otherwise.
  bool FViewAll = true;
  std::vector<uint32_t> FView;
  std::size_t FCurrent = 0;  // position among the visible rows
  bool FEof = true;
  bool FBof = true;
  std::vector<TCellValue> FBuffer;  // the row being edited or inserted
  bool FModified = false;
  std::string FFilterText;
  bool FFiltered = false;
  std::optional<TFilterProgram> FFilter;
};

}  // namespace velora
