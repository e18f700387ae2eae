// The failed rows of a run read back from its error-log entries, and their selection.
#include <gtest/gtest.h>
#include <velora/platform/exceptions.h>
#include <velora/run/failed_rows.h>

namespace velora {
namespace {

TEST(FailedRows, TheCodesOfTheEntriesThatNameAnEmployeeEachOnce) {
  const std::vector<std::string> entries = {
      "<b>1007:</b>  BOX_MAIL: no es una dirección de correo",
      "<b>procesar:</b>  Error en procesar: VELORA_BS_RETRIES espera un entero",
      "<b>1042:</b>  NOM_EMPL: falta",
      "un mensaje sin código",
      "<b>1007:</b>  TEL_MOVI: más de 20 caracteres",
      "<b></b>  vacío",
      "<b>10 07:</b>  no es un código",
  };
  EXPECT_EQ(FailedEmployeeCodes(entries), (std::vector<std::string>{"1007", "1042"}));
  EXPECT_TRUE(FailedEmployeeCodes({}).empty());
  EXPECT_EQ(EntryText(entries[0]), "1007:  BOX_MAIL: no es una dirección de correo");
}

TEST(FailedRows, TheConditionSelectsExactlyTheCodes) {
  const TQbeCondicion condition = FailedRowsCondition({"1007", "1042"});
  EXPECT_EQ(condition.Campo, "COD_EMPL");
  EXPECT_EQ(condition.Operador, "IN");
  ASSERT_TRUE(condition.Valor.IsArray());
  ASSERT_EQ(condition.Valor.ArrayLength(), 2u);
  EXPECT_EQ(condition.Valor[1].AsString(), "1042");
  EXPECT_THROW(FailedRowsCondition({}), Exception) << "an empty IN would select nobody";
}

}  // namespace
}  // namespace velora
