/*
 * Checks the reader that turns a client's SQL text back into a known statement plus a list of
 * filters. One test sends conditions through the query-by-example core and compares what the
 * reader makes of the resulting command text with what went in. Another feeds handwritten variants
 * that must be accepted, and the last feeds texts that must be refused with a message naming the
 * place or the reason. The two statement texts built once at the top serve as prefixes to which
 * the tests append conditions.
 */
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
  // Each line, the last one included, ends in CR LF, so a test can append WHERE or AND directly
  // without gluing it to the previous word.
  for (const char* line : pLines) text += std::string(line) + "\r\n";
  return text;
}

// "1, 2, ..., N".
std::string ManyValues(int pInCount) {
  std::string text;
  // The separator goes before each number but the first, so no trailing comma is left; a trailing
  // comma is itself one of the refused cases.
  for (int i = 1; i <= pInCount; ++i) text += (i > 1 ? ", " : "") + std::to_string(i);
  return text;
}

// Takes a WHERE before its first condition, whereas the contract text below is continued with AND;
// swapping the two words is refused.
const std::string kEmployees = Lines(kEmployeeStatementLines);
const std::string kContracts = Lines(kContractStatementLines);

// A dataset of one known statement with a persistent field per column, as the modules have.
void DefineDataset(SClientDataSet& pCds, const TKnownStatement& pKnown) {
  pCds.SetCommandText(pKnown.Text);
  for (const TStatementColumn& column : pKnown.Columns) {
    const std::string name(column.Name);
    const std::size_t dot = name.find('.');
    // The field name loses its table prefix: for "A.SUE_BASI" the dot is at 1 and substr(2) gives
    // "SUE_BASI". The full name is still handed over as the last value of the field definition.
    const std::string field = dot == std::string::npos ? name : name.substr(dot + 1);
    // The first column with a given field name wins, so the field keeps the origin of that column.
    if (pCds.FindField(field) != nullptr) continue;  // B.COD_EMPR beside A.COD_EMPR
    pCds.AddPersistentField(
        {field, column.Type, column.Type == TFieldType::String ? 40 : 0, "", false, name});
  }
}

// What the query-by-example core writes, the reader reads back: same columns, operators and
// values, for every operator and every column type of the known statements.
TEST(ClientStatement, ReadsBackWhatTheQueryByExampleCoreWrites) {
  const struct {
    // Index into KnownStatements(), so the cases depend on the order of that table: 0 is the
    // employee statement and 1 the contract statement.
    std::size_t Statement;
    // The values are picked for their edges: a quote inside a text, which the literal has to
    // escape; negative, fractional and very large numbers; both ends of the 32-bit range; and
    // 3000000000, which lies beyond it, for a Float column. Operators come in mixed case, and "not
    // like" has two blanks, to show that their spelling is normalised. An empty condition list
    // must yield no filters.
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
      {0,
       {{"COD_EMPL", "IN", Variant::ArrayOf({Variant("1"), Variant("2"), Variant("3000000000")})},
        {"NOM_EMPL", "in", Variant::ArrayOf({Variant("O'Hara")})},
        {"PAI_RESI", "IN", Variant::ArrayOf({Variant("57"), Variant("-1")})}}},
      {1,
       {{"FEC_INGR", "IN", Variant::ArrayOf({Variant("2020-01-01"), Variant(TDateTime(43861.5))})},
        {"COD_AREA", "IN", Variant::ArrayOf({Variant("-2147483648"), Variant("3")})},
        {"SUE_BASI", "IN", Variant::ArrayOf({Variant(1e-5), Variant(2500000.25)})}}},
      {5, {{"cod_loca", "IN", Variant::ArrayOf({Variant("1"), Variant("2147483647")})}}},
      {6, {{"COD_EMPR", "=", "1"}, {"NOM_EMPR", "IS NOT NULL"}}},
  };
  for (const auto& c : cases) {
    // Kept as a reference, because the check on read.Known below compares addresses; a copy would
    // never match.
    const TKnownStatement& known = KnownStatements()[c.Statement];
    // A fresh dataset for each case keeps the conditions of one case out of the next. It is
    // declared before the query object, which holds a pointer to it and is therefore destroyed
    // first.
    SClientDataSet cds;
    DefineDataset(cds, known);
    TVSDBQbe qbe;
    qbe.SetDataset(&cds);
    qbe.Inicializar(true);
    // Writes the conditions into the dataset's command text, which is the text read back on the
    // next line.
    qbe.Consultar(c.Conditions);
    const TClientStatement read = ReadClientStatement(cds.CommandText());
    ASSERT_EQ(read.Known, &known) << cds.CommandText();
    // Stops the test on a mismatch, since the loop below indexes Filters with the positions of the
    // conditions.
    ASSERT_EQ(read.Filters.size(), c.Conditions.size()) << cds.CommandText();
    for (std::size_t i = 0; i < c.Conditions.size(); ++i) {
      const TQbeFilter& filter = read.Filters[i];
      // A condition names the bare field, while the filter names the column as the statement has
      // it; FieldOrigin bridges the two, for example from SUE_BASI to A.SUE_BASI.
      EXPECT_EQ(std::string(filter.Column->Name), cds.FieldOrigin(c.Conditions[i].Campo));
      EXPECT_EQ(filter.Operator, FindQbeOperator(c.Conditions[i].Operador));
      // IS NULL and IS NOT NULL carry no value, so there is nothing further to compare.
      if (!filter.Operator->NeedsValue) continue;
      // The value read writes the same literal again; for IN each of the list.
      const Variant& given = c.Conditions[i].Valor;
      // A list must come back as a list, even with a single value, and a scalar as a scalar; the
      // indexing below relies on it.
      ASSERT_EQ(filter.Value.IsArray(), given.IsArray()) << cds.CommandText();
      const std::size_t count = given.IsArray() ? given.ArrayLength() : 1;
      ASSERT_EQ(filter.Value.IsArray() ? filter.Value.ArrayLength() : 1, count);
      for (std::size_t j = 0; j < count; ++j) {
        // Literals are compared instead of variants because the types may differ: a condition can
        // hold the text "12.5" where the column is numeric. Rendering both sides for the column's
        // type removes that difference.
        EXPECT_EQ(SqlLiteral(given.IsArray() ? filter.Value[j] : filter.Value, filter.Column->Type),
                  SqlLiteral(given.IsArray() ? given[j] : given, filter.Column->Type))
            << cds.CommandText();
      }
    }
  }
}

