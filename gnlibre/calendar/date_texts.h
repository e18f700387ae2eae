#pragma once
// Dates as text: the database server's date pattern from the suite's configuration file, a
// caller's pattern, the date test of a variant and the Spanish month names.

#include <cstdint>
#include <string>
#include <string_view>

#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>

namespace velora::calendar {

// The date in the pattern of key "Formato", section "FormatoFechaServidor", of the suite's
// configuration file (read on every call, pattern used as written). A missing file, section or
// key, or an empty value, raises "No se ha configurado un formato para fecha de servidor: falta
// la clave Formato de la sección [FormatoFechaServidor] en <file>"; a
// value outside years 1..9999 raises EConvertError, as calendar::CalendarParts does.
std::string FechaServidor(TDateTime pDTFecha);

// The date in a pattern lower-cased as a whole first, quoted text included:
// FormatearFecha(t, "DD/MM/YYYY") -> "05/03/2024"; "yyyy-mm-dd hh:nn" -> "2024-03-05 14:07".
// A value outside years 1..9999 raises EConvertError, as calendar::CalendarParts does.
std::string FormatearFecha(TDateTime pTDFecha, std::string_view pStFormato);

// True when the value converts to a date-time: dates, numbers (day counts), unassigned (the
// zero date) and texts the locale's date parser accepts; null and other texts give false.
bool EsFecha(const Variant& pVrFecha);

// Upper-case Spanish name of months 1 to 12: the full name for "C" ("SEPTIEMBRE"), the
// three-letter abbreviation for any other character ("SEP"); "" for another month number.
std::string NombreMes(int16_t pSmMes, char32_t pChTipo);

}  // namespace velora::calendar
