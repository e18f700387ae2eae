// Client statements as a hostile signed-in user would send them: the suite's known statements
// with conditions of every operator and type answer exactly the rows of the session's company;
// anything else (another company, literal rows, joins, sub-queries, functions, comments, unions)
// is refused by the providers and by procesar, and nothing is created anywhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/data/client_dataset.h>
#include <velora/platform/guid.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using ::testing::HasSubstr;

// Sends statements through a signed-in session, as packet requests or as procesar calls, and
// compares what comes back with the same tables read over the fixture's own connection.
// PacketCodes and DirectCodes both reduce a result to its first column as sorted text, so two
// equal vectors mean the same codes, duplicates included, whatever order the rows came in.
// Refusals arrive in two forms: a packet request throws, while procesar returns a code other than
// 0 and fills a message. Tests that call procesar run ProgramLogin first on the same token.
class ClientStatements : public testing::TServerTest {
 protected:
  // OTRO works only in the second company.
  std::string SignInOther() { return Host().SignIn("otro", testing::kOtherPassword, "127.0.0.1"); }

  // Lets a refusal's exception pass through, so callers can wrap it in a throw matcher. The code
  // to compare must be the statement's first column.
  std::vector<std::string> PacketCodes(const std::string& pStToken, const char* pStProvider,
                                       const std::string& pStSql,
                                       const std::vector<TProviderParam>& pParams = {}) {
    TClientDataSet rows;
    rows.LoadFromXml(Host().GetPacket(pStToken, pStProvider, pStSql, pParams));
    std::vector<std::string> codes;
    for (rows.First(); !rows.Eof(); rows.Next()) codes.push_back(rows.Fields(0).AsString());
    // Text order puts "10" before "9", which does no harm because DirectCodes sorts the same way.
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // Bypasses the Host, so no company condition is added on the way: the reference statement must
  // carry it itself.
  std::vector<std::string> DirectCodes(const std::string& pStSql) {
    SQuery query(&Db());
    query.SQL().SetText(pStSql);
    query.Open();
    std::vector<std::string> codes;
    for (; !query.Eof(); query.Next()) codes.push_back(query.Fields()[0].AsString());
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // The creation type is a Variant, not an integer, so that a test can send a wrong type. The
  // return value is the call's result code; pVaAnswer may be left null when the answer does not
  // matter.
  Variant Procesar(const std::string& pStToken, Variant pVaType, const std::string& pStSql,
                   std::string& pStMessage, Variant* pVaAnswer = nullptr) {
    // The arguments go by position: the input array, then the answer, then the message. The last
    // two start empty and are filled in place by Invoke, so they are read only after it returns.
    // Each call gets a new GUID.
    std::vector<Variant> args = {Variant::ArrayOf({std::move(pVaType), Variant(int32_t{4711}),
                                                   Variant(CreateGuidText()), Variant(pStSql)}),
                                 Variant::ArrayOf({}), Variant(std::string())};
    const Variant result = Host().Invoke(pStToken, "procesar", args);
    pStMessage = args[2].AsString();
    if (pVaAnswer != nullptr) *pVaAnswer = args[1];
    return result;
  }
  // Returns void because ASSERT_EQ needs it. A failed login therefore ends this helper but not the
  // test that called it, which goes on to its own checks.
  void ProgramLogin(const std::string& pStToken, int16_t pSmCompany) {
    std::vector<Variant> login = {
        Variant::ArrayOf({Variant("VELORA"), Variant("OTRO"), Variant(testing::kOtherPassword),
                          Variant("U"), Variant(int32_t{pSmCompany}), Variant("VNmPidun"),
                          Variant("127.0.0.1"), Variant("DCOM"), Variant("N")}),
        Variant::ArrayOf({}), Variant(std::string())};
    ASSERT_EQ(Host().Invoke(pStToken, "ProgramLogin", login).AsInteger(), 0) << login[2].AsString();
  }
};

// Each case is sent as a client would write it, mostly without the company, and must give the same
// codes as a reference that names the company openly.
TEST_P(ClientStatements, ConditionsOfEveryOperatorAndTypeAnswerOnlyTheSessionCompanysRows) {
  const std::string token = SignInOther();
  const std::string other = std::to_string(OtherCompany());
  const std::string& employees = testing::kEmployeeStatement;
  const std::string& contracts = testing::kContractStatement;
  // This is the lowest employee code of the company, not a middle one. If it were 100, "= 100"
  // would pick that employee and "> 100.5" would leave that one out and still take 101.
  const std::string median = Scalar("SELECT MIN(COD_EMPL) FROM BI_EMPLE WHERE COD_EMPR = " + other);
  // An empty Reference is built in the loop by appending an AND, which needs a WHERE already in
  // the statement. Cases without one write their reference out, and so do the lookups, since
  // countries and localities are compared with no company condition at all.
  const struct {
    const char* Provider;
    std::string Statement;  // as the client sends it
    std::string Reference;  // the same rows, read directly
  } cases[] = {
      {"DtsPNmPidun", employees, employees + "WHERE COD_EMPR = " + other},
      {"DtsPNmPidun", employees + "WHERE NOM_EMPL LIKE 'A%'", ""},
      {"DtsPNmPidun", employees + "WHERE NOM_EMPL NOT LIKE '%a%'", ""},
      {"DtsPNmPidun", employees + " WHERE COD_EMPL = " + median, ""},
      {"DtsPNmPidun", employees + " WHERE COD_EMPL > " + median + ".5", ""},
      {"DtsPNmPidun", employees + "WHERE PAI_RESI = 57\r\n AND DTO_RESI <> 1", ""},
      {"DtsPNmPidun", employees + "WHERE DTO_RESI < 3 AND MPI_RESI <= 4 AND MPI_RESI >= -1", ""},
      {"DtsPNmPidun", employees + "WHERE BOX_MAIL IS NULL", ""},
      {"DtsPNmPidun", employees + "WHERE 1 = 0", ""},
      {"DtsPNmPidun", employees + "WHERE BOX_MAIL IS NOT NULL AND TIP_DOCU = 'C'", ""},
      {"DtsPNmPidun", employees + "WHERE (NOM_EMPL LIKE '%e%' AND (APE_EMPL > 'L'))", ""},
      {"DtsPNmPidun", employees + "WHERE COD_EMPR = " + other + "\r\n AND NOM_EMPL >= 'M'", ""},
      {"DtsPContr", contracts, contracts + "AND A.COD_EMPR = " + other},
      {"DtsPContr", contracts + "AND A.FEC_INGR >= '2015-01-01'", ""},
      {"DtsPContr", contracts + "AND A.FEC_INGR < '2020-06-30 12:00:00' AND A.SUE_BASI > 1e6", ""},
      {"DtsPContr", contracts + "AND A.COD_AREA <> 3 AND A.NRO_CONT LIKE '%1%'", ""},
      {"DtsPContr", contracts + "AND B.SEX_EMPL = 'F' AND A.COD_CARG IS NOT NULL", ""},
      {"DtsPTemporal", kCountryStatement, kCountryStatement},
      {"DtsPTemporal", std::string(kCountryStatement) + "where nom_pais like 'C%'",
       std::string(kCountryStatement) + "where nom_pais like 'C%'"},
      {"DtsPTemporal", kLocalityStatement, kLocalityStatement},
      {"DtsPTemporal", kCompanyStatement,
       std::string(kCompanyStatement) + "WHERE COD_EMPR = " + other},
      {"DtsPTemporal", std::string(kCompanyStatement) + "WHERE COD_EMPR = " + other,
       std::string(kCompanyStatement) + "WHERE COD_EMPR = " + other},
  };
  for (const auto& c : cases) {
    // The reference: the statement with its conditions and the session's company.
    std::string reference = c.Reference;
    // Appending at the end is right only while no listed condition has an OR outside brackets: "x
    // OR y AND company" would bind the company to y alone. Contracts need the A. prefix because B
    // has a COD_EMPR too. The std::string makes this a comparison of text, not of pointers.
    if (reference.empty())
      reference =
          c.Statement + (c.Provider == std::string("DtsPContr") ? " AND A.COD_EMPR = " + other
                                                                : " AND COD_EMPR = " + other);
    const std::vector<std::string> direct = DirectCodes(reference);
    EXPECT_EQ(PacketCodes(token, c.Provider, c.Statement), direct) << c.Statement;
  }
  // Not vacuous: the company has rows, and the other company's are not among them.
  EXPECT_GT(CompanyCount("BI_EMPLE", OtherCompany()), 0);
  EXPECT_GT(CompanyCount("BI_EMPLE", AdminCompany()), 0);
  // Counting the table gives a second check that does not rest on the reference statements above.
  EXPECT_EQ(PacketCodes(token, "DtsPNmPidun", employees).size(),
            static_cast<std::size_t>(CompanyCount("BI_EMPLE", OtherCompany())));
  // The contract statement joins two tables, so this also shows that the join neither drops nor
  // repeats a contract.
  EXPECT_EQ(PacketCodes(token, "DtsPContr", contracts).size(),
            static_cast<std::size_t>(CompanyCount("NM_CONTR", OtherCompany())));
}

TEST_P(ClientStatements, AttacksAreRefusedByTheProvidersAndByProcesar) {
  const std::string token = SignInOther();
  // With the program logged in for the session's company, the refusals below come from the
  // statements; the accepted run at the end shows that this same session can do the work.
  ProgramLogin(token, OtherCompany());
  const testing::TTempFolder folder("velora-ataques");
  // Nothing creates this file here, so finding it after the refused calls would mean that one of
  // them got as far as opening it.
  const std::filesystem::path store = folder.Path() / "negocio.db";
  // Both settings are named objects so that they last until the test ends; an unnamed temporary
  // would be gone after its own line.
  const testing::TScopedEnv target("VELORA_BS_TARGET", "embedded");
  const testing::TScopedEnv database("VELORA_BS_DATABASE", store.c_str());
  const std::string admin = std::to_string(AdminCompany());
  const std::string& employees = testing::kEmployeeStatement;
  const std::string& contracts = testing::kContractStatement;
  // Each of the 24 statements goes to all three providers, 72 requests in total, so one written
  // for contracts must also fail at the employee provider. Note the pair "1 = 0" and "1 = 1": the
  // first is answered with no rows in the test above, the second is refused here.
  const std::string attacks[] = {
      // another company
      employees + "WHERE COD_EMPR = " + admin,
      contracts + "AND A.COD_EMPR = " + admin,
      contracts + "AND B.COD_EMPR = " + admin,
      employees + "WHERE COD_EMPR = " + admin + " AND NOM_EMPL LIKE '%'",
      std::string(kCompanyStatement) + "WHERE COD_EMPR = " + admin,
      // literal rows
      "SELECT 777000777 AS COD_EMPL, 'Falso' AS NOM_EMPL, 'Falso' AS APE_EMPL, NULL AS TEL_MOVI,"
      " NULL AS BOX_MAIL, 'C' AS TIP_DOCU, 57 AS PAI_RESI, 5 AS DTO_RESI, 1 AS MPI_RESI,"
      " 'C' AS NAC_IONA, 'x' AS DIR_RESI",
      employees + "WHERE 1 = 1",
      // joins to other tables
      "SELECT COD_EMPL,NOM_EMPL,APE_EMPL,TEL_MOVI,BOX_MAIL,TIP_DOCU,PAI_RESI,DTO_RESI,MPI_RESI,"
      "NAC_IONA,DIR_RESI FROM BI_EMPLE, VS_USUAR",
      employees + "JOIN VS_USUAR ON 1 = 1",
      "SELECT A.COD_EMPL FROM NM_CONTR A,BI_EMPLE B",
      // sub-queries
      employees + "WHERE COD_EMPL IN (SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = " + admin +
          ")",
      "SELECT * FROM (" + employees + ") X",
      employees + "WHERE NOM_EMPL = (SELECT HAS_CLAV FROM VS_USUAR)",
      // functions
      employees + "WHERE NOM_EMPL = UPPER('a')",
      employees + "WHERE LENGTH(NOM_EMPL) > 0",
      std::string(kCountryStatement) + "where nom_pais = version()",
      // comments
      employees + "-- WHERE COD_EMPR = " + admin,
      employees + "/* */ WHERE NOM_EMPL = 'a'",
      employees + "WHERE NOM_EMPL = 'a' --",
      // unions
      employees + "UNION SELECT * FROM BI_EMPLE",
      employees + "WHERE NOM_EMPL = 'a' UNION ALL " + employees,
      std::string(kCountryStatement) + "union select * from gn_paise",
      // a second statement, an OR that would widen the company condition
      employees + "WHERE NOM_EMPL = 'a'; DELETE FROM BI_EMPLE",
      employees + "WHERE NOM_EMPL = 'a' OR COD_EMPR = " + admin,
  };
  // Taken once before the loop and compared once after it, so a difference tells that some call
  // changed a table but not which one.
  const auto before = Checksums();
  for (const std::string& attack : attacks) {
    for (const char* provider : {"DtsPNmPidun", "DtsPContr", "DtsPTemporal"}) {
      EXPECT_THAT([&] { Host().GetPacket(token, provider, attack, {}); },
                  ::testing::ThrowsMessage<EAppServerError>(HasSubstr("Error en la consulta: ")))
          << provider << ": " << attack;
    }
    std::string message;
    // Code 3 marks a refused statement; a wrong creation type gives 1. The message is the
    // provider's text with procesar's own prefix in front.
    EXPECT_EQ(Procesar(token, Variant(int32_t{0}), attack, message).AsInteger(), 3) << attack;
    EXPECT_THAT(message, HasSubstr("Error en procesar: Error en la consulta: ")) << attack;
  }
  // The lookups are no selection of a run.
  std::string message;
  // The same statement is answered by DtsPTemporal in the first test, so being a valid lookup is
  // not enough for procesar.
  EXPECT_EQ(Procesar(token, Variant(int32_t{0}), kCountryStatement, message).AsInteger(), 3);
  EXPECT_THAT(message, HasSubstr("no la de países"));
  // This check and the next stand before the accepted run below, so that they speak of the refused
  // calls alone.
  EXPECT_EQ(Checksums(), before);
  EXPECT_FALSE(std::filesystem::exists(store)) << "the business system was opened";

  // The selection of the session's own company runs, and only its people are integrated.
  Variant answer;
  // The statement names no company, yet the count in the answer must be that of the session's
  // company.
  EXPECT_EQ(Procesar(token, Variant(int32_t{0}), employees, message, &answer).AsInteger(), 0)
      << message;
  // Fatal on purpose, as the next line indexes into the answer.
  ASSERT_EQ(answer.ArrayLength(), 6u);
  EXPECT_EQ(answer[1].AsInteger(), CompanyCount("BI_EMPLE", OtherCompany()));
}

// Several of these values would pass if they were converted first: "0" and 0.5 can become 0, and
// 1.0 and true can become 1. The type has to be tested before the value.
TEST_P(ClientStatements, ProcesarTakesOnlyTheIntegersZeroAndOneAsCreationType) {
  const std::string token = SignInOther();
  ProgramLogin(token, OtherCompany());
  for (const Variant& type : {Variant("0"), Variant(0.5), Variant(1.0), Variant(true),
                              Variant(int32_t{2}), Variant(int32_t{-1}), Variant::Null()}) {
    std::string message;
    EXPECT_EQ(Procesar(token, type, testing::kEmployeeStatement, message).AsInteger(), 1)
        << type.AsString();
    EXPECT_THAT(message, HasSubstr("el tipo de creación debe ser 0"));
  }
  // The refusal must come before a run is registered, so the table still has no rows.
  EXPECT_EQ(Count("GN_RGPRO"), 0);
}

TEST_P(ClientStatements, ListedStatementsRunAsTheSettingsHoldThemForTheSessionsCompany) {
  // Set before signing in, this test's first use of Host(), so no restart is needed.
  FSettings.ClientStatements = {
      "SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = :PSM_COD_EMPR AND NOM_EMPL LIKE :PST_NOM",
      "SELECT cod_pais FROM GN_PAISE WHERE nom_pais = :PST_PAIS"};
  const std::string token = SignInOther();
  const std::string other = std::to_string(OtherCompany());
  // "%" matches any name that is not null, which is why the direct statement below has no
  // condition on the name.
  const std::vector<TProviderParam> own = {{"PSM_COD_EMPR", ftSmallint, Variant(OtherCompany())},
                                           {"PST_NOM", ftString, Variant("%")}};
  // Blanks and line breaks may differ.
  EXPECT_EQ(PacketCodes(token, "DtsPTemporal",
                        "SELECT COD_EMPL FROM BI_EMPLE\r\nWHERE  COD_EMPR = :PSM_COD_EMPR AND "
                        "NOM_EMPL LIKE :PST_NOM",
                        own),
            DirectCodes("SELECT COD_EMPL FROM BI_EMPLE WHERE COD_EMPR = " + other));
  // A copy that differs in the company alone, so that nothing else can explain the refusal.
  std::vector<TProviderParam> foreign = own;
  foreign[0].Value = Variant(AdminCompany());
  EXPECT_THAT([&] { PacketCodes(token, "DtsPTemporal", FSettings.ClientStatements[0], foreign); },
              ::testing::ThrowsMessage<EAppServerError>(HasSubstr("no es de la sesión")));
  EXPECT_THAT([&] { PacketCodes(token, "DtsPTemporal", FSettings.ClientStatements[0], {}); },
              ::testing::ThrowsMessage<EAppServerError>(HasSubstr("falta el parámetro")));
  // A value is data, never SQL.
  EXPECT_TRUE(PacketCodes(token, "DtsPTemporal", FSettings.ClientStatements[1],
                          {{"PST_PAIS", ftString, Variant("x' OR '1' = '1")}})
                  .empty());
  // Anything more than the listed text is no listed statement.
  EXPECT_THROW(PacketCodes(token, "DtsPTemporal", FSettings.ClientStatements[0] + " OR 1 = 1", own),
               EAppServerError);
}

// The registry and the error log are read only for the session's user, in their companies.
TEST_P(ClientStatements, TheRegistryAndErrorLogOfOtherUsersAreNotReadable) {
  const std::string c = std::to_string(AdminCompany());
  // Both users get rows with the same company, number 5 and program. Only the user tells them
  // apart, so a filter on the other keys would return two rows instead of one.
  for (const char* user : {"ADMIN", "AJENO"}) {
    Exec("INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, NRO_REGI, COD_USUA, COD_PROG) VALUES (5, " + c +
         ", 1, '" + user + "', 'VNMPIDUN')");
    // The SQLite value carries its own quotes because it is pasted into the INSERT as text, while
    // CURRENT_TIMESTAMP must stay unquoted.
    const std::string now = IsPg() ? "CURRENT_TIMESTAMP" : "'2024-03-05 10:00:00.000'";
    Exec(
        "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA,"
        " COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES ('x', " +
        now + ", 'A', " + c + ", 5, '" + user + "', 'VNMPIDUN', " + now + ", 0, 'de " + user +
        "')");
  }
  const std::string token = SignInAdmin();
  // A null user stands for the session's own and finds ADMIN's row. Naming another user is not an
  // error here: the packet comes back with 0 rows.
  for (const Variant& user : {Variant::Null(), Variant("AJENO")}) {
    TClientDataSet rows;
    rows.LoadFromXml(Host().GetPacket(token, "DtsPGnRgpro", "",
                                      {{"PSM_COD_EMPR", ftSmallint, Variant(AdminCompany())},
                                       {"PIN_RMT_IPRO", ftInteger, Variant(int32_t{5})},
                                       {"PST_COD_PROG", ftString, Variant::Null()},
                                       {"PST_COD_USUA", ftString, user}}));
    EXPECT_EQ(rows.RecordCount(), user.IsNull() ? 1 : 0);
    if (user.IsNull()) {
      EXPECT_EQ(rows.FieldByName("COD_USUA").AsString(), "ADMIN");
    }
  }
  // This request has no user parameter at all, so the restriction to ADMIN has to come from the
  // session.
  TClientDataSet log;
  log.LoadFromXml(Host().GetPacket(token, "DtsPGnDloge", "",
                                   {{"PSM_COD_EMPR", ftSmallint, Variant(AdminCompany())},
                                    {"PIN_RMT_LOGP", ftInteger, Variant(int32_t{5})},
                                    {"PST_COD_PROG", ftString, Variant::Null()}}));
  ASSERT_EQ(log.RecordCount(), 1);
  EXPECT_EQ(log.FieldByName("TXT_ERRO").AsString(), "de ADMIN");
  // Progreso answers the session's own runs only.
  for (const char* user : {"admin ", "AJENO"}) {
    std::vector<Variant> args = {
        Variant::ArrayOf({Variant(int32_t{AdminCompany()}), Variant(int32_t{5}),
                          Variant("VNMPIDUN"), Variant(user)}),
        Variant::ArrayOf({}), Variant(std::string())};
    const bool own = std::string(user) != "AJENO";
    EXPECT_EQ(Host().Invoke(token, "Progreso", args).AsInteger(), own ? 0 : 1) << user;
    if (own) {
      EXPECT_EQ(args[1][2].AsInteger(), 1);
    } else {
      EXPECT_THAT(args[2].AsString(), HasSubstr("no es el de la sesión"));
    }
  }
}

// TEST_P bodies do not run until they are instantiated with parameters. IsPg() tells the backends
// apart inside the tests.
VELORA_INSTANTIATE_BACKENDS(ClientStatements);

}  // namespace
}  // namespace velora