TEST(ClientStatement, ReadsTheStatementsAsTheClientsSendThem) {
  // A company line before the core's conditions, as velora-run writes it; blanks, line breaks,
  // letter case and the grouping of conditions in parentheses do not matter.
  const TClientStatement employees = ReadClientStatement(
      kEmployees + "WHERE COD_EMPR = 1\r\n AND (NOM_EMPL LIKE 'A%' AND (PAI_RESI = 57))\r\n");
  EXPECT_EQ(employees.Known->Name, std::string("empleados"));
  // The nested parentheses leave no trace: the three conditions come out as one flat list in the
  // order written, with the company at 0 and PAI_RESI at 2.
  ASSERT_EQ(employees.Filters.size(), 3u);
  EXPECT_EQ(employees.Filters[0].Value.AsInteger(), 1);
  EXPECT_EQ(employees.Filters[2].Value.AsInteger(), 57);
  const TClientStatement contracts =
      ReadClientStatement(kContracts + "and a.cod_empr = 2 AND sue_basi > 1.5e3");
  EXPECT_EQ(contracts.Known->Name, std::string("contratos"));
  // The text says sue_basi without a prefix or capitals, and the reader resolves it to the
  // column's full name. A bare name that fits two columns, such as COD_EMPR here, is refused
  // instead.
  EXPECT_EQ(std::string(contracts.Filters[1].Column->Name), "A.SUE_BASI");
  EXPECT_DOUBLE_EQ(contracts.Filters[1].Value.AsDouble(), 1500.0);
  for (const char* lookup :
       {kCountryStatement, kDepartmentStatement, kMunicipalityStatement, kLocalityStatement}) {
    // Without conditions the statement alone is accepted and gives an empty filter list.
    EXPECT_TRUE(ReadClientStatement(lookup).Filters.empty()) << lookup;
  }
  EXPECT_EQ(ReadClientStatement("SELECT * FROM GN_PAISE").Known->Name, std::string("países"));
  // IN with its list as the core writes it, or without blanks; up to 10000 values in all.
  const TClientStatement listed =
      ReadClientStatement(kContracts + "and a.cod_empl in(7,1e3) AND A.NRO_CONT IN ('C-1')");
  ASSERT_EQ(listed.Filters.size(), 2u);
  EXPECT_EQ(std::string(listed.Filters[0].Operator->Text), "IN");
  // The text writes in(7,1e3) without blanks; the exponent form is read as a number, so the second
  // value is 1000.
  ASSERT_EQ(listed.Filters[0].Value.ArrayLength(), 2u);
  EXPECT_DOUBLE_EQ(listed.Filters[0].Value[1].AsDouble(), 1000.0);
  EXPECT_EQ(listed.Filters[1].Value[0].AsString(), "C-1");
  // Exactly at the limit; 10001 values are among the refused cases below.
  EXPECT_EQ(ReadClientStatement(kEmployees + "WHERE COD_EMPL IN (" + ManyValues(10000) + ")")
                .Filters[0]
                .Value.ArrayLength(),
            10000u);
  // The error report's company record, with velora-run's company line.
  const TClientStatement company =
      ReadClientStatement(std::string(kCompanyStatement) + "WHERE COD_EMPR = 2");
  EXPECT_EQ(company.Known->Name, std::string("empresas"));
  ASSERT_EQ(company.Filters.size(), 1u);
  EXPECT_EQ(company.Filters[0].Value.AsInteger(), 2);
  // A program's "no rows until the user asks".
  const TClientStatement none = ReadClientStatement(kEmployees + "WHERE 1 = 0 AND PAI_RESI = 5");
  EXPECT_TRUE(none.NoRows);
  // The 1 = 0 sets NoRows and does not count as a filter, which leaves only the one on PAI_RESI.
  // It is a special form: 1 = 1 is refused.
  EXPECT_EQ(none.Filters.size(), 1u);
  EXPECT_FALSE(employees.NoRows);
}

