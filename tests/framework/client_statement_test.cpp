#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/framework/client_statement.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/framework/tvsdbqbe.h>
#include <velora/platform/exceptions.h>

#include <string>
#include <vector>

namespace velora {
namespace {

using ::testing::HasSubstr;

std::string Lines(std::span<const char* const> pLines) {
  std::string text;
  for (const char* line : pLines) text += std::string(line) + "\r\n";
  return text;
}

const std::string kEmployees = Lines(kEmployeeStatementLines);
const std::string kContracts = Lines(kContractStatementLines);

// A dataset of one known statement with a persistent field per column, as the modules have.
void DefineDataset(SClientDataSet& pCds, const TKnownStatement& pKnown) {
  pCds.SetCommandText(pKnown.Text);
  for (const TStatementColumn& column : pKnown.Columns) {
    const std::string name(column.Name);
    const std::size_t dot = name.find('.');
    const std::string field = dot == std::string::npos ? name : name.substr(dot + 1);
    if (pCds.FindField(field) != nullptr) continue;  // B.COD_EMPR beside A.COD_EMPR
    pCds.AddPersistentField(
        {field, column.Type, column.Type == TFieldType::String ? 40 : 0, "", false, name});
  }
}

// What the query-by-example core writes, the reader reads back: same columns, operators and
// values, for every operator and every column type of the known statements.
TEST(ClientStatement, ReadsBackWhatTheQueryByExampleCoreWrites) {
  const struct {
    std::size_t Statement;
    std::vector<TQbeCondicion> Conditions;
  } cases[] = {
      {0, {}},
      {0, {{"NOM_EMPL", "LIKE", "AN%"}}},
      {0, {{"NOM_EMPL", "not  like", "O'Hara%"}, {"PAI_RESI", ">=", "57"}}},
      {0, {{"COD_EMPL", "=", "12.5"}, {"DTO_RESI", "<", "-3"}, {"MPI_RESI", "<=", "7"}}},
      {0, {{"TIP_DOCU", "<>", "C"}, {"BOX_MAIL", "IS NULL"}, {"DIR_RESI", "is not null"}}},
      {0, {{"COD_EMPL", ">", 1e20}, {"COD_EMPR", "=", "2"}}},
      {1, {{"FEC_INGR", ">=", Variant(TDateTime(43861.0))}, {"SUE_BASI", "<", "2500000"}}},
      {1,
       {{"NRO_CONT", "=", "C-1"}, {"COD_AREA", "<>", "-2147483648"}, {"NOM_EMPL", "LIKE", "%a"}}},
      {2,
       {{"nom_pais", "LIKE", "Col%"}, {"act_hora", "<", Variant(TDateTime(45356.588541666664))}}},
      {3, {{"cod_dpto", "=", "5"}}},
      {4, {{"cod_mpio", ">", "0"}, {"nom_mpio", "IS NOT NULL"}}},
      {5, {{"cod_loca", "<=", "2147483647"}}},
  };
  for (const auto& c : cases) {
    const TKnownStatement& known = KnownStatements()[c.Statement];
    SClientDataSet cds;
    DefineDataset(cds, known);
    TVSDBQbe qbe;
    qbe.SetDataset(&cds);
    qbe.Inicializar(true);
    qbe.Consultar(c.Conditions);
    const TClientStatement read = ReadClientStatement(cds.CommandText());
    ASSERT_EQ(read.Known, &known) << cds.CommandText();
    ASSERT_EQ(read.Filters.size(), c.Conditions.size()) << cds.CommandText();
    for (std::size_t i = 0; i < c.Conditions.size(); ++i) {
      const TQbeFilter& filter = read.Filters[i];
      EXPECT_EQ(std::string(filter.Column->Name), cds.FieldOrigin(c.Conditions[i].Campo));
      EXPECT_EQ(filter.Operator, FindQbeOperator(c.Conditions[i].Operador));
      if (!filter.Operator->NeedsValue) continue;
      // The value read writes the same literal again.
      EXPECT_EQ(SqlLiteral(filter.Value, filter.Column->Type),
                SqlLiteral(c.Conditions[i].Valor, filter.Column->Type))
          << cds.CommandText();
    }
  }
}

TEST(ClientStatement, ReadsTheStatementsAsTheClientsSendThem) {
  // A company line before the core's conditions, as velora-run writes it; blanks, line breaks,
  // letter case and the grouping of conditions in parentheses do not matter.
  const TClientStatement employees = ReadClientStatement(
      kEmployees + "WHERE COD_EMPR = 1\r\n AND (NOM_EMPL LIKE 'A%' AND (PAI_RESI = 57))\r\n");
  EXPECT_EQ(employees.Known->Name, std::string("empleados"));
  ASSERT_EQ(employees.Filters.size(), 3u);
  EXPECT_EQ(employees.Filters[0].Value.AsInteger(), 1);
  EXPECT_EQ(employees.Filters[2].Value.AsInteger(), 57);
  const TClientStatement contracts =
      ReadClientStatement(kContracts + "and a.cod_empr = 2 AND sue_basi > 1.5e3");
  EXPECT_EQ(contracts.Known->Name, std::string("contratos"));
  EXPECT_EQ(std::string(contracts.Filters[1].Column->Name), "A.SUE_BASI");
  EXPECT_DOUBLE_EQ(contracts.Filters[1].Value.AsDouble(), 1500.0);
  for (const char* lookup :
       {kCountryStatement, kDepartmentStatement, kMunicipalityStatement, kLocalityStatement}) {
    EXPECT_TRUE(ReadClientStatement(lookup).Filters.empty()) << lookup;
  }
  EXPECT_EQ(ReadClientStatement("SELECT * FROM GN_PAISE").Known->Name, std::string("países"));
  // The error report's company record, with velora-run's company line.
  const TClientStatement company =
      ReadClientStatement(std::string(kCompanyStatement) + "WHERE COD_EMPR = 2");
  EXPECT_EQ(company.Known->Name, std::string("empresa"));
  ASSERT_EQ(company.Filters.size(), 1u);
  EXPECT_EQ(company.Filters[0].Value.AsInteger(), 2);
  // A program's "no rows until the user asks".
  const TClientStatement none = ReadClientStatement(kEmployees + "WHERE 1 = 0 AND PAI_RESI = 5");
  EXPECT_TRUE(none.NoRows);
  EXPECT_EQ(none.Filters.size(), 1u);
  EXPECT_FALSE(employees.NoRows);
}

// Everything that is not a known statement with the core's conditions is refused, and the
// message says where the reading stopped.
TEST(ClientStatement, RefusesEverythingElseNamingWhatItCouldNotRead) {
  const struct {
    std::string Text;
    const char* Message;
  } cases[] = {
      {"", "la sentencia está vacía"},
      {"SELECT 777000777 AS COD_EMPL, 'X' AS NOM_EMPL", "\"777000777 AS COD_EMPL"},
      {"SELECT * FROM BI_EMPLE", "\"BI_EMPLE\" (carácter 15): no sigue la consulta países"},
      {"SELECT COD_EMPL,NOM_EMPL FROM BI_EMPLE", "no sigue la consulta empleados"},
      {"DELETE FROM BI_EMPLE", "no es ninguna de las consultas"},
      {kEmployees + "WHERE COD_EMPR = 1 UNION SELECT * FROM VS_USUAR", "\"UNION SELECT"},
      {kEmployees + ", VS_USUAR", "\", VS_USUAR\" (carácter 129): se esperaba WHERE"},
      {kEmployees + "WHERE COD_EMPL IN (SELECT COD_EMPL FROM NM_CONTR)", "operador"},
      {kEmployees + "WHERE COD_EMPL = (SELECT MAX(COD_EMPL) FROM BI_EMPLE)", "Float"},
      {kEmployees + "WHERE NOM_EMPL = UPPER('a')", "String"},
      {kEmployees + "WHERE NOM_EMPL = 'a' OR 1 = 1", "se esperaba AND"},
      {kEmployees + "WHERE 1 = 1", "se esperaba una columna"},
      {kEmployees + "WHERE 1 = 0 OR 1 = 1", "se esperaba AND"},
      {kEmployees + "WHERE NOM_EMPL = 'a' -- x", "no se admiten comentarios"},
      {kEmployees + "WHERE /* x */ NOM_EMPL = 'a'", "no se admiten comentarios"},
      {kEmployees + "WHERE NOM_EMPL = 'a'; DELETE FROM BI_EMPLE", "el carácter ; no se admite"},
      {kEmployees + "AND NOM_EMPL = 'a'", "se esperaba WHERE"},
      {kEmployees + "WHERE HAS_CLAV = 'a'", "la columna HAS_CLAV no es de la consulta"},
      {kEmployees + "WHERE SUE_BASI > 0", "no es de la consulta empleados"},
      {kEmployees + "WHERE NOM_EMPL = 5", "String"},
      {kEmployees + "WHERE PAI_RESI = '57'", "SmallInt"},
      {kEmployees + "WHERE PAI_RESI = 40000", "SmallInt"},
      {kEmployees + "WHERE PAI_RESI = 1.5", "SmallInt"},
      {kEmployees + "WHERE PAI_RESI LIKE 5", "solo para textos"},
      {kEmployees + "WHERE NOM_EMPL = :PST_NOM", "String"},
      {kEmployees + "WHERE NOM_EMPL = 'a", "el texto no termina"},
      {kEmployees + "WHERE NOM_EMPL = \"a\"", "el carácter \" no se admite"},
      {kEmployees + "WHERE NOM_EMPL || 'x' = 'a'", "el carácter | no se admite"},
      {kContracts + "AND COD_EMPR = 1", "la columna COD_EMPR es ambigua"},
      {kContracts + "AND A.FEC_INGR > 'ayer'", "DateTime"},
      {kContracts + "AND C.COD_EMPL = 1", "la columna C.COD_EMPL no es de la consulta"},
      {kEmployees + "WHERE ((((((((((NOM_EMPL = 'a'))))))))))", "demasiados paréntesis"},
      {kEmployees + "WHERE (NOM_EMPL = 'a'", "el cierre del paréntesis"},
      {kEmployees + "WHERE NOM_EMPL = 'a\xff'", "el texto no es válido"},
      {std::string(kCountryStatement) + "where cod_pais = 1 union select 1", "\"union select 1\""},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { ReadClientStatement(c.Text); },
                ::testing::ThrowsMessage<Exception>(
                    AllOf(HasSubstr("Error en la consulta: "), HasSubstr(c.Message))))
        << c.Text;
  }
}

}  // namespace
}  // namespace velora
