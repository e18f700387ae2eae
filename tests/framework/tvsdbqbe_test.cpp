/*
 * Checks how filter conditions chosen by a user become SQL text. SqlLiteral writes one value as a
 * literal of a field type, CondicionSql joins column, operator and literal, and Consultar puts a
 * list of such conditions into the command text of the dataset given to SetDataset. Vquery does
 * the same with a ready-made piece of SQL. Both start again from the base statement, so conditions
 * never pile up. The tests go from single literals to whole statements, then pass a list of texts
 * full of SQL syntax through text, number and date columns, and finally run the statements on
 * database backends.
 */
#include <velora/framework/tvsdbqbe.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <velora/data/iso_datetime.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/platform/format_settings.h>
#include <velora/platform/text.h>
#include "tests/data/test_databases.h"
#include "tests/framework/test_server.h"
#include "tests/support/moment.h"

namespace velora {
namespace {

// These lines are only compared as text or recorded by the test server; PayloadsRunAsPlainData
// builds its own statement because that one reaches a database.
const char* const kEmployeeLines[] = {"SELECT COD_EMPL,NOM_EMPL,APE_EMPL,", "FROM BI_EMPLE"};

// An employee dataset with persistent fields of every kind the conditions use.
void DefineDataset(SClientDataSet& pCds) {
  for (const char* line : kEmployeeLines) pCds.SQL().Add(line);
  // The last value is the column's origin. Conditions on COD_EMPL are written with it, as
  // E.COD_EMPL, while the fields without an origin appear under their own name.
  pCds.AddPersistentField({"COD_EMPL", TFieldType::Float, 0, "Identificación", true, "E.COD_EMPL"});
  pCds.AddPersistentField({"NOM_EMPL", TFieldType::String, 40, "Nombre"});
  pCds.AddPersistentField({"PAI_RESI", TFieldType::SmallInt, 0, "País"});
  pCds.AddPersistentField({"FEC_INGR", TFieldType::DateTime, 0, "Fecha de Ingreso"});
  // Conditions on this column are refused unless Inicializar was called with true.
  pCds.AddPersistentField({"ACT_USUA", TFieldType::String, 8});
}

// With a comma as decimal separator, "12,5" is read as twelve and a half, yet the literal must
// come out as 12.5. Tests using these settings therefore show that reading follows the locale and
// writing does not.
TFormatSettings Spanish() {
  TFormatSettings settings = TFormatSettings::Invariant();
  settings.DecimalSeparator = ",";
  settings.ThousandSeparator = ".";
  return settings;
}

// Every line of the SQL list ends in a line break, the last one included, so appended conditions
// start on a line of their own.
const std::string kBase = "SELECT COD_EMPL,NOM_EMPL,APE_EMPL,\r\nFROM BI_EMPLE\r\n";

TEST(SqlLiteral, WritesEachValueFromItsTypedForm) {
  // Each literal is built from the converted value and not from the text given: " -12 " loses its
  // blanks and currency gets four decimals. In quoted text each quote is doubled, so a value of
  // two quotes gives four, plus the enclosing pair, six in all. The LargeInt case is 2^53 + 1,
  // which a double cannot hold, so it would come out changed if it passed through floating point.
  const struct {
    Variant Value;
    TFieldType Type;
    const char* Literal;
  } cases[] = {
      {"Ana", TFieldType::String, "'Ana'"},
      {"O'Hara", TFieldType::String, "'O''Hara'"},
      {"''", TFieldType::FixedChar, "''''''"},
      {"", TFieldType::String, "''"},
      {"Bogotá", TFieldType::WideString, "'Bogotá'"},
      {int32_t(57), TFieldType::String, "'57'"},
      {"57", TFieldType::SmallInt, "57"},
      {" -12 ", TFieldType::Integer, "-12"},
      {int64_t(9007199254740993), TFieldType::LargeInt, "9007199254740993"},
      {"255", TFieldType::Byte, "255"},
      {"12,5", TFieldType::Float, "12.5"},
      {1e20, TFieldType::Float, "1e+20"},
      {int32_t(3), TFieldType::Float, "3"},
      {"-0,1", TFieldType::BCD, "-0.1"},
      {"12,34", TFieldType::Currency, "12.3400"},
      {"-0,5", TFieldType::Currency, "-0.5000"},
      {true, TFieldType::Boolean, "1"},
      {"False", TFieldType::Boolean, "0"},
      {"05/03/2024", TFieldType::Date, "'2024-03-05'"},
      {testing::At(2024, 3, 5, 14, 7, 30, 250), TFieldType::DateTime, "'2024-03-05 14:07:30.250'"},
      {"05/03/2024 14:07", TFieldType::DateTime, "'2024-03-05 14:07:00.000'"},
      {testing::At(2024, 3, 5, 14, 7, 30), TFieldType::Time, "'14:07:30.000'"},
  };
  // The settings hold while this object lives, so it has to stay in scope until the loop has
  // finished.
  const TScopedFormatSettings spanish(Spanish());
  for (const auto& item : cases)
    EXPECT_EQ(SqlLiteral(item.Value, item.Type), item.Literal) << item.Value.AsString();
}

TEST(SqlLiteral, RefusesValuesThatAreNoLiteralOfTheType) {
  const TScopedFormatSettings spanish(Spanish());
  // Some values are refused for their form, others for their range: 70000 is above the SmallInt
  // limit of 32767, -1 is below the unsigned Word, and 1e400 is beyond a double. Null and
  // unassigned values have no literal either; both are shown as '' in the message.
  const struct {
    Variant Value;
    TFieldType Type;
    const char* Message;
  } cases[] = {
      {"1 OR 1=1", TFieldType::Integer,
       "Error en la consulta: el valor '1 OR 1=1' no es válido para un campo Integer"},
      {"70000", TFieldType::SmallInt,
       "Error en la consulta: el valor '70000' no es válido para un campo SmallInt"},
      {"12,5", TFieldType::Integer,
       "Error en la consulta: el valor '12,5' no es válido para un campo Integer"},
      {"-1", TFieldType::Word,
       "Error en la consulta: el valor '-1' no es válido para un campo Word"},
      {"1e400", TFieldType::Float,
       "Error en la consulta: el valor '1e400' no es válido para un campo Float"},
      {"2024-13-45", TFieldType::Date,
       "Error en la consulta: el valor '2024-13-45' no es válido para un campo Date"},
      {Variant::Null(), TFieldType::String,
       "Error en la consulta: el valor '' no es válido para un campo String"},
      {Variant(), TFieldType::Integer,
       "Error en la consulta: el valor '' no es válido para un campo Integer"},
      {"x", TFieldType::Blob, "Error en la consulta: el valor 'x' no es válido para un campo Blob"},
      {"quizás", TFieldType::Boolean,
       "Error en la consulta: el valor 'quizás' no es válido para un campo Boolean"},
  };
  for (const auto& item : cases) {
    try {
      SqlLiteral(item.Value, item.Type);
      ADD_FAILURE() << item.Value.AsString();
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), item.Message);
    }
  }
  // A NUL, and bytes that are no UTF-8 (an overlong quote), never reach a statement.
  EXPECT_THROW(SqlLiteral(std::string("a\0b", 3), TFieldType::String), EConvertError);
  EXPECT_THROW(SqlLiteral(std::string("\xC0\x27 OR 1=1"), TFieldType::String), EConvertError);
}