// Everything that is not a known statement with the core's conditions is refused, and the
// message says where the reading stopped.
TEST(ClientStatement, RefusesEverythingElseNamingWhatItCouldNotRead) {
  const struct {
    // Most texts are a valid statement with one thing wrong. PAI_RESI is a SmallInt, so 40000 is
    // over its top of 32767, and 1.5 and the quoted '57' do not fit either. The value limit counts
    // across lists: 6000 + 4001 = 10001 is too many although each list alone would pass. Ten
    // nested parentheses are too deep, while the two levels of the accepted case are fine. The
    // byte 0xFF cannot occur in UTF-8 text.
    std::string Text;
    // Only a fragment of the message, often just the type name of the column whose value could not
    // be read. Character positions count from 1: "SELECT * FROM " has 14 characters, so BI_EMPLE
    // is reported at 15.
    const char* Message;
  } cases[] = {
      {"", "la sentencia está vacía"},
      {"SELECT 777000777 AS COD_EMPL, 'X' AS NOM_EMPL", "\"777000777 AS COD_EMPL"},
      {"SELECT * FROM BI_EMPLE", "\"BI_EMPLE\" (carácter 15): no sigue la consulta países"},
      {"SELECT COD_EMPL,NOM_EMPL FROM BI_EMPLE", "no sigue la consulta empleados"},
      {"DELETE FROM BI_EMPLE", "no es ninguna de las consultas"},
      {kEmployees + "WHERE COD_EMPR = 1 UNION SELECT * FROM VS_USUAR", "\"UNION SELECT"},
      {kEmployees + ", VS_USUAR", "\", VS_USUAR\" (carácter 129): se esperaba WHERE"},
      {kEmployees + "WHERE COD_EMPL IN (SELECT COD_EMPL FROM NM_CONTR)", "Float"},
      {kEmployees + "WHERE COD_EMPL IN (1, (SELECT 2))", "Float"},
      {kEmployees + "WHERE COD_EMPL IN ()", "Float"},
      {kEmployees + "WHERE COD_EMPL IN (1,)", "Float"},
      {kEmployees + "WHERE COD_EMPL IN (:PIN_COD)", "Float"},
      {kEmployees + "WHERE COD_EMPL IN 1, 2", "la lista de valores de IN entre paréntesis"},
      {kEmployees + "WHERE COD_EMPL IN (1 2)", "se esperaba una coma o el cierre"},
      {kEmployees + "WHERE COD_EMPL IN (1, 2", "se esperaba una coma o el cierre"},
      {kEmployees + "WHERE COD_EMPL NOT IN (1)", "se esperaba LIKE"},
      {kEmployees + "WHERE COD_EMPL IN (1) OR 1 = 1", "se esperaba AND"},
      {kEmployees + "WHERE NOM_EMPL IN ('a', 5)", "String"},
      {kEmployees + "WHERE PAI_RESI IN (57, '58')", "SmallInt"},
      {kEmployees + "WHERE PAI_RESI IN (57, 40000)", "SmallInt"},
      {kContracts + "AND A.FEC_INGR IN ('ayer')", "DateTime"},
      {kEmployees + "WHERE COD_EMPL IN (" + ManyValues(10001) + ")", "más de 10000 valores"},
      {kEmployees + "WHERE COD_EMPL IN (" + ManyValues(6000) + ") AND PAI_RESI IN (" +
           ManyValues(4001) + ")",
       "más de 10000 valores"},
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
      {std::string(kCompanyStatement) + "WHERE BMP_REPO IS NULL", "no es de la consulta empresas"},
  };
  for (const auto& c : cases) {
    // The call is wrapped in a lambda so that the matcher runs it and catches the exception. Both
    // fragments must occur: the prefix shared by the refusals and the case's own text. AllOf needs
    // no using declaration, as it is found through the namespace of its arguments.
    EXPECT_THAT([&] { ReadClientStatement(c.Text); },
                ::testing::ThrowsMessage<Exception>(
                    AllOf(HasSubstr("Error en la consulta: "), HasSubstr(c.Message))))
        << c.Text;
  }
}

}  // namespace
}  // namespace velora
