#include "gnlibre/errorlog/log_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/format_settings.h"
#include "platform/text.h"

namespace velora {
namespace {

TEST(LogEntry, DepurarMensajeErrorRemovesTheListedTags) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(DepurarMensajeError(c.input), c.expected) << c.input;
}

TEST(LogEntry, CodigoTextoWritesNumbersWithPatternZero) {
  TScopedFormatSettings settings(TFormatSettings::Invariant());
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

TEST(LogEntry, CodigoTextoFollowsTheDecimalSeparator) {
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = ",";
  comma.ThousandSeparator = ".";
  TScopedFormatSettings settings(comma);
  EXPECT_EQ(CodigoTexto(Variant("12,0")), "12");
  EXPECT_EQ(CodigoTexto(Variant("12.0")), "12.0");
}

TEST(LogEntry, EntradaConCodigoJoinsCodeAndMessage) {
  EXPECT_EQ(EntradaConCodigo(Variant(int32_t{7}), "Falla"), "<b>7:</b>  Falla");
  EXPECT_EQ(EntradaConCodigo(Variant::Null(), "x"), "<b>:</b>  x");
}

TEST(LogEntry, CortarEntradaCountsCodePoints) {
  const std::string ascii(2000, 'a');
  EXPECT_EQ(CortarEntrada(ascii).size(), 1024u);
  std::string accented;
  for (int i = 0; i < 1500; ++i) accented += "\xC3\xB1";  // n with tilde, two bytes
  const std::string cut = CortarEntrada(accented);
  EXPECT_EQ(Utf8Length(cut), 1024u);
  EXPECT_EQ(cut.size(), 2048u);
  EXPECT_EQ(CortarEntrada("corto"), "corto");
}

TEST(LogEntry, ProgramCodeFromExecutable) {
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
