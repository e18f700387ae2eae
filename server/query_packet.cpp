/*
 * Copies a query's rows into a column-wise table and writes it as an XML packet. The field types
 * are settled first, because they decide how each cell is stored; the widths of text fields come
 * last, since they are measured on the values read. The byte limit is applied twice, to a running
 * estimate while rows are read and to the finished text, so a large result stops early. A byte
 * limit of 0 means no limit, whereas a row limit of 0 gives a packet without rows.
 */
#include <velora/data/squery.h>
#include <velora/data/table_data.h>
#include <velora/data/xml_packet.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include <velora/server/query_packet.h>

#include <bit>
#include <cstring>

namespace velora {

namespace {

// Types without a case travel as text. The BCD and extended types become Float, which is stored as
// a double, so digits beyond a double's precision are rounded.
TFieldType FieldTypeOf(TDataType pType) noexcept {
  switch (pType) {
    case ftFixedChar:
    case ftFixedWideChar: return TFieldType::FixedChar;
    case ftMemo:
    case ftWideMemo: return TFieldType::Memo;
    case ftShortint: return TFieldType::ShortInt;
    case ftByte: return TFieldType::Byte;
    case ftSmallint: return TFieldType::SmallInt;
    case ftWord: return TFieldType::Word;
    case ftInteger:
    case ftAutoInc: return TFieldType::Integer;
    case ftLongWord: return TFieldType::LongWord;
    case ftLargeint: return TFieldType::LargeInt;
    case ftBoolean: return TFieldType::Boolean;
    case ftSingle:
    case ftFloat:
    case ftExtended:
    case ftBCD:
    case ftFMTBcd: return TFieldType::Float;
    case ftCurrency: return TFieldType::Currency;
    case ftDate: return TFieldType::Date;
    case ftTime: return TFieldType::Time;
    case ftDateTime:
    case ftTimeStamp: return TFieldType::DateTime;
    case ftBlob: return TFieldType::Blob;
    default: return TFieldType::String;
  }
}

uint64_t DoubleBits(double pDoValue) noexcept { return std::bit_cast<uint64_t>(pDoValue); }

[[noreturn]] void TooLarge(std::size_t pInMaxBytes) {
  throw Exception("la respuesta supera el límite de " + std::to_string(pInMaxBytes) +
                  " bytes del paquete de datos (MaxPacketBytes)");
}

// The bytes a cell adds to the packet at least: its attribute's name, quotes and value.
std::size_t CellBytes(const TFieldDef& pField, const Variant& pVaValue) {
  // Example: the value "ANA" in a field named NOM_EMPL counts 8 + 4 + 3 = 15 bytes. A value not
  // stored as text counts a flat 24, and a null counts nothing.
  if (pVaValue.IsEmptyOrNull()) return 0;
  const std::size_t value =
      StorageKindOf(pField.Type) == TStorageKind::Text ? pVaValue.AsString().size() : 24;
  return pField.Name.size() + 4 + value;
}

// Adds one null flag and one value, a zero or empty placeholder for a null, so that the same index
// means the same row in Nulls and in Nums or Texts.
void AppendCell(TColumnData& pColumn, TFieldType pType, const Variant& pVaValue) {
  const bool null = pVaValue.IsEmptyOrNull();
  pColumn.Nulls.push_back(null ? 1 : 0);
  switch (StorageKindOf(pType)) {
    case TStorageKind::Int:
      // Negative integers keep their 64-bit pattern in the unsigned slot: -1 is stored as
      // 18446744073709551615.
      pColumn.Nums.push_back(null ? 0
                                  : static_cast<uint64_t>(pType == TFieldType::Boolean
                                                              ? (pVaValue.AsBoolean() ? 1 : 0)
                                                              : pVaValue.AsInt64()));
      break;
    case TStorageKind::Float: {
      double value = 0;
      if (!null) {
        const bool moment =
            pType == TFieldType::Date || pType == TFieldType::Time || pType == TFieldType::DateTime;
        value = moment ? pVaValue.AsDateTime().Value() : pVaValue.AsDouble();
      }
      // Nums holds integers and the raw bits of doubles alike; only the field's type tells which
      // one a slot contains.
      pColumn.Nums.push_back(DoubleBits(value));
      break;
    }
    case TStorageKind::Text: pColumn.Texts.push_back(null ? std::string() : pVaValue.AsString());
  }
}

}  // namespace

std::string QueryToPacket(SQuery& pQuery, std::size_t pInMaxBytes, std::size_t pInMaxRows,
                          std::vector<std::pair<std::string, std::string>> pParams) {
  TTableData table;
  table.Params = std::move(pParams);
  const std::size_t fieldCount = pQuery.FieldCount();
  table.Fields.resize(fieldCount);
  table.Columns.resize(fieldCount);
  for (std::size_t i = 0; i < fieldCount; ++i) {
    const SField& field = pQuery.Fields()[i];
    table.Fields[i].Name = field.FieldName();
    table.Fields[i].Type = FieldTypeOf(field.DataType());
  }
  std::size_t bytes = 0;
  // Reaching the row limit ends the loop without an error, unlike the byte limit, and by then the
  // query has moved past the last row copied.
  for (pQuery.First(); !pQuery.Eof() && table.RowCount < pInMaxRows; pQuery.Next()) {
    bytes += 12;  // the row's element
    for (std::size_t i = 0; i < fieldCount; ++i) {
      const Variant value = pQuery.Fields()[i].Value();
      bytes += CellBytes(table.Fields[i], value);
      // Tested before the cell is stored, so an oversized value is not added to the table; a total
      // exactly at the limit passes.
      if (pInMaxBytes > 0 && bytes > pInMaxBytes) TooLarge(pInMaxBytes);
      AppendCell(table.Columns[i], table.Fields[i].Type, value);
    }
    ++table.RowCount;
  }
  for (std::size_t i = 0; i < fieldCount; ++i) {
    TFieldDef& def = table.Fields[i];
    if (def.Type != TFieldType::String && def.Type != TFieldType::FixedChar) continue;
    // Starts at 1, so a column that is empty or all null still declares a width of 1; texts of 0,
    // 1 and 4 characters give 4.
    std::size_t width = 1;
    for (const std::string& text : table.Columns[i].Texts)
      width = std::max(width, Utf8Length(text));
    def.Size = static_cast<int32_t>(width);
  }
  std::string packet = WriteXmlPacket(table);
  // Escaped characters make a packet longer than its values.
  if (pInMaxBytes > 0 && packet.size() > pInMaxBytes) TooLarge(pInMaxBytes);
  return packet;
}

}  // namespace velora
