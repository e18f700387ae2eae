#pragma once
// The stored form of an in-memory table: field definitions and one column of cells per field.
// Shared by the client dataset, its filter and the XML data packet reader and writer.

#include <velora/platform/api.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <velora/platform/api.h>

namespace velora {

enum class TFieldType : uint8_t {
  String,      // text of at most Size characters
  WideString,  // the same, kept apart so that packets keep their Unicode spelling
  FixedChar,   // fixed-length text (CHAR columns); values are kept as given
  Memo,        // long text
  Blob,        // bytes
  Graphic,     // bytes of an image
  ShortInt,    // int8_t
  SmallInt,    // int16_t
  Integer,     // int32_t
  LargeInt,    // int64_t
  Byte,        // uint8_t
  Word,        // uint16_t
  LongWord,    // uint32_t
  Boolean,
  Float,     // double
  Currency,  // double shown as money
  BCD,       // decimal with Size decimals and Precision digits, kept as a double
  Date,      // day count at midnight
  Time,      // time of day on day zero
  DateTime,
};

// How a field type is stored: integers (Booleans as 0/1), doubles (floats, dates as day
// counts) or texts (bytes of UTF-8 or of a blob).
enum class TStorageKind : uint8_t { Int, Float, Text };

VELORA_API TStorageKind StorageKindOf(TFieldType pType) noexcept;
VELORA_API const char* FieldTypeName(TFieldType pType) noexcept;
// The range of an integer type; {INT64_MIN, INT64_MAX} for LargeInt, {0, 1} for Boolean.
struct TIntRange {
  int64_t Min;
  int64_t Max;
};
VELORA_API TIntRange IntRangeOf(TFieldType pType) noexcept;

struct TFieldDef {
  std::string Name;
  TFieldType Type = TFieldType::String;
  int32_t Size = 0;       // characters of a text field, decimals of a BCD field
  int32_t Precision = 0;  // digits of a BCD field
  bool Required = false;
  // Flags and subtype of a packet's field, written back as they were read. The subtype is one
  // that the type does not imply ("Autoinc" on an integer, "Guid" on a text), or another
  // spelling of the type's own ("WideText" for a memo); empty otherwise.
  bool ReadOnly = false;
  bool Hidden = false;
  std::string SubType = {};
};

// One column: Nums holds int64_t values or the bits of doubles, Texts the texts (UTF-8 without
// NUL characters, or the bytes of a blob); a column uses only the vector of its storage kind.
// Nulls has one flag per row.
struct TColumnData {
  std::vector<uint64_t> Nums;
  std::vector<std::string> Texts;
  std::vector<uint8_t> Nulls;
};

struct TTableData {
  std::vector<TFieldDef> Fields;
  std::vector<TColumnData> Columns;  // one per field
  std::size_t RowCount = 0;
  // Attributes of a packet's PARAMS element (LCID, ...), written back as they were read.
  std::vector<std::pair<std::string, std::string>> Params;
};

}  // namespace velora
