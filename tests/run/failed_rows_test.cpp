// The failed rows of a run read back from its error-log entries, and their selection.
#include <gtest/gtest.h>
#include <velora/platform/exceptions.h>
#include <velora/framework/client_statement.h>
#include <velora/run/failed_rows.h>
#include <velora/run/tdtm_nmpidun.h>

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

// The statement of a re-run, written as velora-run writes it (the company line, then the
// condition through the query-by-example button) on either list, is one the server reads: the
// company and exactly the failed codes.
TEST(FailedRows, TheRerunStatementOfEitherListIsOneTheServerReads) {
  for (const int type : {0, 1}) {
    TDtmNmPidun dtm;
    SClientDataSet& dataset = type == 0 ? dtm.CdsNmPidun() : dtm.CdsContr();
    dataset.SQL().Add(type == 0 ? "WHERE COD_EMPR = 2" : "AND A.COD_EMPR = 2");
    TVSDBQbe qbe;
    qbe.SetDataset(&dataset);
    qbe.Inicializar(false);
    qbe.Consultar({FailedRowsCondition({"1007", "3000000042"})});
    const TClientStatement read = ReadClientStatement(dataset.CommandText());
    EXPECT_EQ(read.Known, &KnownStatements()[type]);
    ASSERT_EQ(read.Filters.size(), 2u) << dataset.CommandText();
    EXPECT_EQ(read.Filters[0].Value.AsInteger(), 2);
    const TQbeFilter& codes = read.Filters[1];
    EXPECT_EQ(std::string(codes.Column->Name), type == 0 ? "COD_EMPL" : "A.COD_EMPL");
    EXPECT_EQ(std::string(codes.Operator->Text), "IN");
    ASSERT_EQ(codes.Value.ArrayLength(), 2u) << dataset.CommandText();
    EXPECT_DOUBLE_EQ(codes.Value[0].AsDouble(), 1007.0);
    EXPECT_DOUBLE_EQ(codes.Value[1].AsDouble(), 3000000042.0);
  }
}

}  // namespace
}  // namespace velora