TEST(TVSDBQbe, VqueryAppendsToTheBaseAndStartsTheWhereClause) {
  SClientDataSet cds;
  DefineDataset(cds);
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  qbe.Inicializar(false);
  qbe.Vquery(" AND 1 = 0");
  // The base has no WHERE, so the leading AND of the condition is replaced by WHERE.
  EXPECT_EQ(cds.CommandText(), kBase + " WHERE 1 = 0\r\n");
  // A statement with its own WHERE keeps it; the condition is added as it comes.
  cds.SQL().Clear();
  cds.SQL().Add("SELECT A.COD_EMPL FROM NM_CONTR A,BI_EMPLE B");
  cds.SQL().Add("WHERE A.COD_EMPR = B.COD_EMPR");
  qbe.Inicializar(false);
  qbe.Vquery(" AND 1 = 0");
  EXPECT_EQ(cds.CommandText(),
            "SELECT A.COD_EMPL FROM NM_CONTR A,BI_EMPLE B\r\nWHERE A.COD_EMPR = B.COD_EMPR\r\n"
            " AND 1 = 0\r\n");
  // Opening was never switched on with SetAbrirDataset, so only the statement changed.
  EXPECT_FALSE(cds.Active());
}

TEST(TVSDBQbe, ConditionsGoBeforeGroupingAndOrdering) {
  SClientDataSet cds;
  DefineDataset(cds);
  cds.SetCommandText("SELECT PAI_RESI, COUNT(*) FROM BI_EMPLE GROUP BY PAI_RESI ORDER BY 1");
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  // The condition belongs before GROUP BY, since SQL filters rows before grouping them. It is
  // inserted as a line of its own; the blank that stood before GROUP stays at the end of the FROM
  // line. The value "0" is text but the column is a SmallInt, so it is written without quotes.
  qbe.Consultar({{"PAI_RESI", "<>", "0"}});
  EXPECT_EQ(cds.CommandText(),
            "SELECT PAI_RESI, COUNT(*) FROM BI_EMPLE \r\n WHERE PAI_RESI <> 0\r\n"
            "GROUP BY PAI_RESI ORDER BY 1");
  cds.SetCommandText("SELECT NOM_EMPL FROM BI_EMPLE WHERE PAI_RESI = 57\r\nORDER BY NOM_EMPL\r\n");
  qbe.Vquery(" AND 1 = 0");
  EXPECT_EQ(
      cds.CommandText(),
      "SELECT NOM_EMPL FROM BI_EMPLE WHERE PAI_RESI = 57\r\n AND 1 = 0\r\nORDER BY NOM_EMPL\r\n");
}

