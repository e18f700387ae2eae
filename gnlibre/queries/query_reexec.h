#pragma once
// ReConsultar: re-opens a parameterised query with new values given by position, and skips the
// trip to the database when it is already open with the same values.
//   ReConsultar(qry, {Variant(int16_t(1)), Variant("A")});   // opens, or stays as it is
//   ReConsultar(qry, {}, true);                              // always closes and re-opens
//
// Value i belongs to parameter i (0-based, not matched by name); a shorter list leaves the
// parameters beyond it as they are, and an empty or null value leaves its parameter alone.
// The values count as unchanged only when the list is not empty and every value is neither
// empty nor null and equals its parameter's value (Variant equality).

#include <vector>

#include <velora/platform/variant.h>

namespace velora {
class SQuery;
class SParam;
class SClientDataSet;
}  // namespace velora

namespace velora::queries {

// Assigns a value to a parameter by its declared data type (text, 16-bit, 32-bit, floating
// point, date, date-time), or, for any other type, by the value's own kind. A value that does
// not convert raises the Variant conversion error.
void AsignarParametro(SParam& pParam, const Variant& pVaValor);

// Re-queries pDtsConsulta with pArValores unless it is open with the same values and pBoForzar
// is false; either way an open query with records ends on its first record. An input parameter
// still null raises "No se ha asignado el parámetro <n> de la consulta <name>" (n from 1) and
// leaves the query closed, as does a value that does not convert; more values than parameters
// raise the parameter list's index error.
void ReConsultar(SQuery& pDtsConsulta, const std::vector<Variant>& pArValores,
                 bool pBoForzar = false);
// The same for a client dataset of the application server: its parameters are sent to the
// provider when it opens again.
void ReConsultar(SClientDataSet& pDtsConsulta, const std::vector<Variant>& pArValores,
                 bool pBoForzar = false);

}  // namespace velora::queries
