// The entry points called as a host calls them, in this process (the dlopen tests load the
// library itself): what a failure becomes at the boundary, and the stable identity texts.
#include <gtest/gtest.h>
#include <velora/framework/session.h>
#include <velora/plugin/cnmpidun.h>

#include <QApplication>
#include <memory>
#include <string>

namespace velora {
namespace {

std::u16string Wide(const char* pStText) {
  return {pStText, pStText + std::char_traits<char>::length(pStText)};
}

TEST(EntryPoints, TheWideGettersReturnOneStablePointer) {
  const struct {
    const char16_t* (*Getter)(const char16_t**);
    const char* (*Narrow)();
    const char* Value;
  } cases[] = {
      {getServerGuidNetW, getServerGuidNet, "{A47C0E92-5B3D-4E16-8F2A-9D61B3C8E0F5}"},
      {getServerNameNetW, getServerNameNet, "VNmPidunBD.VNmPidun"},
      {getServerPublicTW, getServerPublicT, "a1f07b93c25e6d48"},
  };
  for (const auto& c : cases) {
    const char16_t* stored = nullptr;
    const char16_t* first = c.Getter(&stored);
    EXPECT_EQ(stored, first);
    EXPECT_EQ(c.Getter(nullptr), first);
    EXPECT_EQ(std::u16string(first), Wide(c.Value));
    EXPECT_STREQ(c.Narrow(), c.Value);
    EXPECT_EQ(c.Narrow(), c.Narrow());
  }
}

TEST(EntryPoints, LoadWithoutAQApplicationIsRefused) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  const TSession before = Session();
  EXPECT_EQ(VelLoadDll(0, "NET", "VELORA", "", "ADMIN", "x", "1", "a b", "1;2"), 0U);
  EXPECT_STREQ(VelLastError(),
               "Error VelLoadDll: el anfitrión no ha creado la aplicación (QApplication) antes "
               "de cargar el módulo");
  EXPECT_EQ(Session().gSlParams, before.gSlParams);
  EXPECT_EQ(Session().gStParUsu, before.gStParUsu);
}

class EntryPointsWithApplication : public ::testing::Test {
 protected:
  int FArgc = 1;
  char FArg0[16] = "plugin_tests";
  char* FArgv[2] = {FArg0, nullptr};
  QApplication FApp{FArgc, FArgv};
};

TEST_F(EntryPointsWithApplication, ALoadRefusedLeavesTheSessionAndNothingLoaded) {
  const std::string tooLong(32768, 'x');
  EXPECT_EQ(VelLoadDll(0, "NET", "VELORA", "", "ADMIN", "x", "1", tooLong.c_str(), "1;2"), 0U);
  EXPECT_STREQ(VelLastError(),
               "Error SepararParametros: la cadena de parámetros tiene 32768 caracteres; el "
               "máximo es 32767");
  EXPECT_NE(Session().gStParHpv, tooLong);

  // A lone surrogate in a UTF-16 text.
  const char16_t badUser[] = {u'A', 0xD800, u'B', 0};
  EXPECT_EQ(VelLoadDllW(0, u"NET", u"VELORA", u"", badUser, u"x", u"1", u"", u"1;2"), 0U);
  EXPECT_STREQ(VelLastError(),
               "Error al convertir pStParUsu: el texto UTF-16 tiene un sustituto sin pareja en la "
               "posición 2");
  EXPECT_NE(Session().gStParUsu, "AB");

  // Nothing is loaded: unloading does nothing, and so does a second unload.
  VelUnLoadDll();
  EXPECT_STREQ(VelLastError(), "");
  VelUnLoadDll();
  EXPECT_STREQ(VelLastError(), "");
}

TEST_F(EntryPointsWithApplication, ResizesWithoutAFormOrANumberReportAndChangeNothing) {
  CambiarAltura(300);
  EXPECT_STREQ(VelLastError(), "Error CambiarAltura: no hay un formulario cargado");
  CambiarTamano(300, 200);
  EXPECT_STREQ(VelLastError(), "Error CambiarTamano: no hay un formulario cargado");
  CambiarTamanoW(u"12a", u"3");
  EXPECT_NE(std::string(VelLastError()).find("12a"), std::string::npos) << VelLastError();
  CambiarTamanoW(nullptr, u"3");
  EXPECT_NE(std::string(VelLastError()), "");
}

}  // namespace
}  // namespace velora