TEST(TVSDBQbe, EachQueryReplacesThePreviousOne) {
  SClientDataSet cds;
  DefineDataset(cds);
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  qbe.Inicializar(false);
  qbe.Vquery(" AND 1 = 0");
  // Column names match without regard to case and are written as the field spells them. Operators
  // are normalised too: "like" becomes LIKE and the double blank in "is  not null" is reduced to
  // one. That last operator takes no value, so its condition is given without one.
  qbe.Consultar(
      {{"nom_empl", "like", "AN%"}, {"PAI_RESI", ">=", "57"}, {"COD_EMPL", "is  not null"}});
  EXPECT_EQ(cds.CommandText(),
            kBase + " WHERE NOM_EMPL LIKE 'AN%' AND PAI_RESI >= 57 AND E.COD_EMPL IS NOT NULL\r\n");
  // An empty list is valid and restores the bare base statement.
  qbe.Consultar({});
  EXPECT_EQ(cds.CommandText(), kBase);
}

TEST(TVSDBQbe, ReplacingTheStatementDropsEarlierConditions) {
  SClientDataSet cds;
  DefineDataset(cds);
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  qbe.Consultar({{"NOM_EMPL", "=", "Ana"}});
  // A statement assigned from outside becomes the new base, so the condition on Ana is not carried
  // over. As this base has a WHERE, the next condition keeps its AND.
  cds.SetCommandText("SELECT COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 1");
  qbe.Consultar({{"PAI_RESI", "=", int16_t(5)}});
  EXPECT_EQ(cds.CommandText(),
            "SELECT COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 1\r\n AND PAI_RESI = 5\r\n");
  EXPECT_EQ(qbe.SentenciaBase(), "SELECT COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 1");
}

