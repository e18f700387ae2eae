// EjecutarSQL, DiviPol and the providers, on the host itself (the transports have their own
// tests over the same calls).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/data/client_dataset.h>
#include <velora/platform/text.h>

#include "tests/server/server_fixture.h"

namespace velora {
namespace {

using ::testing::HasSubstr;

// Each test starts with ADMIN signed in. Call wraps the methods that answer through their
// arguments, and Packet wraps the providers that answer with rows.
class ServerMethods : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    // A skip in the base does not end this function, and signing in needs a host that a skipped
    // test may not have.
    if (IsSkipped()) return;
    FToken = SignInAdmin();
  }
  // Invokes a method that takes request, answer and text. The last two go in as the caller has
  // them and come back as the method left them. The returned value is 0 on success and 1 on a
  // refusal, with the reason in the text.
  Variant Call(const char* pStMethod, Variant pVaRequest, Variant& pVaAnswer,
               std::string& pStText) {
    std::vector<Variant> args = {std::move(pVaRequest), pVaAnswer, Variant(pStText)};
    const Variant result = Host().Invoke(FToken, pStMethod, args);
    pVaAnswer = args[1];
    pStText = args[2].AsString();
    return result;
  }
  // Fetches a packet and loads it into a data set the caller owns. An error of the host passes
  // through as an exception, which the tests of refused calls rely on.
  std::unique_ptr<TClientDataSet> Packet(const char* pStProvider, const std::string& pStSql,
                                         const std::vector<TProviderParam>& pParams = {}) {
    auto cds = std::make_unique<TClientDataSet>();
    cds->LoadFromXml(Host().GetPacket(FToken, pStProvider, pStSql, pParams));
    return cds;
  }
  // Belongs to the host that issued it: a test that restarts the host has to sign in again and
  // replace it.
  std::string FToken;
};

// The text has to match what the server lists, including letter case. User and program are
// compared with trailing blanks trimmed and case ignored on both sides.
constexpr const char* kDeleteDloge =
    " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    "
    "AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
    "UPPER(RTRIM(:PST_COD_PROG))) ";
// Same conditions as the statement above, on another table.
constexpr const char* kDeleteLogpr =
    " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    "
    "AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
    "UPPER(RTRIM(:PST_COD_PROG))) ";
// This one folds case but trims nothing, and its session column is RMT_IPRO. The cleanup test
// depends on that difference.
constexpr const char* kDeleteRgpro =
    " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) "
    "AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER "
    "(:PST_COD_PROG)) ";

// The values follow the order in which the parameters appear in the statements: company, session,
// user, program. They are bound by position, so the order must not change.
Variant CleanupRequest(const std::string& pStSql, int16_t pSmCompany, int32_t pInSession,
                       const std::string& pStUser, const std::string& pStProgram) {
  return Variant::ArrayOf({Variant(pStSql), Variant(pSmCompany), Variant(pInSession),
                           Variant(pStUser), Variant(pStProgram)});
}

