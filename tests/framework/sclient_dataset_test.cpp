#include <velora/framework/sclient_dataset.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <velora/platform/exceptions.h>
#include "tests/framework/test_server.h"

namespace velora {
namespace {

using testing::TTestServerSession;

// The employee list with persistent fields, as the employee data module declares it.
void DefineEmployees(SClientDataSet& pCds, SDCOMConnection& pCnx) {
  pCds.SetRemoteServer(&pCnx);
  pCds.SetProviderName("DtsPNmPidun");
  pCds.SQL().Add("SELECT COD_EMPL,NOM_EMPL,PAI_RESI");
  pCds.SQL().Add("FROM BI_EMPLE");
  pCds.AddPersistentField({"COD_EMPL", TFieldType::Float, 0, "Identificación", true});
  pCds.AddPersistentField({"NOM_EMPL", TFieldType::String, 3, "Nombre"});
  pCds.AddPersistentField({"PAI_RESI", TFieldType::SmallInt, 0, "País"});
}

std::vector<std::string> RequestOf(SDCOMConnection& pCnx) {
  const Variant request = pCnx.AppServer().Call("LastRequest");
  std::vector<std::string> result{request[0].AsString(), request[1].AsString()};
  for (const Variant& param : request[2].Elements()) result.push_back(param.AsString());
  return result;
}

TEST(SClientDataSet, PersistentFieldsFixTheColumnsOfTheOpenDataset) {
  TTestServerSession server;
  SClientDataSet cds;
  cds.SetName("CdsNmPidun");
  DefineEmployees(cds, server.Connection());
  int opened = 0;
  cds.SetAfterOpen([&](SClientDataSet& pCds) { opened = pCds.RecordCount(); });
  cds.Open();
  EXPECT_TRUE(cds.Active());
  EXPECT_EQ(opened, 3);
  ASSERT_EQ(cds.FieldCount(), 3);  // the packet's EXTRA column is not a field
  const struct {
    const char* Name;
    TFieldType Type;
    int32_t Size;
    const char* Label;
    bool Required;
  } fields[] = {{"COD_EMPL", TFieldType::Float, 0, "Identificación", true},
                {"NOM_EMPL", TFieldType::String, 3, "Nombre", false},
                {"PAI_RESI", TFieldType::SmallInt, 0, "País", false}};
  for (int i = 0; i < 3; ++i) {
    const TField& field = cds.Fields(i);
    EXPECT_EQ(field.FieldName(), fields[i].Name);
    EXPECT_EQ(field.DataType(), fields[i].Type) << fields[i].Name;
    EXPECT_EQ(field.Size(), fields[i].Size) << fields[i].Name;
    EXPECT_EQ(field.DisplayLabel(), fields[i].Label);
    EXPECT_EQ(field.Required(), fields[i].Required) << fields[i].Name;
  }
  // Values converted to the fields' types: the packet's i4 code is a double here, the text is
  // cut to the field's size.
  EXPECT_EQ(cds.RecNo(), 1);
  EXPECT_EQ(cds.FieldByName("COD_EMPL").Value().Type(), TVarType::Double);
  EXPECT_EQ(cds.FieldByName("PAI_RESI").Value().Type(), TVarType::SmallInt);
  ASSERT_TRUE(cds.Locate("COD_EMPL", int32_t(103)));
  EXPECT_EQ(cds.FieldByName("nom_empl").AsString(), "Mar");
  EXPECT_FALSE(cds.IsEmpty());
  cds.Close();
  EXPECT_FALSE(cds.Active());
  EXPECT_EQ(cds.FieldCount(), 3);  // persistent fields stay
  EXPECT_EQ(cds.Fields(0).DisplayLabel(), "Identificación");
}

TEST(SClientDataSet, ClientSideFilterAppliesToTheRowsLoaded) {
  TTestServerSession server;
  SClientDataSet cds;
  DefineEmployees(cds, server.Connection());
  cds.SetFilter("PAI_RESI = 57");
  cds.SetFiltered(true);
  cds.Open();
  EXPECT_EQ(cds.RecordCount(), 2);
  EXPECT_FALSE(cds.Locate("COD_EMPL", int32_t(103)));
  cds.SetFiltered(false);
  EXPECT_EQ(cds.RecordCount(), 3);
}

TEST(SClientDataSet, WithoutPersistentFieldsThePacketDecides) {
  TTestServerSession server;
  SClientDataSet cds;
  cds.SetRemoteServer(&server.Connection());
  cds.SetProviderName("DtsPNmPidun");
  cds.SetCommandText("select * from bi_emple");
  cds.Open();
  EXPECT_FALSE(cds.HasPersistentFields());
  EXPECT_EQ(cds.FieldCount(), 4);
  EXPECT_EQ(cds.FieldByName("COD_EMPL").DataType(), TFieldType::Integer);
  cds.Open();  // already open: nothing happens
  EXPECT_EQ(cds.RecordCount(), 3);
  // The packet's fields are not persistent: the first persistent field replaces them.
  cds.Close();
  cds.AddPersistentField({"NOM_EMPL", TFieldType::String, 40, "Nombre", false, "E.NOM_EMPL"});
  ASSERT_EQ(cds.FieldCount(), 1);
  EXPECT_EQ(cds.FieldOrigin("NOM_EMPL"), "E.NOM_EMPL");
  EXPECT_EQ(cds.FieldOrigin("COD_EMPL"), "");
  cds.Open();
  EXPECT_EQ(cds.FieldCount(), 1);
  EXPECT_EQ(cds.RecordCount(), 3);
}

TEST(SClientDataSet, SendsTheCommandTextAndTypedParameters) {
  TTestServerSession server;
  SClientDataSet cds;
  cds.SetRemoteServer(&server.Connection());
  cds.SetProviderName("DtsPVacio");
  cds.CreateParam("PSM_COD_EMPR", ftSmallint).SetAsSmallInt(1);
  cds.CreateParam("PST_COD_PROG", ftString);
  cds.SQL().Add("SELECT * FROM GN_RGPRO WHERE RMT_IPRO = :PIN_RMT_IPRO");
  ASSERT_EQ(cds.Params().Count(), 3u);
  EXPECT_EQ(cds.Params()[2].Name(), "PIN_RMT_IPRO");
  cds.Params()[2].SetAsInteger(77);
  cds.Open();
  EXPECT_TRUE(cds.IsEmpty());
  EXPECT_EQ(
      RequestOf(server.Connection()),
      (std::vector<std::string>{
          "DtsPVacio", "SELECT * FROM GN_RGPRO WHERE RMT_IPRO = :PIN_RMT_IPRO\r\n",
          "PSM_COD_EMPR=1:Smallint", "PST_COD_PROG=<null>:String", "PIN_RMT_IPRO=77:Integer"}));
  // Parameter values survive a new statement that keeps their names.
  cds.Close();
  cds.SetCommandText("SELECT * FROM GN_RGPRO WHERE RMT_IPRO = :pin_rmt_ipro");
  EXPECT_EQ(cds.ParamByName("PIN_RMT_IPRO").AsInteger(), 77);
  EXPECT_EQ(cds.CommandText(), "SELECT * FROM GN_RGPRO WHERE RMT_IPRO = :pin_rmt_ipro");
  EXPECT_EQ(cds.SQL().Count(), 1u);
}

TEST(SClientDataSet, StatementLinesAndCommandTextAreOne) {
  SClientDataSet cds;
  cds.SetCommandText("select * from gn_paise\n");
  EXPECT_EQ(cds.CommandText(), "select * from gn_paise\n");
  EXPECT_EQ(cds.SQL().Count(), 1u);
  cds.SQL().Add("where cod_pais > 0");
  EXPECT_EQ(cds.CommandText(), "select * from gn_paise\r\nwhere cod_pais > 0\r\n");
  cds.SQL().Clear();
  EXPECT_EQ(cds.CommandText(), "");
}

TEST(SClientDataSet, FieldOriginNamesTheColumnOfTheStatement) {
  SClientDataSet cds;
  cds.AddPersistentField({"COD_EMPL", TFieldType::Float, 0, "Identificación", true, "A.COD_EMPL"});
  cds.AddPersistentField({"NOM_EMPL", TFieldType::String, 40, "Nombre"});
  EXPECT_EQ(cds.FieldOrigin("cod_empl"), "A.COD_EMPL");
  EXPECT_EQ(cds.FieldOrigin("NOM_EMPL"), "NOM_EMPL");
  EXPECT_EQ(cds.FieldOrigin("NADA"), "");
  EXPECT_THROW(cds.AddPersistentField({"X", TFieldType::String, 1, "", false, "A.X; DROP"}),
               EDatabaseError);
}

TEST(SClientDataSet, LoadsAPacketWithoutProviderOrAfterOpen) {
  TClientDataSet source;
  source.AddField("PAI_RESI", TFieldType::LargeInt);
  source.AddField("OTRA", TFieldType::String, 5);
  source.CreateDataSet();
  source.Append();
  source.Fields(0).SetAsLargeInt(57);
  source.Post();
  SClientDataSet cds;
  cds.AddPersistentField({"PAI_RESI", TFieldType::SmallInt, 0, "País"});
  bool opened = false;
  cds.SetAfterOpen([&](SClientDataSet&) { opened = true; });
  cds.SetXMLData(source.SaveToXml());
  EXPECT_TRUE(cds.Active());
  EXPECT_FALSE(opened);
  EXPECT_EQ(cds.FieldCount(), 1);
  EXPECT_EQ(cds.Fields(0).AsSmallInt(), 57);
  cds.Close();
  EXPECT_THROW(cds.SetXMLData("<DATAPACKET"), EDatabaseError);
  EXPECT_FALSE(cds.Active());
  // A value the field's type cannot hold names the field and leaves the dataset closed.
  SClientDataSet texts;
  texts.AddPersistentField({"OTRA", TFieldType::Integer});
  source.Edit();
  source.Fields(1).SetAsString("abc");
  source.Post();
  try {
    texts.SetXMLData(source.SaveToXml());
    ADD_FAILURE();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("valor no válido para el campo OTRA: ", 0), 0u)
        << error.what();
  }
  EXPECT_FALSE(texts.Active());
}

TEST(SClientDataSet, ForgetsAFreedRemoteServer) {
  TComponent owner;
  auto& cnx = owner.CreateComponent<SDCOMConnection>("DCOMCnction");
  SClientDataSet cds;
  cds.SetRemoteServer(&cnx);
  owner.FreeComponent(cnx);
  EXPECT_EQ(cds.RemoteServer(), nullptr);
}

// A server that says more rows remain but sends none: fetching ends there (Last, FetchAll and
// the count end), and texts of a later packet wider than the first one's are kept whole.
TEST(SClientDataSet, FetchingEndsAtAPacketWithoutRowsWhateverItSays) {
  TTestServerSession server;
  for (const bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "campos persistentes" : "campos del paquete");
    SClientDataSet cds;
    cds.SetRemoteServer(&server.Connection());
    cds.SetProviderName("DtsPSinFin");
    cds.SetCommandText("SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE");
    if (persistent) {
      cds.AddPersistentField({"COD_EMPL", TFieldType::Integer});
      cds.AddPersistentField({"NOM_EMPL", TFieldType::String, 10});
    }
    cds.SetPacketRecords(1);
    cds.Open();
    EXPECT_EQ(cds.RecordCount(), 1);
    EXPECT_TRUE(cds.MoreRows());
    cds.Last();
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_FALSE(cds.MoreRows());
    EXPECT_EQ(cds.FieldByName("NOM_EMPL").AsString(), "nnn");
    EXPECT_EQ(cds.TotalRecordCount(), 3);
    cds.Close();
    cds.Open();
    cds.FetchAll();
    EXPECT_EQ(cds.RecordCount(), 3);
    cds.Close();
  }
  EXPECT_THROW(SClientDataSet().SetPacketRecords(-2), EDatabaseError);
}