TEST(TVSDBQbe, SettingOnReopensTheDatasetWithTheNewStatement) {
  // Declared before the dataset so that it is destroyed after it; the dataset holds a pointer to
  // its connection.
  testing::TTestServerSession server;
  SClientDataSet cds;
  DefineDataset(cds);
  cds.ClearFields();
  cds.SetRemoteServer(&server.Connection());
  cds.SetProviderName("DtsPNmPidun");
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  qbe.SetAbrirDataset(true);
  qbe.Inicializar(true);
  int opened = 0;
  cds.SetAfterOpen([&](SClientDataSet&) { ++opened; });
  qbe.Vquery(" AND 1 = 0");
  qbe.Consultar({{"NOM_EMPL", "=", "Ana"}});
  // Vquery and Consultar each reopen the dataset once. The handler was attached after Inicializar,
  // so nothing that call did is counted.
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(cds.Active());
  // The answer is a list of provider, command text and parameters; index 1 is the command text the
  // server actually received.
  const Variant request = server.Connection().AppServer().Call("LastRequest");
  EXPECT_EQ(request[1].AsString(), kBase + " WHERE NOM_EMPL = 'Ana'\r\n");
  // Off again: the statement changes and the dataset waits closed.
  qbe.SetAbrirDataset(false);
  qbe.Vquery(" AND 1 = 0");
  EXPECT_FALSE(cds.Active());
}

TEST(TVSDBQbe, RefusedConditionsLeaveTheStatement) {
  SClientDataSet cds;
  DefineDataset(cds);
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  qbe.Inicializar(false);
  qbe.Vquery(" AND 1 = 0");
  const std::string before = cds.CommandText();
  const struct {
    TQbeCondicion Condicion;
    const char* Message;
  } cases[] = {
      {{"SUE_BASI", "=", "1"},
       "Error en la consulta: el campo 'SUE_BASI' no existe en la consulta"},
      {{"NOM_EMPL = 'x' OR 1", "=", "1"},
       "Error en la consulta: el campo 'NOM_EMPL = 'x' OR 1' no existe en la consulta"},
      {{"NOM_EMPL", "= 'x' OR 1 =", "1"},
       "Error en la consulta: el operador '= 'x' OR 1 =' no es válido"},
      {{"NOM_EMPL", ";", "1"}, "Error en la consulta: el operador ';' no es válido"},
      {{"PAI_RESI", "LIKE", "5%"}, "Error en la consulta: el operador LIKE es solo para textos"},
      {{"ACT_USUA", "=", "ADMIN"},
       "Error en la consulta: el campo ACT_USUA solo lo consultan los usuarios de auditoría"},
      {{"PAI_RESI", "=", "5 OR 1=1"},
       "Error en la consulta: el valor '5 OR 1=1' no es válido para un campo SmallInt"},
      {{"NOM_EMPL", "=", Variant::Null()},
       "Error en la consulta: el valor '' no es válido para un campo String"},
  };
  for (const auto& item : cases) {
    try {
      // The first condition is valid on purpose. The second one must make the whole call fail
      // before anything is written, otherwise the statement would be left with half of the list.
      qbe.Consultar({{"NOM_EMPL", "=", "bien"}, item.Condicion});
      ADD_FAILURE() << item.Message;
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(error.what()), item.Message);
    }
    EXPECT_EQ(cds.CommandText(), before) << item.Message;
  }
  // An audit user may query the audit columns.
  qbe.Inicializar(true);
  EXPECT_EQ(qbe.CondicionSql({"ACT_USUA", "=", "ADMIN"}), "ACT_USUA = 'ADMIN'");
}

