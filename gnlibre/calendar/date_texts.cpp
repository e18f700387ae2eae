/*
 * Turns dates and month numbers into text. Both date formatters first pass the value through
 * CalendarParts, purely for the exception it raises, and then hand a pattern to FormatDateTime;
 * they differ in where the pattern comes from and in whether it is lower-cased. No state is kept
 * between calls.
 */
#include <velora/gnlibre/calendar/date_texts.h>

#include <array>
#include <filesystem>

#include <velora/gnlibre/calendar/calendar.h>
#include <velora/platform/date_format.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/ini_file.h>
#include <velora/platform/suite_config.h>
#include <velora/platform/text.h>

namespace velora::calendar {

namespace {

struct TMonthName {
  const char* Full;
  const char* Short;
};

constexpr std::array<TMonthName, 12> kMonthNames = {{
    {"ENERO", "ENE"},
    {"FEBRERO", "FEB"},
    {"MARZO", "MAR"},
    {"ABRIL", "ABR"},
    {"MAYO", "MAY"},
    {"JUNIO", "JUN"},
    {"JULIO", "JUL"},
    {"AGOSTO", "AGO"},
    {"SEPTIEMBRE", "SEP"},
    {"OCTUBRE", "OCT"},
    {"NOVIEMBRE", "NOV"},
    {"DICIEMBRE", "DIC"},
}};

}  // namespace

// The pattern is checked before the date, so a missing setting is reported even when the date is
// invalid too.
std::string FechaServidor(TDateTime pDTFecha) {
  const std::filesystem::path file = SuiteConfigFile();
  const std::string pattern = TIniFile(file).ReadString("FormatoFechaServidor", "Formato", "");
  if (pattern.empty()) {
    // Where it was looked for, so that the caller knows what to set.
    throw Exception(
        "No se ha configurado un formato para fecha de servidor: falta la clave Formato de la "
        "sección [FormatoFechaServidor] en " +
        file.string());
  }
  // A value without a calendar date would be written as zeros.
  static_cast<void>(CalendarParts(pDTFecha, "FechaServidor"));
  return FormatDateTime(pattern, pDTFecha);
}

std::string FormatearFecha(TDateTime pTDFecha, std::string_view pStFormato) {
  static_cast<void>(CalendarParts(pTDFecha, "FormatearFecha"));
  return FormatDateTime(LowerCase(pStFormato), pTDFecha);
}

bool EsFecha(const Variant& pVrFecha) { return pVrFecha.TryAsDateTime().has_value(); }

std::string NombreMes(int16_t pSmMes, char32_t pChTipo) {
  // This test keeps the index inside the table: month 9 reads element 8, while 0 and 13 leave
  // before any indexing.
  if (pSmMes < 1 || pSmMes > 12) return {};
  const TMonthName& name = kMonthNames[pSmMes - 1];
  return pChTipo == U'C' ? name.Full : name.Short;
}

}  // namespace velora::calendar
