#pragma once
// Data types of fields and parameters, and the direction of a parameter, as the suite's
// data-access components name them.

#include <cstdint>

#include <velora/platform/api.h>
#include <velora/platform/variant.h>

namespace velora {

// Declared data type of a field or parameter. ftUnknown: not stated (a parameter whose type
// comes from the value it is given).
enum TDataType : uint8_t {
  ftUnknown,
  ftString,      // variable-length text
  ftFixedChar,   // fixed-length text
  ftWideString,  // Unicode text as a server delivers it (std::string, UTF-8)
  ftFixedWideChar,
  ftMemo,  // long text
  ftWideMemo,
  ftShortint,  // int8_t
  ftByte,      // uint8_t
  ftSmallint,  // int16_t
  ftWord,      // uint16_t
  ftInteger,   // int32_t
  ftLongWord,  // uint32_t
  ftLargeint,  // int64_t
  ftAutoInc,   // int32_t filled by the database
  ftBoolean,
  ftSingle,
  ftFloat,  // double
  ftExtended,
  ftCurrency,
  ftBCD,     // packed decimal (read as TCurrency when it fits, else double)
  ftFMTBcd,  // formatted packed decimal (as ftBCD)
  ftDate,
  ftTime,
  ftDateTime,
  ftTimeStamp,  // date-time stamp (TDateTime)
  ftBlob,       // bytes, held in a std::string
  ftGuid,
  ftVariant,
};

// Direction of a parameter. Parameters found in a statement's text are ptInput.
enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// Name of a type for messages: ftInteger -> "Integer".
VELORA_API const char* DataTypeName(TDataType pType) noexcept;

// The field type that naturally holds a variant of this kind (Integer -> ftInteger,
// String -> ftString, Date -> ftDateTime); ftUnknown for empty, null and arrays.
VELORA_API TDataType DataTypeOfVariant(TVarType pType) noexcept;

// Converts a value to the variant kind that holds the given type (ftSmallint -> SmallInt,
// ftString -> String, ftTimeStamp -> Date, ftBCD -> Currency ...). Null and unassigned stay as
// they are; ftUnknown, ftVariant and ftBlob keep the value. Raises EVariantTypeCastError (or
// EConvertError) when the value does not convert, as the Variant conversions do.
//   ConvertToDataType(Variant("12"), ftInteger) -> Variant(int32_t(12))
VELORA_API Variant ConvertToDataType(const Variant& pVaValue, TDataType pType);

}  // namespace velora
