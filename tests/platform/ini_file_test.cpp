#include <velora/platform/ini_file.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace velora {
namespace {

constexpr std::string_view kTextos =
    "; Textos de la suite\r\n"
    "[Fechas]\r\n"
    "FormatoServidor = dd/mm/yyyy hh:nn:ss \r\n"
    "Vacia=\r\n"
    "\r\n"
    "[SQLSERVER]\r\n"
    "# version del motor\r\n"
    "Version=2019\r\n"
    "Citado=\"  con blancos  \"\r\n"
    "Simple='x'\r\n"
    "Medio=\"a\"b\"\r\n"
    "Igual=a=b\r\n"
    "[ Espacios ]  resto\r\n"
    "  Clave  =  valor con espacios  \r\n";

TEST(IniFile, LookupInMemory) {
  struct Case {
    std::string_view Section, Key, Expected;
  };
  const Case cases[] = {
      {"Fechas", "FormatoServidor", "dd/mm/yyyy hh:nn:ss"},
      {"FECHAS", "formatoservidor", "dd/mm/yyyy hh:nn:ss"},  // case does not matter
      {"Fechas", "Vacia", ""},                               // present but empty: not the default
      {"SqlServer", "Version", "2019"},
      {"SQLSERVER", "Citado", "  con blancos  "},  // quotes keep the blanks
      {"SQLSERVER", "Simple", "x"},
      {"SQLSERVER", "Medio", "a\"b"},  // only the enclosing pair goes
      {"SQLSERVER", "Igual", "a=b"},
      {"Espacios", "Clave", "valor con espacios"},
      {" espacios ", " clave ", "valor con espacios"},
      {"Fechas", "Version", "def"},  // key of another section
      {"NoExiste", "Version", "def"},
      {"SQLSERVER", "NoExiste", "def"},
      {"SQLSERVER", "# version del motor", "def"},  // comments are no keys
      {"SQLSERVER", "", "def"},
      {"", "Version", "def"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniLookup(kTextos, c.Section, c.Key, "def"), c.Expected) << c.Section << "/" << c.Key;
  }
}

TEST(IniFile, LineEndingsBomAndRepeatedSections) {
  struct Case {
    std::string_view Content, Expected;
  };
  const Case cases[] = {
      {"[S]\nK=1\n", "1"},
      {"[S]\r\nK=1", "1"},
      {"[S]\rK=1\r", "1"},                      // old Mac line ends
      {"\xEF\xBB\xBF[S]\nK=1\n", "1"},          // a UTF-8 BOM before the first section
      {"[S]\nK=1\n[S]\nK=2\n", "1"},            // the first occurrence wins
      {"[S]\nA=1\n[T]\nK=3\n[s]\nK=2\n", "2"},  // a section written twice is searched twice
      {"K=0\n[S]\nK=1\n", "1"},                 // keys before any section belong to none
      {"[S\nK=1\n", "1"},                       // an unclosed header still names the section
      {"[S]\n;K=1\n#K=2\n", "def"},
      {"[S]\nK\n", "def"},  // no "=": no key
      {"[S]\n=x\nK = \t\n", ""},
      {"", "def"},
      {std::string_view("[S]\nK=a\0b\n", 10), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniLookup(c.Content, "S", "K", "def"), c.Expected)
        << ::testing::PrintToString(c.Content);
  }
}

TEST(IniFile, ReadsTheFileOnEveryCall) {
  const testing::TTempFolder folder("velora-ini");
  const std::filesystem::path file = folder.Path() / "Textos.ini";
  const TIniFile ini(file);
  EXPECT_EQ(ini.Path(), file);
  EXPECT_EQ(ini.ReadString("SQLSERVER", "Version", "2008"), "2008");  // no file yet

  std::ofstream(file, std::ios::binary) << kTextos;
  EXPECT_EQ(ini.ReadString("sqlserver", "VERSION", "2008"), "2019");

  std::ofstream(file, std::ios::binary | std::ios::trunc) << "[SQLSERVER]\nVersion=2022\n";
  EXPECT_EQ(ini.ReadString("SQLSERVER", "Version", "2008"), "2022");

  // A folder where the file should be gives the default, as a missing file does.
  const TIniFile notAFile(folder.Path());
  EXPECT_EQ(notAFile.ReadString("SQLSERVER", "Version", "2008"), "2008");
}

}  // namespace
}  // namespace velora