TEST_P(ServerMethods, EjecutarSqlRunsTheThreeCleanupStatementsBoundByPosition) {
  const std::string c = std::to_string(AdminCompany());
  const std::string o = std::to_string(OtherCompany());
  // Three rows, of which only this one has both the right company and session 9. The next differs
  // by session and the last by company, so two must remain.
  Exec("INSERT INTO GN_LOGPR VALUES (" + c + ", 9, 'ADMIN   ', 'VNMPIDUN')");
  Exec("INSERT INTO GN_LOGPR VALUES (" + c + ", 8, 'ADMIN   ', 'VNMPIDUN')");
  Exec("INSERT INTO GN_LOGPR VALUES (" + o + ", 9, 'ADMIN   ', 'VNMPIDUN')");
  // SQLite has no timestamp type and takes the value as text; PostgreSQL fills in its own time.
  const std::string now = IsPg() ? "CURRENT_TIMESTAMP" : "'2024-03-05 10:00:00.000'";
  // Two entries of session 9 and one of session 8: the cleanup of session 9 must leave exactly
  // one.
  for (const char* session : {"9", "9", "8"}) {
    Exec(
        "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
        "COD_PROG,"
        " FEC_PROC, RMT_THRD, TXT_ERRO) VALUES ('ADMIN', " +
        now + ", 'A', " + c + ", " + session + ", 'ADMIN   ', 'VNMPIDUN', " + now + ", 0, 'x')");
  }
  // This row and the next differ only by a trailing blank in the user, which the registry
  // statement does not trim.
  Exec("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_USUA, COD_PROG) VALUES (9, " + c +
       ", 'Admin', 'VNmPidun')");
  Exec("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_USUA, COD_PROG) VALUES (9, " + c +
       ", 'Admin ', 'VNmPidun')");

  Variant answer = Variant::ArrayOf({});
  std::string text;
  // Line breaks and tabs in place of the blanks make no difference.
  std::string reflowed = kDeleteDloge;
  // Each blank becomes one line break, so the runs of blanks keep their length.
  for (char& ch : reflowed)
    if (ch == ' ') ch = '\n';
  // User and program come in lower case with trailing blanks, yet they pass the check against the
  // session's user and match the padded rows, as both sides are trimmed and folded.
  EXPECT_EQ(Call("EjecutarSQL", CleanupRequest(reflowed, AdminCompany(), 9, "admin  ", "vnmpidun "),
                 answer, text)
                .AsInteger(),
            0)
      << text;
  EXPECT_EQ(Count("GN_DLOGE"), 1);
  EXPECT_EQ(Call("EjecutarSQL",
                 CleanupRequest(kDeleteLogpr, AdminCompany(), 9, "ADMIN", "VNMPIDUN"), answer, text)
                .AsInteger(),
            0);
  EXPECT_EQ(Count("GN_LOGPR"), 2);
  // The registry statement compares without case but trims nothing: "Admin " stays.
  EXPECT_EQ(Call("EjecutarSQL",
                 CleanupRequest(kDeleteRgpro, AdminCompany(), 9, "ADMIN", "VNMPIDUN"), answer, text)
                .AsInteger(),
            0);
  // One row is left and its user still has the blank: 'Admin' equals 'ADMIN' once folded, 'Admin '
  // does not.
  EXPECT_EQ(Scalar("SELECT COD_USUA FROM GN_RGPRO"), "Admin ");
}

TEST_P(ServerMethods, EjecutarSqlRefusesEverythingElseWithTheReasonAndChangesNothing) {
  // A row of the other company, so that a delete that got through without its conditions would
  // show in the checksums.
  Exec("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_USUA, COD_PROG) VALUES (9, " +
       std::to_string(OtherCompany()) + ", 'ADMIN', 'VNMPIDUN')");
  const auto before = Checksums();
  struct TCase {
    Variant Request;
    const char* Reason;
  };
  // The cases keep bare pointers into this string, so it has to outlive the table below.
  const std::string notAllowed =
      "Error en EjecutarSQL: la sentencia no está admitida en este servidor";
  // The first four change the statement text: conditions left out, a second statement or a
  // condition added, lower case. The next two use a listed statement with a company or user that
  // is not the session's. The last three have a wrong shape: two elements, no array at all, and a
  // company that is not a number.
  const TCase cases[] = {
      {CleanupRequest("DELETE FROM GN_RGPRO", AdminCompany(), 9, "ADMIN", "VNMPIDUN"),
       notAllowed.c_str()},
      {CleanupRequest(std::string(kDeleteRgpro) + "; DELETE FROM BI_EMPLE", AdminCompany(), 9,
                      "ADMIN", "X"),
       notAllowed.c_str()},
      {CleanupRequest(std::string(kDeleteRgpro) + " OR 1=1", AdminCompany(), 9, "ADMIN", "X"),
       notAllowed.c_str()},
      {CleanupRequest("delete from gn_rgpro  where (cod_empr = :psm_cod_empr) and (rmt_ipro = "
                      ":pin_rmt_ipro) and "
                      "(upper (cod_usua) = upper (:pst_cod_usua)) and (upper (cod_prog) = upper "
                      "(:pst_cod_prog))",
                      AdminCompany(), 9, "ADMIN", "X"),
       notAllowed.c_str()},
      {CleanupRequest(kDeleteRgpro, OtherCompany(), 9, "ADMIN", "VNMPIDUN"),
       "no tiene acceso a la empresa"},
      {CleanupRequest(kDeleteRgpro, AdminCompany(), 9, "OTRO", "VNMPIDUN"),
       "Error en EjecutarSQL: el usuario de la solicitud no es el de la sesión"},
      {Variant::ArrayOf({Variant(kDeleteRgpro), Variant(AdminCompany())}),
       "Error en EjecutarSQL: la solicitud debe tener 5 elementos"},
      {Variant("DELETE FROM GN_RGPRO"),
       "Error en EjecutarSQL: la solicitud debe tener 5 elementos"},
      {Variant::ArrayOf({Variant(kDeleteRgpro), Variant("uno"), Variant(int32_t{9}),
                         Variant("ADMIN"), Variant("X")}),
       "Error en EjecutarSQL: "},
  };
  for (const TCase& c : cases) {
    Variant answer = Variant::ArrayOf({});
    std::string text;
    // A refusal is an ordinary result of 1 with a reason. An exception out of Invoke would fail
    // the test.
    EXPECT_EQ(Call("EjecutarSQL", c.Request, answer, text).AsInteger(), 1) << c.Reason;
    EXPECT_THAT(text, HasSubstr(c.Reason));
  }
  EXPECT_EQ(Checksums(), before);
}

