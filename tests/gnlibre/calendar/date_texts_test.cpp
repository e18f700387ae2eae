/*
 * Tests the Spanish month names, the date formatting and the date check of the calendar helpers.
 * The formatting tests install their own separators through a scoped locale, so the expected texts
 * don't depend on the machine. FechaServidor takes its pattern from an ini file instead of an
 * argument, and its fixture builds a temporary root with that file and points an environment
 * variable at it. Formatting functions raise on values without a calendar date, whereas EsFecha
 * answers false for what it can't take as a date.
 */
#include <velora/gnlibre/calendar/date_texts.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <velora/platform/exceptions.h>
#include <velora/platform/format_settings.h>
#include "tests/support/expect_raises.h"
#include "tests/support/moment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora::calendar {
namespace {

namespace fs = std::filesystem;

using testing::At;
using testing::ExpectRaises;

// Starts from the invariant settings and overrides just the two separators and the date order, so
// whatever else the formatter reads stays the same from test to test.
TFormatSettings Settings(const char* pStDate, const char* pStTime, TDateOrder pOrder) {
  TFormatSettings settings = TFormatSettings::Invariant();
  settings.DateSeparator = pStDate;
  settings.TimeSeparator = pStTime;
  settings.DateOrder = pOrder;
  return settings;
}

// Only U'C' asks for the full name. Both U'c' and U'A' give the three-letter form, so the letter
// case of the option matters.
TEST(DateTexts, NombreMesFullAndShort) {
  const char* const full[] = {"ENERO",      "FEBRERO", "MARZO",     "ABRIL",
                              "MAYO",       "JUNIO",   "JULIO",     "AGOSTO",
                              "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
  const char* const abbreviations[] = {"ENE", "FEB", "MAR", "ABR", "MAY", "JUN",
                                       "JUL", "AGO", "SEP", "OCT", "NOV", "DIC"};
  for (int16_t month = 1; month <= 12; ++month) {
    EXPECT_EQ(NombreMes(month, U'C'), full[month - 1]);
    EXPECT_EQ(NombreMes(month, U'c'), abbreviations[month - 1]);
    EXPECT_EQ(NombreMes(month, U'A'), abbreviations[month - 1]);
  }
  // Months outside 1 to 12 give an empty text instead of raising. The two ends of int16_t are
  // included because an index computed from them would fall far outside a table of twelve.
  for (const int16_t month : {0, 13, -1, 32767, -32768}) {
    EXPECT_EQ(NombreMes(month, U'C'), "") << month;
    EXPECT_EQ(NombreMes(month, U'A'), "") << month;
  }
}

TEST(DateTexts, FormatearFechaLowerCasesThePattern) {
  const TScopedFormatSettings locale(Settings("/", ":", TDateOrder::DMY));
  const TDateTime fecha = At(2024, 3, 5, 14, 7);
  const struct {
    const char* Pattern;
    const char* Expected;
  } cases[] = {
      {"DD/MM/YYYY", "05/03/2024"},
      {"dd/mm/yyyy", "05/03/2024"},
      {"d/m/yy", "5/3/24"},
      {"yyyy-mm-dd hh:nn", "2024-03-05 14:07"},
      {"YYYY-MM-DD HH:NN", "2024-03-05 14:07"},
      {"hh:mm", "14:07"},  // m right after an hour is the minute
      {"HH:NN AM/PM", "02:07 pm"},
      {"'FECHA' dd", "fecha 05"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatearFecha(fecha, c.Pattern), c.Expected) << c.Pattern;
}

// A value without a calendar date has no day, month or year to write.
TEST(DateTexts, FormatearFechaRefusesValuesOutsideTheCalendar) {
  // The last valid day below is -693593, so -693594 is the nearest whole day that must be refused.
  // NaN compares false with every bound, so a range check written as two rejecting comparisons
  // would let it through.
  const struct {
    TDateTime Value;
    const char* Message;
  } cases[] = {
      {TDateTime(1e10), "Fecha fuera del calendario para la función FormatearFecha: 10000000000"},
      {TDateTime(-693594), "Fecha fuera del calendario para la función FormatearFecha: -693594"},
      {TDateTime(NAN), "Fecha fuera del calendario para la función FormatearFecha: nan"},
  };
  for (const auto& c : cases) {
    ExpectRaises<EConvertError>([&] { FormatearFecha(c.Value, "dd/mm/yyyy"); }, c.Message);
  }
  // Both ends of the accepted range: -693593 is the first day of year 1, and 2958465.5 is noon of
  // the last day of 9999, hence the hour 12.
  EXPECT_EQ(FormatearFecha(TDateTime(-693593), "dd/mm/yyyy"), "01/01/0001");
  EXPECT_EQ(FormatearFecha(TDateTime(2958465.5), "yyyymmdd hh"), "99991231 12");
}

TEST(DateTexts, FormatearFechaWritesTheLocaleSeparators) {
  // In a pattern, "/" and ":" stand for the locale's separators and are not copied literally: with
  // "-" and "." installed, "dd/mm/yyyy hh:nn" gives 05-03-2024 14.07.
  const TScopedFormatSettings locale(Settings("-", ".", TDateOrder::DMY));
  EXPECT_EQ(FormatearFecha(At(2024, 3, 5, 14, 7), "dd/mm/yyyy hh:nn"), "05-03-2024 14.07");
}

// A suite root of its own, named by VELORA_ROOT for the test's lifetime.
class FechaServidorTest : public ::testing::Test {
 protected:
  // Written with other letter cases than the suite's names, which are matched without case.
  void WriteConfig(const std::string& pStContent) { FRoot.Write("VERSION/textos.INI", pStContent); }
  // Must stay declared before FEnv, whose initializer reads this folder's path. Destruction runs
  // in reverse, so the variable's scope ends before the folder object goes.
  const testing::TTempFolder FRoot{"velora-fecha"};
  const testing::TScopedEnv FEnv{"VELORA_ROOT", FRoot.Path().c_str()};
};

// Only the beginning of the message; the test for missing patterns appends the key, the section
// and the file path to it.
constexpr const char* kSinFormato = "No se ha configurado un formato para fecha de servidor";

TEST_F(FechaServidorTest, FormatsWithTheConfiguredPattern) {
  const TScopedFormatSettings locale(Settings("/", ":", TDateOrder::DMY));
  const struct {
    const char* Content;
    const char* Expected;
  } cases[] = {
      {"[FormatoFechaServidor]\nFormato=dd/mm/yyyy\n", "05/03/2024"},
      {"[General]\nX=1\n[formatofechaservidor]\nFORMATO=yyyymmdd hh:nn\n", "20240305 14:07"},
      {"; comentario\n[FormatoFechaServidor]\nFormato = MM/DD/YYYY \n", "03/05/2024"},
  };
  for (const auto& c : cases) {
    // Each case rewrites the same file within one process, so the expectations hold only if
    // FechaServidor picks up the new content on every call and keeps no earlier pattern.
    WriteConfig(c.Content);
    EXPECT_EQ(FechaServidor(At(2024, 3, 5, 14, 7)), c.Expected) << c.Content;
  }
}

TEST_F(FechaServidorTest, RefusesValuesOutsideTheCalendar) {
  WriteConfig("[FormatoFechaServidor]\nFormato=dd/mm/yyyy\n");
  ExpectRaises<EConvertError>(
      [&] { FechaServidor(TDateTime(1e10)); },
      "Fecha fuera del calendario para la función FechaServidor: 10000000000");
  // Without a pattern there is nothing to format: that is the error reported.
  WriteConfig("[FormatoFechaServidor]\nFormato=\n");
  const auto error = ExpectRaises<Exception>([] { FechaServidor(TDateTime(1e10)); },
                                             ::testing::StartsWith(kSinFormato));
  // The pattern is checked before the date, so the same value 1e10 that gave EConvertError above
  // must now give another exception type. The first operand guards the dereference when nothing
  // was caught.
  EXPECT_FALSE(error && dynamic_cast<const EConvertError*>(&*error) != nullptr);
}

TEST_F(FechaServidorTest, MissingOrEmptyPatternIsAnError) {
  // The nullptr case has to come first: the folder lives for the whole test, so once a later case
  // has written the file it is there for all that follow.
  const struct {
    const char* Content;  // nullptr: no configuration file at all
  } cases[] = {
      {nullptr},
      {"[FormatoFechaServidor]\nFormato=\n"},
      {"[FormatoFechaServidor]\nFormato=   \n"},
      {"[FormatoFechaServidor]\nOtra=dd/mm/yyyy\n"},
      {"[Otra]\nFormato=dd/mm/yyyy\n"},
      {""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content ? c.Content : "no file");
    if (c.Content != nullptr) WriteConfig(c.Content);
    // The message names the file it looked in, as found (or as it would be named).
    const std::string file = (c.Content != nullptr ? FRoot.Path() / "VERSION" / "textos.INI"
                                                   : FRoot.Path() / "Version" / "Textos.ini")
                                 .string();
    ExpectRaises<Exception>([] { FechaServidor(At(2024, 3, 5)); },
                            std::string(kSinFormato) +
                                ": falta la clave Formato de la sección "
                                "[FormatoFechaServidor] en " +
                                file);
  }
}

TEST(DateTexts, EsFechaAnswersWithoutRaising) {
  const TScopedFormatSettings locale(Settings("/", ":", TDateOrder::DMY));
  // Numbers count as dates because they are day counts. An empty Variant is accepted but Null is
  // not, so the two can't be treated alike; an array is refused without raising.
  const struct {
    Variant Value;
    bool Expected;
  } cases[] = {
      {Variant(At(2024, 3, 5)), true},
      {Variant(100), true},
      {Variant(45356.25), true},
      {Variant(), true},
      {Variant::Null(), false},
      {Variant("no es fecha"), false},
      {Variant(""), false},
      {Variant("25/12/2024"), true},
      {Variant("13/13/2024"), false},
      {Variant::ArrayOf({Variant(1), Variant(2)}), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(EsFecha(cases[i].Value), cases[i].Expected) << "case " << i;
  }
}

TEST(DateTexts, EsFechaHonoursTheLocaleDateOrder) {
  {
    // The inner block ends this locale before the next one is installed. Under MDY, "25/12/2024"
    // would need a month 25 and is refused; the parser doesn't fall back to another order.
    const TScopedFormatSettings locale(Settings("/", ":", TDateOrder::MDY));
    EXPECT_FALSE(EsFecha(Variant("25/12/2024")));
    EXPECT_TRUE(EsFecha(Variant("12/25/2024")));
  }
  const TScopedFormatSettings locale(Settings("/", ":", TDateOrder::DMY));
  EXPECT_TRUE(EsFecha(Variant("25/12/2024")));
  EXPECT_FALSE(EsFecha(Variant("12/25/2024")));
}

}  // namespace
}  // namespace velora::calendar
