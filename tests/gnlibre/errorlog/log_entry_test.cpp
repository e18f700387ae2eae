/*
 * Pins down the functions that turn a code and a message into one log entry, each called on its
 * own with tables of inputs. Messages are stripped of driver tags, codes are written as whole
 * numbers where they can be read as such, the two are joined with the code in bold, and entries
 * are cut by characters, not bytes. Number cases depend on the format settings, so those tests
 * install their own for their scope.
 */
#include <velora/gnlibre/errorlog/log_entry.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <velora/platform/format_settings.h>
#include <velora/platform/number_format.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

TEST(LogEntry, DepurarMensajeErrorRemovesTheListedTags) {
  // Case is ignored, and the order of the tags matters: in "db[Phys]o.x" the bracketed tag goes
  // first and leaves "dbo.x", from which "dbo." is then removed. Blanks around the message are
  // kept.
  struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"[Microsoft][sql server]Falla en dbo.GN_DLOGE", "Falla en GN_DLOGE"},
      {"[PHYS][odbc]x", "x"},
      {"[SQL Server Native Client 10.0][SQL Server Native Client 11.0]"
       "[SQL Server Native Client 12.0]y",
       "y"},
      {"[FireDAC]z", "z"},
      {"sindbo.tabla DBO.x", "sintabla x"},
      {"[ODBC SQL Server Driver]falla", "[ODBC SQL Server Driver]falla"},
      {"  con blancos  ", "  con blancos  "},
      // The tags go one after the other: removing "[Microsoft]" joins "[SQL " and "Server]".
      {"[SQL [Microsoft]Server]fin", "fin"},
      {"", ""},
      // One pass per tag: what a removal joins is not removed again, with or without "[".
      {"ddbo.bo.", "dbo."},
      {"[x]ddbo.bo.", "[x]dbo."},
      {"db[Phys]o.x", "x"},
      {"dbo sin punto", "dbo sin punto"},
      {"Termina en punto.", "Termina en punto."},
  };
  for (const auto& c : cases) EXPECT_EQ(DepurarMensajeError(c.input), c.expected) << c.input;
}

TEST(LogEntry, CodigoTextoWritesNumbersWithPatternZero) {
  TScopedFormatSettings settings(TFormatSettings::Invariant());
  // Half rounds away from zero, so 12.5 gives 13 where rounding to even would give 12. Null gives
  // an empty text but an unassigned Variant gives "0", and true counts as -1.
  struct {
    Variant code;
    const char* expected;
  } cases[] = {
      {Variant(int32_t{7}), "7"}, {Variant("0012"), "12"}, {Variant(12.0), "12"},
      {Variant(12.5), "13"},      {Variant(-3), "-3"},     {Variant("A12"), "A12"},
      {Variant::Null(), ""},      {Variant(), "0"},        {Variant(true), "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(CodigoTexto(c.code), c.expected) << c.expected;
}

// Whole numbers of every integer kind, small and near the limits of exact formatting, are
// written as the pattern "0" writes them.
TEST(LogEntry, CodigoTextoWritesIntegersAsPatternZero) {
  TScopedFormatSettings settings(TFormatSettings::Invariant());
  const Variant cases[] = {
      Variant(int8_t{-128}),
      Variant(uint8_t{255}),
      Variant(int16_t{-32768}),
      Variant(uint16_t{65535}),
      Variant(int32_t{0}),
      Variant(int32_t{INT32_MIN}),
      Variant(uint32_t{UINT32_MAX}),
      Variant(int64_t{999'999'999'999'999}),
      Variant(int64_t{-999'999'999'999'999}),
      Variant(int64_t{1'000'000'000'000'000}),
      Variant(int64_t{-1'000'000'000'000'000}),
      Variant(int64_t{123'456'789'012'345'678}),
  };
  for (const Variant& code : cases) {
    EXPECT_EQ(CodigoTexto(code), FormatFloat("0", code.AsExtended())) << code.AsInt64();
  }
  // A literal for one of the long values, since the loop above only compares two ways of
  // formatting with each other.
  EXPECT_EQ(CodigoTexto(Variant(int64_t{-999'999'999'999'999})), "-999999999999999");
}

TEST(LogEntry, CodigoTextoFollowsTheDecimalSeparator) {
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = ",";
  comma.ThousandSeparator = ".";
  TScopedFormatSettings settings(comma);
  // With the comma as decimal separator "12,0" is the number 12, while "12.0" is not read as a
  // number and comes back unchanged.
  EXPECT_EQ(CodigoTexto(Variant("12,0")), "12");
  EXPECT_EQ(CodigoTexto(Variant("12.0")), "12.0");
}

TEST(LogEntry, EntradaConCodigoJoinsCodeAndMessage) {
  EXPECT_EQ(EntradaConCodigo(Variant(int32_t{7}), "Falla"), "<b>7:</b>  Falla");
  // A null code keeps the bold colon, so the entry still has its usual shape.
  EXPECT_EQ(EntradaConCodigo(Variant::Null(), "x"), "<b>:</b>  x");
}

TEST(LogEntry, CortarEntradaCountsCodePoints) {
  const std::string ascii(2000, 'a');
  EXPECT_EQ(CortarEntrada(ascii).size(), 1024u);
  std::string accented;
  // 1500 letters take 3000 bytes. The cut keeps 1024 of them, hence 2048 bytes; a cut at 1024
  // bytes would keep only 512.
  for (int i = 0; i < 1500; ++i) accented += "\xC3\xB1";  // n with tilde, two bytes
  const std::string cut = CortarEntrada(accented);
  EXPECT_EQ(Utf8Length(cut), 1024u);
  EXPECT_EQ(cut.size(), 2048u);
  EXPECT_EQ(CortarEntrada("corto"), "corto");
}

// Around the limit, in bytes and in code points: a text is cut only past 1024 code points,
// whatever its length in bytes.
TEST(LogEntry, CortarEntradaAtTheLimit) {
  std::string twoByte;
  for (int i = 0; i < 600; ++i) twoByte += "\xC3\xB1";  // 1200 bytes, 600 code points
  std::string mixed(1023, 'a');
  mixed += "\xC3\xB1";  // 1025 bytes, 1024 code points
  struct {
    std::string input;
    std::size_t codePoints;
  } cases[] = {
      {std::string(1023, 'a'), 1023},
      {std::string(1024, 'a'), 1024},
      {std::string(1025, 'a'), 1024},
      {twoByte, 600},
      {mixed, 1024},
      {mixed + "b", 1024},
      {"", 0},
  };
  for (const auto& c : cases) {
    const std::string cut = CortarEntrada(c.input);
    EXPECT_EQ(Utf8Length(cut), c.codePoints) << c.input.size();
    // The result must be an unchanged beginning of the input. For the mixed text plus "b", 1026
    // bytes and 1025 code points, that is the first 1025 bytes.
    EXPECT_EQ(cut, c.input.substr(0, cut.size())) << c.input.size();
  }
  EXPECT_EQ(CortarEntrada(mixed), mixed);
}

TEST(LogEntry, ProgramCodeFromExecutable) {
  // The extension is removed in any case and repeatedly, so "a.exe.Exe" gives "a"; a path that
  // ends in a slash has no file name and gives an empty code.
  struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"/opt/suite/HOST.EXE", "HOST"},
      {"host.exe", "host"},
      {"/usr/bin/velora-host", "velora-host"},
      {"a.exe.Exe", "a"},
      {"/opt/suite/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramCodeFromExecutable(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace velora
