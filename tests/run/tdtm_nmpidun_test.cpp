/*
 * Checks the module TDtmNmPidun in two groups. The plain tests build it without a server and
 * compare its statements, fields and export settings with literal values and with the known
 * statements. The TEST_P tests run for each instantiated pair of backend and access, and each
 * starts a suite server, configures a connection from it and hands the module that connection
 * before opening a dataset. The caption hook and the packet size are also set before Open, because
 * opening fires the first and uses the second. What the lists then hold is compared with the demo
 * sizes, a direct query and the server's log.
 */
#include <gtest/gtest.h>
#include <velora/framework/client_statement.h>
#include <velora/framework/application.h>
#include <velora/data/squery.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/run/tdtm_nmpidun.h>

#include "tests/support/suite_server.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace velora {
namespace {

using testing::TBackend;
using testing::TSuiteServer;

// One expected field, in the order the brace lists below fill it. Size is the width for String and
// FixedChar fields and 0 for the numeric and date types.
struct TFieldRow {
  const char* Name;
  TFieldType Type;
  int32_t Size;
  const char* Label;
  bool Required;
};

// Compares by position, so a reordered field fails even when the set is the same. The ASSERT on
// the count keeps the loop from indexing past the dataset's fields, but it only leaves this
// helper: the calling test goes on with its next check.
void ExpectFields(SClientDataSet& pDataset, const std::vector<TFieldRow>& pRows) {
  ASSERT_EQ(pDataset.FieldCount(), static_cast<int>(pRows.size()));
  for (std::size_t i = 0; i < pRows.size(); ++i) {
    const TField& field = pDataset.Fields(static_cast<int>(i));
    EXPECT_EQ(field.FieldName(), pRows[i].Name);
    EXPECT_EQ(field.DataType(), pRows[i].Type) << pRows[i].Name;
    EXPECT_EQ(field.Size(), pRows[i].Size) << pRows[i].Name;
    EXPECT_EQ(field.DisplayLabel(), pRows[i].Label) << pRows[i].Name;
    EXPECT_EQ(field.Required(), pRows[i].Required) << pRows[i].Name;
  }
}

TEST(TDtmNmPidun, DatasetsCarryTheirProvidersStatementsAndFields) {
  TDtmNmPidun dtm;
  SClientDataSet& employees = dtm.CdsNmPidun();
  EXPECT_EQ(employees.Name(), "CdsNmPidun");
  EXPECT_EQ(employees.ProviderName(), "DtsPNmPidun");
  // Five lines make the text below, since CommandText ends every line with a CR LF, the last one
  // included. A condition added later as a sixth line therefore starts on a line of its own.
  EXPECT_EQ(employees.SQL().Count(), 5u);
  EXPECT_EQ(employees.CommandText(),
            "SELECT COD_EMPL,NOM_EMPL,APE_EMPL,\r\nTEL_MOVI,BOX_MAIL,TIP_DOCU,\r\n"
            "PAI_RESI,DTO_RESI,MPI_RESI,\r\nNAC_IONA,DIR_RESI\r\nFROM BI_EMPLE\r\n");
  EXPECT_EQ(employees.Company(), 0);
  EXPECT_FALSE(employees.SAuditFields());
  ExpectFields(employees, {{"COD_EMPL", TFieldType::Float, 0, "Identificación", true},
                           {"NOM_EMPL", TFieldType::String, 40, "Nombre", false},
                           {"APE_EMPL", TFieldType::String, 40, "Apellidos", false},
                           {"TEL_MOVI", TFieldType::String, 20, "Teéfono Movil", false},
                           {"BOX_MAIL", TFieldType::String, 250, "eMail", false},
                           {"TIP_DOCU", TFieldType::FixedChar, 1, "Tipo Documento", false},
                           {"PAI_RESI", TFieldType::SmallInt, 0, "País", false},
                           {"DTO_RESI", TFieldType::SmallInt, 0, "Departamento", false},
                           {"MPI_RESI", TFieldType::SmallInt, 0, "Municipio", false},
                           {"NAC_IONA", TFieldType::FixedChar, 1, "Nacionalidad", false},
                           {"DIR_RESI", TFieldType::String, 100, "Dirección", false}});

  SClientDataSet& contracts = dtm.CdsContr();
  EXPECT_EQ(contracts.Name(), "CdsContr");
  EXPECT_EQ(contracts.ProviderName(), "DtsPContr");
  // An ASSERT, because the lines at index 5 and 7 are read next.
  ASSERT_EQ(contracts.SQL().Count(), 8u);
  EXPECT_EQ(contracts.SQL()[5], "FROM NM_CONTR A,BI_EMPLE B");
  EXPECT_EQ(contracts.SQL()[7], "AND A.COD_EMPL = B.COD_EMPL");
  ExpectFields(contracts, {{"COD_EMPL", TFieldType::Float, 0, "Identificación", true},
                           {"NRO_CONT", TFieldType::FixedChar, 12, "Cotnrato", true},
                           {"COD_AREA", TFieldType::Integer, 0, "Código de Área", false},
                           {"COD_CARG", TFieldType::FixedChar, 6, "Cargo", false},
                           {"FEC_INGR", TFieldType::DateTime, 0, "Fecha de Ingreso", false},
                           {"SUE_BASI", TFieldType::Float, 0, "Sueldo Básico", false},
                           {"NOM_EMPL", TFieldType::String, 40, "Nombre", false},
                           {"APE_EMPL", TFieldType::String, 40, "Apellido", false},
                           {"DIR_RESI", TFieldType::String, 100, "Dirección", false},
                           {"SEX_EMPL", TFieldType::FixedChar, 1, "Sexo", false},
                           {"TEL_TRAB", TFieldType::String, 20, "Teléfono Trabajo", false},
                           {"TEL_MOVI", TFieldType::String, 20, "Teléfono Móvil", false},
                           {"BOX_MAIL", TFieldType::String, 250, "eMail", false}});
  // The statement joins two tables, so the origin keeps the alias that the bare field name lacks.
  // The test against the known statements looks columns up by this form.
  EXPECT_EQ(contracts.FieldOrigin("NOM_EMPL"), "B.NOM_EMPL");
}

// The module's two export filters with the settings the module gives them; whatever the PDF
// says of its maker names our own engine.
TEST(TDtmNmPidun, ExportFiltersCarryTheModulesSettings) {
  TDtmNmPidun dtm;
  const report::TPdfExport& pdf = dtm.frxPDFExport;
  EXPECT_TRUE(pdf.ShowProgress);
  EXPECT_FALSE(pdf.OverwritePrompt);
  EXPECT_EQ(pdf.ImageQuality, 95);
  EXPECT_TRUE(pdf.AllowPrint && pdf.AllowModify && pdf.AllowCopy && pdf.AllowAnnotate);
  // rfind with position 0 can match only at the start, so this is a prefix test: text may follow
  // the maker's name but not precede it.
  for (const std::string& maker : {pdf.Author, pdf.Subject, pdf.Creator})
    EXPECT_EQ(maker.rfind("Velora Report", 0), 0u) << maker;
  const report::TSimpleTextExport& text = dtm.frxSimpleTextExport;
  EXPECT_TRUE(text.ShowProgress);
  EXPECT_FALSE(text.OverwritePrompt);
  EXPECT_FALSE(text.Frames);
  EXPECT_FALSE(text.EmptyLines);
  EXPECT_FALSE(text.OEMCodepage);
  EXPECT_TRUE(text.DeleteEmptyColumns);
}

// Parameter 0 is the database backend and parameter 1 the way the server is reached. The fixture
// needs a name other than TDtmNmPidun because GoogleTest does not let TEST and TEST_P share a
// suite.
class TDtmNmPidunServer
    : public ::testing::TestWithParam<std::tuple<TBackend, TSuiteServer::TAccess>> {};

// The server reads the datasets' statements with the types of these fields: every field is a
// column of its known statement of the same type, and the statement is the dataset's.
TEST(TDtmNmPidun, FieldsAreTheColumnsOfTheKnownStatementsTheServerReads) {
  TDtmNmPidun dtm;
  // The order matters: index d also picks the entry of KnownStatements, employees first and
  // contracts second.
  SClientDataSet* datasets[] = {&dtm.CdsNmPidun(), &dtm.CdsContr()};
  for (std::size_t d = 0; d < 2; ++d) {
    SClientDataSet& dataset = *datasets[d];
    const TClientStatement read = ReadClientStatement(dataset.CommandText());
    // Compares addresses, so the text must be recognised as that very entry and not just as one
    // with equal columns. It is an ASSERT because the loop dereferences read.Known.
    ASSERT_EQ(read.Known, &KnownStatements()[d]) << dataset.Name();
    for (int i = 0; i < dataset.FieldCount(); ++i) {
      const TField& field = dataset.Fields(i);
      const std::string origin = dataset.FieldOrigin(field.FieldName());
      const auto column =
          std::find_if(read.Known->Columns.begin(), read.Known->Columns.end(),
                       [&](const TStatementColumn& pColumn) { return origin == pColumn.Name; });
      // Must stop the test here, as the next line dereferences the iterator.
      ASSERT_NE(column, read.Known->Columns.end()) << origin;
      EXPECT_EQ(column->Type, field.DataType()) << origin;
    }
  }
}

TEST_P(TDtmNmPidunServer, OpeningTheEmployeesSetsTheCaptionAndTheContractsLeaveIt) {
  TDemoDataSize size;
  // One company with 25 employees, which is the number the caption has to show.
  size.InCompanies = 1;
  size.InEmployees = 25;
  size.InDepartments = 1;
  size.InMunicipalities = 1;
  size.InLocalities = 1;
  TSuiteServer server(std::get<0>(GetParam()), "dtmnmpidun", size);
  if (!server.Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
  SDCOMConnection cnx;
  server.Configure(cnx, std::get<1>(GetParam()));
  // Declared after the connection and the server, so it is destroyed before them; the module is
  // given only the connection's address.
  TDtmNmPidun dtm;
  dtm.SetRemoteServer(&cnx);
  std::vector<std::string> captions;
  dtm.SetCaptionHook([&](const std::string& pStCaption) { captions.push_back(pStCaption); });

  dtm.CdsNmPidun().Open();
  // Comparing the whole vector also proves that one open sets the caption exactly once.
  ASSERT_EQ(captions, std::vector<std::string>{"Empleados a Procesar (25)"});
  EXPECT_EQ(dtm.CdsNmPidun().FieldByName("NOM_EMPL").DisplayLabel(), "Nombre");
  dtm.CdsContr().Open();
  EXPECT_EQ(captions.size(), 1u);
  EXPECT_GE(dtm.CdsContr().RecordCount(), 25);

  // The user's condition that matches nobody.
  dtm.CdsNmPidun().Close();
  // Changes the statement while the dataset is closed; the next Open sends it with the condition
  // as its last line.
  dtm.CdsNmPidun().SQL().Add("WHERE 1 = 0");
  dtm.CdsNmPidun().Open();
  EXPECT_EQ(captions.back(), "Empleados a Procesar (0)");
  // The handler counts CdsNmPidun whatever it is given.
  dtm.CdsNmPidunAfterOpen(dtm.CdsContr());
  // CdsContr is still open with at least 25 rows, so a count taken from the argument would not
  // read 0.
  EXPECT_EQ(captions.back(), "Empleados a Procesar (0)");
}

// The provider lines of the remote server's log, "provider" onwards up to the user.
std::vector<std::string> ProviderCalls(const TSuiteServer& pServer, const std::string& pStName) {
  std::vector<std::string> calls;
  for (const std::string& line : pServer.LogLines()) {
    // A log line that holds "provider DtsPNmPidun skip=0 rows=10 count user=..." yields the part
    // from "provider" to "count"; lines without the provider's name are passed over.
    const std::size_t at = line.find("provider " + pStName);
    if (at == std::string::npos) continue;
    calls.push_back(line.substr(at, line.find(" user=", at) - at));
  }
  return calls;
}

// A list larger than one packet: the open holds the first packet only while the caption
// counts the whole list; navigation past the rows held and FetchAll bring the rest, in the
// list's order, each packet asked for from where the last one ended.
TEST_P(TDtmNmPidunServer, AListLargerThanAPacketComesInPacketsOnDemand) {
  // 47 is no multiple of 10, so the list takes five packets and the last one holds only 7 rows.
  constexpr int kRows = 47;
  constexpr int32_t kPacket = 10;
  TSuiteServer server(std::get<0>(GetParam()), "dtmpaquetes", testing::SmallDemo(kRows));
  if (!server.Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
  SQuery expected(&server.Db());
  // Read straight from the database, past the provider, in the order that the packets must keep
  // when they are joined.
  expected.SQL().SetText("SELECT COD_EMPL FROM BI_EMPLE ORDER BY COD_EMPR, COD_EMPL");
  expected.Open();
  std::vector<double> whole;
  for (; !expected.Eof(); expected.Next()) whole.push_back(expected.Fields()[0].AsFloat());
  ASSERT_EQ(whole.size(), static_cast<std::size_t>(kRows));

  SDCOMConnection cnx;
  server.Configure(cnx, std::get<1>(GetParam()));
  TDtmNmPidun dtm;
  dtm.SetRemoteServer(&cnx);
  std::vector<std::string> captions;
  dtm.SetCaptionHook([&](const std::string& pStCaption) { captions.push_back(pStCaption); });
  SClientDataSet& list = dtm.CdsNmPidun();
  EXPECT_EQ(list.PacketRecords(), kListPacketRecords);
  // Set before Open, which already fetches by it. The default is checked first because this call
  // replaces it.
  list.SetPacketRecords(kPacket);

  list.Open();
  EXPECT_EQ(list.RecordCount(), kPacket);
  EXPECT_TRUE(list.MoreRows());
  EXPECT_EQ(captions, std::vector<std::string>{"Empleados a Procesar (47)"});
  // 47 against the 10 rows held: the total came with the opening packet, and asking for it must
  // not fetch more.
  EXPECT_EQ(list.TotalRecordCount(), kRows);
  EXPECT_EQ(list.RecordCount(), kPacket) << "the count fetched rows";

  // Next past the last row held brings the next packet and moves into it.
  std::vector<double> codes;
  // Collects 13 codes. Next on row 10 fetches rows 11 to 20, and after the 13th code Next runs
  // once more before the condition ends the loop. That leaves row 14 current, kPacket + 4, with 20
  // rows held.
  for (list.First(); codes.size() < static_cast<std::size_t>(kPacket) + 3; list.Next()) {
    ASSERT_FALSE(list.Eof());
    codes.push_back(list.FieldByName("COD_EMPL").AsFloat());
  }
  EXPECT_EQ(list.RecordCount(), 2 * kPacket);
  EXPECT_EQ(list.RecNo(), kPacket + 4);

  // Asks for the 27 missing rows in a single call and must leave row 14 current.
  list.FetchAll();
  EXPECT_FALSE(list.MoreRows());
  EXPECT_EQ(list.RecNo(), kPacket + 4) << "fetching moved the current row";
  codes.clear();
  for (list.First(); !list.Eof(); list.Next()) codes.push_back(list.FieldByName("COD_EMPL").AsFloat());
  // Equality of the whole vectors shows that no row was lost, repeated or moved where two packets
  // meet.
  EXPECT_EQ(codes, whole);
  EXPECT_EQ(list.TotalRecordCount(), kRows);

  // A closed list starts again from its first packet; Last fetches the rest first.
  list.Close();
  list.Open();
  EXPECT_EQ(list.RecordCount(), kPacket);
  // Unlike FetchAll, Last goes on in packets of 10, as the log checked below shows.
  list.Last();
  EXPECT_EQ(list.RecordCount(), kRows);
  EXPECT_EQ(list.FieldByName("COD_EMPL").AsFloat(), whole.back());

  if (std::get<1>(GetParam()) == TSuiteServer::TAccess::Remote) {
    const std::string big = std::to_string(INT32_MAX);
    // The first three calls are the open, the Next past row 10 and FetchAll; the other five are
    // the second open and Last. Each skip equals the rows already held, and only an opening call
    // asks for the count. Neither TotalRecordCount nor the walk over fetched rows adds a line.
    EXPECT_EQ(ProviderCalls(server, "DtsPNmPidun"),
              (std::vector<std::string>{
                  "provider DtsPNmPidun skip=0 rows=10 count", "provider DtsPNmPidun skip=10 rows=10",
                  "provider DtsPNmPidun skip=20 rows=" + big,
                  "provider DtsPNmPidun skip=0 rows=10 count", "provider DtsPNmPidun skip=10 rows=10",
                  "provider DtsPNmPidun skip=20 rows=10", "provider DtsPNmPidun skip=30 rows=10",
                  "provider DtsPNmPidun skip=40 rows=10"}));
  }
}

// With PacketRecords 0 the list opens with its count and no rows: what a run without a grid
// needs. Its size is the whole list's, and the rows still come when asked for.
TEST_P(TDtmNmPidunServer, AListOpenedWithItsCountOnlyHoldsNoRows) {
  TSuiteServer server(std::get<0>(GetParam()), "dtmcuenta", testing::SmallDemo(23));
  if (!server.Available()) GTEST_SKIP() << "VELORA_PG_CONNINFO no está definida";
  // Below the 23 employees, so that a list cut at the limit would show in the counts.
  server.LimitRows(20);
  SDCOMConnection cnx;
  server.Configure(cnx, std::get<1>(GetParam()));
  TDtmNmPidun dtm;
  dtm.SetRemoteServer(&cnx);
  SClientDataSet& list = dtm.CdsContr();
  // Zero asks for no rows at all; it does not mean an unlimited packet.
  list.SetPacketRecords(0);
  list.Open();
  EXPECT_TRUE(list.Active());
  EXPECT_EQ(list.RecordCount(), 0);
  const int64_t contracts = list.TotalRecordCount();
  EXPECT_GT(contracts, 20) << "the list is larger than the row limit";
  EXPECT_EQ(list.RecordCount(), 0);
  // The fields are there without any row, the same 13 that the first test lists.
  EXPECT_EQ(list.FieldCount(), 13);
  list.FetchAll();
  // More than 20 rows arrive, so the limit does not shorten a list fetched this way.
  EXPECT_EQ(list.RecordCount(), contracts);
}

// GoogleTest runs TEST_P bodies only for an instantiated suite, so the server tests above depend
// on this line.
VELORA_INSTANTIATE_SERVERS(Backends, TDtmNmPidunServer);

}  // namespace
}  // namespace velora