// IN takes a list, each value a literal of the column; ISO dates are read whatever the
// locale's date order (here day first, as the suite's format).
TEST(TVSDBQbe, InTakesAListAndDatesMayBeGivenInIsoForm) {
  SClientDataSet cds;
  DefineDataset(cds);
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  qbe.Inicializar(false);
  // Text and integer elements may be mixed, because each is converted to the column's type on its
  // own: "7" and 12 both end up as plain numbers.
  const Variant codes = Variant::ArrayOf({Variant("7"), Variant(int32_t{12})});
  EXPECT_EQ(qbe.CondicionSql({"COD_EMPL", "in", codes}), "E.COD_EMPL IN (7, 12)");
  EXPECT_EQ(qbe.CondicionSql({"NOM_EMPL", "IN", Variant::ArrayOf({Variant("O'Hara")})}),
            "NOM_EMPL IN ('O''Hara')");
  // A single value and an empty list are refused alike; IN () would not be valid standard SQL.
  for (const Variant& bad : {Variant("7"), Variant::ArrayOf({})}) {
    try {
      qbe.CondicionSql({"COD_EMPL", "IN", bad});
      ADD_FAILURE() << "IN without a list";
    } catch (const Exception& error) {
      EXPECT_EQ(std::string(error.what()),
                "Error en la consulta: el operador IN espera una lista de uno o más valores");
    }
  }
  // One bad element refuses the whole condition.
  EXPECT_THROW(qbe.CondicionSql({"PAI_RESI", "IN", Variant::ArrayOf({Variant("5 OR 1=1")})}),
               Exception);
  TFormatSettings dayFirst = Spanish();
  dayFirst.ShortDateFormat = "dd/mm/yyyy";
  dayFirst.DateSeparator = "/";
  const TScopedFormatSettings scoped(dayFirst);
  // Under a day-first format the ISO text and "01/02/2020" must both mean 1 February. A missing
  // time becomes midnight and missing seconds become zero.
  EXPECT_EQ(qbe.CondicionSql({"FEC_INGR", ">=", "2020-02-01"}),
            "FEC_INGR >= '2020-02-01 00:00:00.000'");
  EXPECT_EQ(qbe.CondicionSql({"FEC_INGR", ">=", "01/02/2020"}),
            "FEC_INGR >= '2020-02-01 00:00:00.000'");
  EXPECT_EQ(qbe.CondicionSql({"FEC_INGR", "<", "2020-02-01 08:30"}),
            "FEC_INGR < '2020-02-01 08:30:00.000'");
}

TEST(TVSDBQbe, ForgetsAFreedDataset) {
  TComponent module;
  auto& cds = module.CreateComponent<SClientDataSet>("CdsNmPidun");
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  // The module owns the dataset and frees it while the button object still refers to it. The
  // reference must become null, so that Vquery throws instead of using a freed object.
  module.FreeComponent(cds);
  EXPECT_EQ(qbe.Dataset(), nullptr);
  EXPECT_THROW(qbe.Vquery(" AND 1 = 0"), Exception);
}

// ---- Injection through the values of a user's conditions ------------------------------------

// Payloads an attacker types into a value box: quotes, comments, stacked statements, UNION,
// time-based probes and encoding tricks, each also wrapped in the usual ways.
std::vector<std::string> InjectionPayloads() {
  const std::vector<std::string> bases = {
      "' OR '1'='1",
      "' OR 1=1 --",
      "' OR 1=1#",
      "') OR ('1'='1",
      "'; DROP TABLE BI_EMPLE; --",
      "'; DELETE FROM BI_EMPLE; --",
      "x'; UPDATE BI_EMPLE SET NOM_EMPL='h' --",
      "' UNION SELECT COD_EMPL,NOM_EMPL,APE_EMPL FROM BI_EMPLE --",
      "' UNION ALL SELECT NULL,NULL,NULL --",
      "1' AND SLEEP(5) --",
      "'; WAITFOR DELAY '0:0:5' --",
      "' || pg_sleep(5) || '",
      "'; SELECT pg_sleep(5); --",
      "1 AND 1=(SELECT COUNT(*) FROM GN_PROGR)",
      "' AND randomblob(1000000000) --",
      "/* comentario */ ' OR 1=1 /*",
      "'/**/OR/**/1=1--",
      "admin'--",
      "admin' #",
      "' OR ''='",
      "''",
      "'''",
      "\\'",
      "\\' OR 1=1 --",
      "%27 OR 1=1",
      "&#39; OR 1=1",
      "\xEF\xBC\x87 OR 1=1",
      "\xCA\xBC OR 1=1",
      "\xE2\x80\x99; DROP TABLE X",
      "'; EXEC xp_cmdshell('dir'); --",
      "' AND 1=CONVERT(int,@@version) --",
      "1; ATTACH DATABASE '/tmp/x.db' AS x; --",
      "'; COPY BI_EMPLE TO '/tmp/x'; --",
      "$$; DROP TABLE BI_EMPLE; $$",
      "E'\\x27 OR 1=1",
      "' OR 1=1 LIMIT 1 OFFSET 0 --",
      "'\r\nDROP TABLE BI_EMPLE;\r\n--",
      "'\tOR\t1=1",
      "' OR 'a' LIKE 'a",
      "%",
      "_",
      "%' OR '%'='",
      "' AND extractvalue(1,concat(0x7e,version())) --",
      "1' ORDER BY 1 --",
      "' GROUP BY 1 HAVING 1=1 --",
      "char(39)||'OR 1=1",
      "'+(SELECT 1)+'",
      "';SHUTDOWN;--",
      "' OR EXISTS(SELECT 1) --",
      "Robert'); DROP TABLE Students;--",
      "ñandú' OR 'ñ'='ñ",
      "\xF0\x9F\x98\x80' OR 1=1 --",
  };
  // Each base gives four payloads: as it is, after a name, with a semicolon added, and between
  // blanks. The 52 bases make 208, and the tests demand at least 200, so a few bases may go but
  // not many.
  std::vector<std::string> payloads;
  for (const std::string& base : bases) {
    payloads.push_back(base);
    payloads.push_back("Ana" + base);
    payloads.push_back(base + ";");
    payloads.push_back("  " + base + "  ");
  }
  return payloads;
}

