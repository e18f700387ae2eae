/*
 * Maps the data types of fields and parameters to message names, picks a type for a variant's
 * kind, and converts a variant to the kind a type calls for. The three functions are independent
 * switches that share no state, so a new enumerator needs its own case in each one it concerns. A
 * caller with an undeclared type can take one from DataTypeOfVariant and pass it on to
 * ConvertToDataType.
 */
#include <velora/data/data_type.h>

namespace velora {

// Returns string literals, so the caller neither frees the result nor has to copy it to keep it.
const char* DataTypeName(TDataType pType) noexcept {
  switch (pType) {
    case ftUnknown: return "Unknown";
    case ftString: return "String";
    case ftFixedChar: return "FixedChar";
    case ftWideString: return "WideString";
    case ftFixedWideChar: return "FixedWideChar";
    case ftMemo: return "Memo";
    case ftWideMemo: return "WideMemo";
    case ftShortint: return "Shortint";
    case ftByte: return "Byte";
    case ftSmallint: return "Smallint";
    case ftWord: return "Word";
    case ftInteger: return "Integer";
    case ftLongWord: return "LongWord";
    case ftLargeint: return "Largeint";
    case ftAutoInc: return "AutoInc";
    case ftBoolean: return "Boolean";
    case ftSingle: return "Single";
    case ftFloat: return "Float";
    case ftExtended: return "Extended";
    case ftCurrency: return "Currency";
    case ftBCD: return "BCD";
    case ftFMTBcd: return "FMTBcd";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftTimeStamp: return "TimeStamp";
    case ftBlob: return "Blob";
    case ftGuid: return "Guid";
    case ftVariant: return "Variant";
  }
  // Reached only by a number outside the enumeration, so the result is never a null pointer.
  return "Unknown";
}

// Not an inverse of ConvertToDataType: several types share one kind, so a value converted for
// ftDate comes back as ftDateTime and one for ftMemo as ftString.
TDataType DataTypeOfVariant(TVarType pType) noexcept {
  switch (pType) {
    case TVarType::ShortInt: return ftShortint;
    case TVarType::Byte: return ftByte;
    case TVarType::SmallInt: return ftSmallint;
    case TVarType::Word: return ftWord;
    case TVarType::Integer: return ftInteger;
    case TVarType::LongWord: return ftLongWord;
    case TVarType::Int64: return ftLargeint;
    case TVarType::Single: return ftSingle;
    case TVarType::Double: return ftFloat;
    case TVarType::Currency: return ftCurrency;
    case TVarType::Boolean: return ftBoolean;
    case TVarType::Date: return ftDateTime;
    case TVarType::String: return ftString;
    case TVarType::Empty:
    case TVarType::Null:
    case TVarType::Array: break;
  }
  return ftUnknown;
}

Variant ConvertToDataType(const Variant& pVaValue, TDataType pType) {
  // Tested before the switch so that a missing value never reaches the typed readers, whatever the
  // target type.
  if (pVaValue.IsEmptyOrNull()) return pVaValue;
  switch (pType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
    case ftGuid:
      // No length is applied here: ftFixedChar text is neither padded nor cut.
      return pVaValue.Type() == TVarType::String ? pVaValue : Variant(pVaValue.AsString());
    case ftShortint: return Variant(pVaValue.AsShortInt());
    case ftByte: return Variant(pVaValue.AsByte());
    case ftSmallint: return Variant(pVaValue.AsSmallInt());
    case ftWord: return Variant(pVaValue.AsWord());
    case ftInteger:
    case ftAutoInc: return Variant(pVaValue.AsInteger());
    case ftLongWord: return Variant(pVaValue.AsLongWord());
    case ftLargeint: return Variant(pVaValue.AsInt64());
    case ftBoolean: return Variant(pVaValue.AsBoolean());
    // Narrowing to float keeps about seven significant digits.
    case ftSingle: return Variant(static_cast<float>(pVaValue.AsDouble()));
    case ftFloat:
    case ftExtended: return Variant(pVaValue.AsDouble());
    case ftCurrency: return Variant(pVaValue.AsCurrency());
    // A decimal keeps an exact currency value; anything else would lose digits as currency.
    case ftBCD:
    case ftFMTBcd:
      // Currency 12.34 passes unchanged, while the text "12.34" becomes a Double.
      return pVaValue.Type() == TVarType::Currency ? pVaValue : Variant(pVaValue.AsDouble());
    // Day 45000.75 gives 45000 here and 0.75 for ftTime.
    case ftDate: return Variant(DateOf(pVaValue.AsDateTime()));
    case ftTime: return Variant(TimeOf(pVaValue.AsDateTime()));
    case ftDateTime:
    case ftTimeStamp: return Variant(pVaValue.AsDateTime());
    case ftUnknown:
    case ftBlob:
    case ftVariant: break;
  }
  return pVaValue;
}

}  // namespace velora
