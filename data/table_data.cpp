/*
 * Sorts each field type by storage, name and integer range through stateless switches; the packet
 * reader picks a cell's vector by kind, checks whole numbers against the range and names the type
 * when a value does not convert.
 */
#include <velora/data/table_data.h>

#include <limits>

namespace velora {

TStorageKind StorageKindOf(TFieldType pType) noexcept {
  switch (pType) {
    case TFieldType::String:
    case TFieldType::WideString:
    case TFieldType::FixedChar:
    case TFieldType::Memo:
    case TFieldType::Blob:
    // Blob and Graphic cells hold the decoded bytes; base64 exists only in the packet.
    case TFieldType::Graphic: return TStorageKind::Text;
    case TFieldType::Float:
    case TFieldType::Currency:
    case TFieldType::BCD:
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime: return TStorageKind::Float;
    // Integer types and Boolean land here, as would a new enumerator without a case of its own.
    default: return TStorageKind::Int;
  }
}

const char* FieldTypeName(TFieldType pType) noexcept {
  switch (pType) {
    case TFieldType::String: return "String";
    case TFieldType::WideString: return "WideString";
    case TFieldType::FixedChar: return "FixedChar";
    case TFieldType::Memo: return "Memo";
    case TFieldType::Blob: return "Blob";
    case TFieldType::Graphic: return "Graphic";
    case TFieldType::ShortInt: return "ShortInt";
    case TFieldType::SmallInt: return "SmallInt";
    case TFieldType::Integer: return "Integer";
    case TFieldType::LargeInt: return "LargeInt";
    case TFieldType::Byte: return "Byte";
    case TFieldType::Word: return "Word";
    case TFieldType::LongWord: return "LongWord";
    case TFieldType::Boolean: return "Boolean";
    case TFieldType::Float: return "Float";
    case TFieldType::Currency: return "Currency";
    case TFieldType::BCD: return "BCD";
    case TFieldType::Date: return "Date";
    case TFieldType::Time: return "Time";
    case TFieldType::DateTime: return "DateTime";
  }
  // Reached only by a value outside the enumerators; leaving out a default lets compilers warn
  // about a missing case.
  return "?";
}

// Both bounds are inclusive: for a Byte, "255" is stored and "256", parsed as int64_t first, is
// refused.
TIntRange IntRangeOf(TFieldType pType) noexcept {
  switch (pType) {
    case TFieldType::ShortInt: return {INT8_MIN, INT8_MAX};
    case TFieldType::SmallInt: return {INT16_MIN, INT16_MAX};
    case TFieldType::Integer: return {INT32_MIN, INT32_MAX};
    case TFieldType::Byte: return {0, UINT8_MAX};
    case TFieldType::Word: return {0, UINT16_MAX};
    case TFieldType::LongWord: return {0, UINT32_MAX};
    case TFieldType::Boolean: return {0, 1};
    // For LargeInt the range check rejects nothing; overflow already fails in the parse.
    default: return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  }
}

}  // namespace velora