// The condition read back: the column, the operator and one literal, nothing after it. Answers
// the literal's content (quotes undone) or nullopt when the text is anything else.
std::optional<std::string> ParseQuotedCondition(const std::string& pStSql,
                                                const std::string& pStPrefix) {
  if (pStSql.rfind(pStPrefix, 0) != 0) return std::nullopt;
  const std::string literal = pStSql.substr(pStPrefix.size());
  // A lone quote would pass as both opening and closing one, hence the minimum of two characters.
  if (literal.size() < 2 || literal.front() != '\'') return std::nullopt;
  std::string content;
  std::size_t i = 1;
  for (; i < literal.size(); ++i) {
    if (literal[i] != '\'') {
      content += literal[i];
      continue;
    }
    // A doubled quote is one quote of the content: 'O''Hara' reads back as O'Hara. This has to be
    // tested before a quote is taken as the closing one.
    if (i + 1 < literal.size() && literal[i + 1] == '\'') {
      content += '\'';
      ++i;
      continue;
    }
    break;  // the closing quote
  }
  // For 'x' OR 1 the loop stops at index 2 while the last index is 7, so the text is rejected.
  // Without a closing quote the loop runs to the full size, which also differs from the last
  // index.
  if (i != literal.size() - 1) return std::nullopt;  // something after the literal, or none
  return content;
}

TEST(TVSDBQbeInjection, TextValuesBecomeOneLiteralHoldingThePayload) {
  SClientDataSet cds;
  DefineDataset(cds);
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  qbe.Inicializar(false);
  const std::vector<std::string> payloads = InjectionPayloads();
  ASSERT_GE(payloads.size(), 200u);
  for (const std::string& payload : payloads) {
    for (const char* op : {"=", "<>", "LIKE", "NOT LIKE"}) {
      const std::string sql = qbe.CondicionSql({"NOM_EMPL", op, payload});
      const std::optional<std::string> content =
          ParseQuotedCondition(sql, std::string("NOM_EMPL ") + op + " ");
      ASSERT_TRUE(content.has_value()) << sql;
      // The content must equal the payload byte for byte, so text values are neither trimmed nor
      // cleaned; the wildcards % and _ also pass through unchanged.
      EXPECT_EQ(*content, payload) << sql;
    }
  }
}