// A later packet that does not fit the fields fails whole: none of its rows stay, the current
// row stays, and the rest can still be asked for.
TEST(SClientDataSet, ALaterPacketThatDoesNotFitLeavesTheRowsHeldAsTheyWere) {
  TTestServerSession server;
  SClientDataSet cds;
  cds.SetRemoteServer(&server.Connection());
  cds.SetProviderName("DtsPMalo");
  cds.SetCommandText("SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE");
  cds.AddPersistentField({"COD_EMPL", TFieldType::SmallInt});
  cds.AddPersistentField({"NOM_EMPL", TFieldType::String, 10});
  cds.SetPacketRecords(1);
  cds.Open();
  ASSERT_EQ(cds.RecordCount(), 1);
  EXPECT_THROW(cds.GetNextPacket(), EDatabaseError);
  EXPECT_EQ(cds.RecordCount(), 1);
  EXPECT_EQ(cds.RecNo(), 1);
  EXPECT_EQ(cds.FieldByName("COD_EMPL").AsInteger(), 1);
  EXPECT_TRUE(cds.MoreRows());
  EXPECT_EQ(server.Connection().AppServer().Call("PacketCount").AsInteger(), 2);
}

TEST(SClientDataSet, RefusedOpens) {
  TTestServerSession server;
  const struct {
    const char* Case;
    std::function<void(SClientDataSet&)> Configure;
    std::string Message;
  } cases[] = {
      {"no remote server", [](SClientDataSet& pCds) { pCds.SetProviderName("DtsPNmPidun"); },
       "Error al abrir CdsPrueba: no se ha asignado el servidor remoto"},
      {"no provider", [&](SClientDataSet& pCds) { pCds.SetRemoteServer(&server.Connection()); },
       "Error al abrir CdsPrueba: no se ha asignado el proveedor"},
      {"persistent field the packet lacks",
       [&](SClientDataSet& pCds) {
         DefineEmployees(pCds, server.Connection());
         pCds.AddPersistentField({"FEC_INGR", TFieldType::DateTime, 0, "Fecha de Ingreso"});
       },
       "Error al abrir CdsPrueba: Campo 'FEC_INGR' no encontrado"},
  };
  for (const auto& item : cases) {
    SClientDataSet cds;
    cds.SetName("CdsPrueba");
    item.Configure(cds);
    try {
      cds.Open();
      ADD_FAILURE() << item.Case;
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(std::string(error.what()), item.Message) << item.Case;
    }
    EXPECT_FALSE(cds.Active()) << item.Case;
  }
  // The server's own refusal comes as it is.
  SClientDataSet cds;
  cds.SetRemoteServer(&server.Connection());
  cds.SetProviderName("DtsPNadie");
  EXPECT_THROW(cds.Open(), EAppServerError);
  EXPECT_FALSE(cds.Active());
}

}  // namespace
}  // namespace velora
