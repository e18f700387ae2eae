#pragma once
// The client-side filter of the in-memory dataset: comparisons (= <> < <= > >=) of a field with
// a number or a quoted text, joined by AND and OR (AND binds tighter), grouped by parentheses.
// Keywords and field names are matched without regard to case; a name that is no single word
// goes between square brackets. Texts are compared exactly, byte by byte; two quotes inside a
// text stand for one. Date and time fields take a number (the day count) or a quoted ISO text.
//
//   "cod_pais > 0"
//   "COD_DPTO >= 5 AND (nom_mpio = 'Bogotá' OR nom_mpio <> 'O''Higgins')"
//   "[Fecha de Ingreso] >= '2024-01-01' and fec_reti < '2024-07-01 12:00'"
//
// A null field fails every comparison.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <velora/data/table_data.h>
#include <velora/platform/api.h>

namespace velora {

enum class TFilterOp : uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

struct TFilterNode {
  enum class TKind : uint8_t { And, Or, Compare };
  TKind Kind = TKind::Compare;
  std::vector<uint32_t> Children;  // And, Or
  // Compare:
  int Field = 0;
  TStorageKind Storage = TStorageKind::Int;
  TFilterOp Op = TFilterOp::Eq;
  bool IsMoment = false;  // a date or time field, compared as instants
  bool LiteralIsInt = false;
  int64_t LiteralInt = 0;
  double LiteralFloat = 0;
  std::string LiteralText;
};

struct TFilterProgram {
  std::vector<TFilterNode> Nodes;
  uint32_t Root = 0;
};

// Compiles a filter against the fields it names. Raises EDatabaseError for a malformed text, an
// unknown field or a comparison of a text field with a number (or a numeric field with a text);
// the message gives the filter and the position (1-based) of the fault.
VELORA_API TFilterProgram CompileFilter(std::string_view pStFilter,
                                        const std::vector<TFieldDef>& pFields);

// Checks only the syntax, for a filter set before the fields are known; raises as CompileFilter.
VELORA_API void CheckFilterSyntax(std::string_view pStFilter);

// Whether row pInRow of the columns passes the filter.
VELORA_API bool EvaluateFilter(const TFilterProgram& pProgram,
                               const std::vector<TColumnData>& pColumns,
                               std::size_t pInRow) noexcept;

}  // namespace velora