TEST(TVSDBQbeInjection, TypedValuesAreRefusedOrWrittenFromTheirValue) {
  SClientDataSet cds;
  DefineDataset(cds);
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  // Matched against the whole literal, so a blank, quote or comment sign anywhere in it fails the
  // test.
  const std::regex number("-?[0-9]+(\\.[0-9]+)?(e[+-]?[0-9]+)?");
  for (const std::string& payload : InjectionPayloads()) {
    for (const char* field : {"COD_EMPL", "PAI_RESI"}) {
      // Both outcomes are accepted: the payload is refused with EConvertError, or a bare number is
      // written. Any other exception fails the test.
      try {
        const std::string sql = qbe.CondicionSql({field, "=", payload});
        // The prefix is taken from the field's origin because COD_EMPL is written as E.COD_EMPL
        // and PAI_RESI under its own name.
        const std::string prefix = cds.FieldOrigin(field) + " = ";
        ASSERT_EQ(sql.rfind(prefix, 0), 0u) << sql;
        EXPECT_TRUE(std::regex_match(sql.substr(prefix.size()), number)) << sql;
      } catch (const EConvertError&) {
        // Refused: no statement was written.
      }
    }
    try {
      const std::string sql = qbe.CondicionSql({"FEC_INGR", ">=", payload});
      const std::optional<std::string> content = ParseQuotedCondition(sql, "FEC_INGR >= ");
      ASSERT_TRUE(content.has_value()) << sql;
      // A date literal is quoted, so closing correctly is not enough; its content must also read
      // as an ISO date.
      EXPECT_TRUE(ParseIsoDateTime(*content).has_value()) << sql;
    } catch (const EConvertError&) {
    }
  }
}

// The statements the button writes for every payload, run on the real backends: each runs as
// one SELECT, finds no row (no name equals a payload) and changes nothing.
class TVSDBQbeStatements : public testing::TDatabaseTest {};

TEST_P(TVSDBQbeStatements, PayloadsRunAsPlainData) {
  Exec(
      "CREATE TABLE BI_EMPLE (COD_EMPL INTEGER, NOM_EMPL VARCHAR(40), APE_EMPL VARCHAR(40), "
      "PAI_RESI SMALLINT)");
  Exec("INSERT INTO BI_EMPLE VALUES (1, 'Ana', 'Ruiz', 57)");
  Exec("INSERT INTO BI_EMPLE VALUES (2, 'Luis', 'Pardo', 57)");
  // This dataset is never opened. It only serves to compose the command text, which a separate
  // query then runs on the backend under test.
  SClientDataSet cds;
  cds.SQL().Add("SELECT COD_EMPL,NOM_EMPL,APE_EMPL");
  cds.SQL().Add("FROM BI_EMPLE");
  cds.AddPersistentField({"NOM_EMPL", TFieldType::String, 40, "Nombre"});
  cds.AddPersistentField({"PAI_RESI", TFieldType::SmallInt, 0, "País"});
  TVSDBQbe qbe;
  qbe.SetDataset(&cds);
  qbe.Inicializar(false);
  int run = 0;
  for (const std::string& payload : InjectionPayloads()) {
    // Invalid UTF-8 is refused before it reaches a statement; everything else must run.
    if (Utf8Encode(Utf8Decode(payload)) != payload) continue;
    // Both rows have country 57, so the second condition excludes nothing and an empty result
    // depends on the name comparison alone. If part of a payload such as OR 1=1 took effect as
    // SQL, rows could appear.
    qbe.Consultar({{"NOM_EMPL", "=", payload}, {"PAI_RESI", "=", "57"}});
    SQuery q(&Db());
    q.SQL().SetText(cds.CommandText());
    ASSERT_NO_THROW(q.Open()) << cds.CommandText();
    EXPECT_TRUE(q.IsEmpty()) << cds.CommandText();
    ++run;
  }
  // Guards against the loop skipping its way to success: at most 8 of the 208 payloads may be left
  // out.
  EXPECT_GE(run, 200);
  // The row count and one name are read back to show that no payload deleted, added or renamed
  // anything.
  EXPECT_EQ(Count("BI_EMPLE"), 2);
  EXPECT_EQ(Scalar("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPL = 1"), "Ana");
}

// TEST_P only defines the test; this line creates the runs for the backends.
VELORA_INSTANTIATE_BACKENDS(TVSDBQbeStatements);

}  // namespace
}  // namespace velora