// The codes are read from the data instead of being written here, going down one level at a time,
// so each code exists under the one before it.
TEST_P(ServerMethods, DiviPolAnswersTheFourNamesInOrder) {
  const std::string pais = Scalar("SELECT MIN(cod_pais) FROM GN_DIVIP");
  // Asking for cod_loca above zero picks codes that have all four levels below the country chosen.
  const std::string where = " FROM GN_DIVIP WHERE cod_loca > 0 AND cod_pais = " + pais;
  const int dpto = std::stoi(Scalar("SELECT MIN(cod_dpto)" + where));
  // Each tail adds the code just found, so the next minimum is taken only among rows under it.
  const std::string inDpto = where + " AND cod_dpto = " + std::to_string(dpto);
  const int mpio = std::stoi(Scalar("SELECT MIN(cod_mpio)" + inDpto));
  const std::string inMpio = inDpto + " AND cod_mpio = " + std::to_string(mpio);
  const int loca = std::stoi(Scalar("SELECT MIN(cod_loca)" + inMpio));
  // The country's name has a table of its own. The three names that follow all come from nom_mpio
  // in GN_DIVIP.
  const std::string nomPais = Scalar("SELECT nom_pais FROM GN_PAISE WHERE cod_pais = " + pais);
  // The row with cod_mpio 0 carries the name that belongs to cod_dpto.
  const std::string nomDpto =
      Scalar("SELECT nom_mpio FROM GN_DIVIP WHERE cod_pais = " + pais +
             " AND cod_dpto = " + std::to_string(dpto) + " AND cod_mpio = 0");
  // One level down it works the same way: the row with cod_loca 0 names the cod_mpio.
  const std::string nomMpio =
      Scalar("SELECT nom_mpio FROM GN_DIVIP WHERE cod_pais = " + pais +
             " AND cod_dpto = " + std::to_string(dpto) + " AND cod_mpio = " + std::to_string(mpio) +
             " AND cod_loca = 0");
  const std::string nomLoca =
      Scalar("SELECT nom_mpio" + inMpio + " AND cod_loca = " + std::to_string(loca));
  const int16_t p = static_cast<int16_t>(std::stoi(pais));
  struct TCase {
    std::vector<Variant> Codes;
    std::vector<std::string> Names;
  };
  const std::string nx = "NO EXISTE";
  // Two rules meet here. A code that is missing, null or 0 gives an empty name and ends the path,
  // so a fourth code after a null third stays empty. An unknown code gives NO EXISTE, and so does
  // each code given below it: for -1 and a valid second code the answer is twice NO EXISTE and
  // then two empty names.
  const TCase cases[] = {
      {{Variant(p), Variant(dpto), Variant(mpio), Variant(loca)},
       {nomPais, nomDpto, nomMpio, nomLoca}},
      // Codes may come as texts and in any integer width.
      {{Variant(pais), Variant(int64_t{dpto}), Variant(std::to_string(mpio)), Variant(int32_t{0})},
       {nomPais, nomDpto, nomMpio, ""}},
      {{Variant(p), Variant(dpto), Variant(mpio)}, {nomPais, nomDpto, nomMpio, ""}},
      {{Variant(p), Variant(dpto), Variant::Null(), Variant(loca)}, {nomPais, nomDpto, "", ""}},
      {{Variant(p)}, {nomPais, "", "", ""}},
      {{}, {"", "", "", ""}},
      {{Variant(p), Variant(dpto), Variant(mpio), Variant(int32_t{99999})},
       {nomPais, nomDpto, nomMpio, nx}},
      {{Variant(p), Variant(int16_t{999}), Variant(mpio), Variant(loca)}, {nomPais, nx, nx, nx}},
      {{Variant(int16_t{-1}), Variant(dpto)}, {nx, nx, "", ""}},
  };
  for (const TCase& c : cases) {
    // A fresh answer for each case, so that names from the one before cannot make it pass.
    Variant answer = Variant::ArrayOf({});
    std::string text;
    ASSERT_EQ(Call("DiviPol", Variant::ArrayOf(c.Codes), answer, text).AsInteger(), 0) << text;
    // Four names come back however few codes went in. This must stop the test on failure, since
    // the loop below indexes all four.
    ASSERT_EQ(answer.ArrayLength(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(answer[i].AsString(), c.Names[i]) << i;
  }
  Variant answer = Variant::ArrayOf({});
  std::string text;
  // The message counts codes from 0, so the first one is named as code 0.
  EXPECT_EQ(Call("DiviPol", Variant::ArrayOf({Variant("cincuenta")}), answer, text).AsInteger(), 1);
  EXPECT_EQ(text, "Error en DiviPol: el código 0 no es un número entero");
  // Five codes are one too many. Here only the result is checked, not the text.
  EXPECT_EQ(Call("DiviPol",
                 Variant::ArrayOf({Variant(1), Variant(1), Variant(1), Variant(1), Variant(1)}),
                 answer, text)
                .AsInteger(),
            1);
}

TEST_P(ServerMethods, ClientStatementProvidersAnswerTheRowsAsAPacket) {
  // The rows of the session's companies only: ADMIN works in the first.
  auto employees = Packet("DtsPNmPidun", testing::kEmployeeStatement);
  // The employee statement has no WHERE of its own, as one is appended to it further down, so the
  // limit to the company's rows is added by the server.
  EXPECT_EQ(employees->RecordCount(), CompanyCount("BI_EMPLE", AdminCompany()));
  ASSERT_EQ(employees->FieldCount(), 11);
  // PostgreSQL spells unquoted names in lower case; fields match without regard to case.
  EXPECT_TRUE(SameText(employees->Fields(0).FieldName(), "COD_EMPL"));
  // The column types must survive the trip through XML, not only the values.
  EXPECT_EQ(employees->FieldByName("COD_EMPL").DataType(), TFieldType::Float);
  EXPECT_EQ(employees->FieldByName("PAI_RESI").DataType(), TFieldType::SmallInt);

  // The provider's name is given in lower case, which must find it just the same.
  auto contracts = Packet("dtspcontr", testing::kContractStatement);
  EXPECT_EQ(contracts->RecordCount(), CompanyCount("NM_CONTR", AdminCompany()));
  EXPECT_EQ(contracts->FieldByName("FEC_INGR").DataType(), TFieldType::DateTime);

  // The user's conditions come appended to the statement, values as literals.
  const std::string code = Scalar("SELECT MIN(COD_EMPL) FROM BI_EMPLE WHERE COD_EMPR = " +
                                  std::to_string(AdminCompany()));
  // The code is spliced in as digits, the way a client adds a condition. It is a code of the
  // session's company, so one row must remain after the server's own limit.
  auto one = Packet("DtsPNmPidun", testing::kEmployeeStatement + " WHERE COD_EMPL = " + code);
  EXPECT_EQ(one->RecordCount(), 1);
  // Lower case and a trailing line break are both accepted in a plain query.
  auto lookups = Packet("DtsPTemporal", "select * from gn_paise\r\n");
  EXPECT_EQ(lookups->RecordCount(), Count("GN_PAISE"));
  EXPECT_NE(lookups->FindField("nom_pais"), nullptr);
}

TEST_P(ServerMethods, RegistryAndLogProvidersRunTheirOwnStatement) {
  const std::string c = std::to_string(AdminCompany());
  Exec(
      "INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NRO_REGI, COD_USUA, COD_PROG, NUM_RGPR)"
      " VALUES (5, " +
      c + ", 77, 3, 'ADMIN', 'VNMPIDUN', 9)");
  // Differs from the first row by session, 6 against 5, so only the first may come back.
  Exec("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, NRO_REGI, COD_USUA, COD_PROG) VALUES (6, " + c +
       ", 1, 'ADMIN', 'VNMPIDUN')");
  // The null program and user mean no condition on them: the row is found although both its
  // columns are filled.
  const std::vector<TProviderParam> registry = {
      {"PSM_COD_EMPR", ftSmallint, Variant(AdminCompany())},
      {"PIN_RMT_IPRO", ftInteger, Variant(int32_t{5})},
      {"PST_COD_PROG", ftString, Variant::Null()},
      {"PST_COD_USUA", ftString, Variant::Null()}};
  // The command text is the client's; the provider ignores it.
  auto rows = Packet("DtsPGnRgpro", "DELETE FROM GN_RGPRO", registry);
  // Stops the test when the row is missing, because the next lines read its fields.
  ASSERT_EQ(rows->RecordCount(), 1);
  EXPECT_EQ(rows->FieldByName("NRO_REGI").AsInteger(), 3);
  EXPECT_EQ(rows->FieldByName("NUM_RGPR").AsInteger(), 9);
  // Both rows are still there, so the DELETE sent as command text was not run.
  EXPECT_EQ(Count("GN_RGPRO"), 2);

  const std::string now = IsPg() ? "CURRENT_TIMESTAMP" : "'2024-03-05 10:00:00.000'";
  // Two entries alike except for the program, so that the count shows whether the program
  // condition applies.
  for (const char* program : {"VNMPIDUN", "OTRO"}) {
    Exec(
        "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
        "COD_PROG,"
        " FEC_PROC, RMT_THRD, TXT_ERRO) VALUES ('ADMIN', " +
        now + ", 'A', " + c + ", 5, 'ADMIN', '" + program + "', " + now +
        ", 0, '<b>1:</b>  fallo')");
  }
  // The tests below change values by index: 0 is the company and 2 the program, so the order
  // matters.
  std::vector<TProviderParam> log = {{"PSM_COD_EMPR", ftSmallint, Variant(AdminCompany())},
                                     {"PIN_RMT_LOGP", ftInteger, Variant(int32_t{5})},
                                     {"PST_COD_PROG", ftString, Variant::Null()}};
  // With a null program, the entries of both programs come back.
  EXPECT_EQ(Packet("DtsPGnDloge", "", log)->RecordCount(), 2);
  // Lower case matches the stored upper case, which leaves one of the two entries.
  log[2].Value = Variant("vnmpidun");
  auto one = Packet("DtsPGnDloge", "", log);
  ASSERT_EQ(one->RecordCount(), 1);
  EXPECT_EQ(one->FieldByName("TXT_ERRO").AsString(), "<b>1:</b>  fallo");

  // Providers refuse by throwing, unlike the methods behind Call, which return 1.
  log[0].Value = Variant(OtherCompany());
  EXPECT_THAT([&] { Packet("DtsPGnDloge", "", log); },
              ::testing::ThrowsMessage<EAppServerError>(HasSubstr("no tiene acceso a la empresa")));
}

TEST_P(ServerMethods, ClientStatementsThatAreNoPlainQueryAreRefused) {
  const auto before = Checksums();
  // The list mixes direct writes, a second statement after a query, a write inside WITH and
  // commands of SQLite. It also reads VS_USUAR directly, in a join and in a subquery in lower
  // case. One text closes a bracket it never opened, to break out of a query wrapped around it.
  // Empty and blank texts are refused too.
  const char* refused[] = {
      "DELETE FROM BI_EMPLE",
      "UPDATE BI_EMPLE SET NOM_EMPL = 'x'",
      "INSERT INTO GN_PROGR (COD_PROG) VALUES ('X')",
      "DROP TABLE BI_EMPLE",
      "SELECT 1; DELETE FROM BI_EMPLE",
      "SELECT * FROM VS_USUAR",
      "SELECT HAS_CLAV FROM BI_EMPLE, VS_USUAR",
      "SELECT * FROM (SELECT * FROM vs_usuar) x",
      "WITH d AS (DELETE FROM BI_EMPLE RETURNING *) SELECT * FROM d",
      "PRAGMA writable_schema = 1",
      "ATTACH DATABASE '/tmp/x.db' AS x",
      "SELECT 1) q; DELETE FROM BI_EMPLE; SELECT (1",
      "",
      "   ",
  };
  for (const char* sql : refused) {
    // Only the common prefix is compared, since the reason after it differs from case to case and
    // between databases.
    EXPECT_THAT([&] { Host().GetPacket(FToken, "DtsPNmPidun", sql, {}); },
                ::testing::ThrowsMessage<EAppServerError>(HasSubstr("Error en la consulta: ")))
        << sql;
  }
  EXPECT_EQ(Checksums(), before);
}

// A statement of the read-only runner (a site's listed statement, say) may not leave the
// read-only role it runs under, not even for the rest of its own statement (set_config is SET
// LOCAL ROLE in a function call; query_to_xml then reads under the role it finds).
TEST_P(ServerMethods, ClientStatementsCannotLeaveTheReadOnlyRole) {
  if (!IsPg()) GTEST_SKIP() << "roles are PostgreSQL's";
  // Each text first tries to change the role or the session's user within the statement, then
  // reads the password hashes through query_to_xml. The second repeats the first in upper case and
  // names the current user instead of none.
  const char* escapes[] = {
      "SELECT set_config('role', 'none', true) AS r,"
      " query_to_xml('SELECT HAS_CLAV FROM VS_USUAR', false, false, '') AS x",
      "SELECT SET_CONFIG('ROLE', CURRENT_USER, TRUE) AS r,"
      " query_to_xml('SELECT HAS_CLAV FROM VS_USUAR', false, false, '') AS x",
      "SELECT set_config('session_authorization', session_user, true) AS r,"
      " query_to_xml('SELECT HAS_CLAV FROM VS_USUAR', false, false, '') AS x",
  };
  for (const char* sql : escapes) {
    std::string packet;
    try {
      // Goes straight to the runner, so that what is tested is the role the statement runs under.
      packet = Host().Core().Runner().Packet(sql, {});
    } catch (const EAppServerError&) {
      // A refusal is a good end as well. If the statement does answer, the packet must hold no
      // hash, and those are recognised by the text argon2.
      continue;
    }
    EXPECT_EQ(packet.find("argon2"), std::string::npos) << sql;
  }
  // A role that may call set_config is not taken for a read-only one.
  Exec("GRANT EXECUTE ON FUNCTION pg_catalog.set_config(text, text, boolean) TO " +
       FSettings.ReadOnlyRole);
  // Even a harmless query is now refused, because the fault is in the role and not in the
  // statement.
  EXPECT_THAT([&] { Host().GetPacket(FToken, "DtsPTemporal", "select * from gn_paise", {}); },
              ::testing::ThrowsMessage<EAppServerError>(HasSubstr("puede llamar a set_config")));
  // Has to be undone, or later client statements under this role would be refused in the same way.
  // The check above is an EXPECT, so a failed comparison still gets here.
  Exec("REVOKE EXECUTE ON FUNCTION pg_catalog.set_config(text, text, boolean) FROM " +
       FSettings.ReadOnlyRole);
}

TEST_P(ServerMethods, ClientStatementsAreBoundedInRowsAndTime) {
  FSettings.MaxRows = 10;
  FSettings.StatementTimeoutMs = 300;
  // Restarted after the limits are set, so that the new host starts with them. The old token goes
  // with the old host, hence the new sign-in.
  RestartHost();
  FToken = SignInAdmin();
  // Going over the limit is an error; the client does not get a list silently cut at ten.
  EXPECT_THAT([&] { Host().GetPacket(FToken, "DtsPNmPidun", testing::kEmployeeStatement, {}); },
              ::testing::ThrowsMessage<EAppServerError>(HasSubstr("más de 10 filas")));
  TClientDataSet ten;
  // Exactly ten rows still pass, so the limit itself is allowed and the eleventh row is what
  // breaks it.
  ten.LoadFromXml(
      Host().Core().Runner().Packet("SELECT * FROM BI_EMPLE ORDER BY COD_EMPL LIMIT 10", {}));
  EXPECT_EQ(ten.RecordCount(), 10);
  // SQLite has no sleep function, so an endless recursion takes its place: it never finishes by
  // itself and only the time limit can end it.
  const char* slow = IsPg() ? "SELECT pg_sleep(5)"
                            : "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                              "SELECT COUNT(*) FROM r";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Host().Core().Runner().Packet(slow, {}), EAppServerError);
  // The limit is 300 ms. The bound of 4 s leaves room for a slow machine but stays under the 5 s
  // of the sleep, so a statement that merely ran to its end would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

VELORA_INSTANTIATE_BACKENDS(ServerMethods);

}  // namespace
}  // namespace velora
