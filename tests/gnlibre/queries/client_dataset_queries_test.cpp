// ReConsultar and SentenciaWhere on client datasets of the application server, through the
// test in-process server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <velora/framework/sclient_dataset.h>
#include <velora/gnlibre/queries/query_reexec.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include "tests/framework/test_server.h"

namespace velora {
namespace {

// The dataset asks the in-process server through its connection, so the server's packet count and
// its last request show whether ReConsultar went back for data or stayed on the rows it had.
class ClientDataSetQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    FCds.SetName("CdsEmpleados");
    FCds.SetRemoteServer(&FServer.Connection());
    FCds.SetProviderName("DtsPNmPidun");
    FCds.CreateParam("PSM_COD_EMPR", ftSmallint);
    FCds.CreateParam("PST_COD_PROG", ftString);
    FCds.CreateParam("PIN_RMT_IPRO", ftInteger);
  }
  int32_t Packets() { return FServer.Connection().AppServer().Call("PacketCount").AsInteger(); }
  // Element 2 of the recorded request is its parameter list. An entry reads NAME=value:Type, so a
  // comparison covers the value and the type it was sent with.
  std::vector<std::string> SentParams() {
    const Variant request = FServer.Connection().AppServer().Call("LastRequest");
    std::vector<std::string> result;
    for (const Variant& param : request[2].Elements()) result.push_back(param.AsString());
    return result;
  }

  testing::TTestServerSession FServer;
  SClientDataSet FCds;
  TDtmGnLibre FLib;
};

TEST_F(ClientDataSetQueries, SameValuesOnAnOpenDatasetOnlyMoveToTheFirstRecord) {
  // The first parameter is declared Smallint, so 70000 is cut to 16 bits: 70000 - 65536 = 4464,
  // the value the request carries.
  FLib.ReConsultar(FCds, {int32_t(70000), "VNmPidun", int32_t(9)});
  EXPECT_EQ(Packets(), 1);
  EXPECT_EQ(SentParams(),
            (std::vector<std::string>{"PSM_COD_EMPR=4464:Smallint", "PST_COD_PROG=VNmPidun:String",
                                      "PIN_RMT_IPRO=9:Integer"}));
  // Leaves the first record on purpose, so that the RecNo of 1 checked below can be put down to
  // ReConsultar.
  FCds.Last();
  // Compared with the value the parameter holds, 4464, and not with the 70000 first passed:
  // nothing changed, no new packet.
  FLib.ReConsultar(FCds, {int16_t(4464), "VNmPidun", int32_t(9)});
  EXPECT_EQ(Packets(), 1);
  EXPECT_EQ(FCds.RecNo(), 1);
  // The last argument forces a request although the values are equal.
  FLib.ReConsultar(FCds, {int16_t(4464), "VNmPidun", int32_t(9)}, true);
  EXPECT_EQ(Packets(), 2);
  // A null value counts as changed and leaves its parameter as it was.
  FLib.ReConsultar(FCds, {int16_t(1), Variant::Null()});
  EXPECT_EQ(Packets(), 3);
  EXPECT_EQ(SentParams(),
            (std::vector<std::string>{"PSM_COD_EMPR=1:Smallint", "PST_COD_PROG=VNmPidun:String",
                                      "PIN_RMT_IPRO=9:Integer"}));
}

TEST_F(ClientDataSetQueries, UnsetInputParameterIsNamedAndTheDatasetStaysClosed) {
  try {
    // Two values for three parameters: PIN_RMT_IPRO stays unset. The message counts parameters
    // from 1, and the packet count of 0 shows that the check comes before the request.
    FLib.ReConsultar(FCds, {int16_t(1), "VNmPidun"});
    ADD_FAILURE();
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "No se ha asignado el parámetro 3 de la consulta CdsEmpleados");
  }
  EXPECT_FALSE(FCds.Active());
  EXPECT_EQ(Packets(), 0);
}

TEST_F(ClientDataSetQueries, SentenciaWhereReadsTheCommandText) {
  FCds.SetCommandText("select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0\r\n");
  // The text from the where to the end comes back as written, with its double blanks and its line
  // end.
  EXPECT_EQ(FLib.SentenciaWhere(FCds), "where  cod_mpio =  0\r\n");
  // Refilled by lines instead of SetCommandText. Without a where clause the result is an empty
  // text.
  FCds.SQL().Clear();
  FCds.SQL().Add("SELECT A FROM T");
  EXPECT_EQ(FLib.SentenciaWhere(FCds), "");
}

}  // namespace
}  // namespace velora
