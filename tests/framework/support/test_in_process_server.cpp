// An in-process application server for the framework's tests, loaded by SDCOMConnection
// through the registry of in-process servers exactly as a real one is.
//  - SignIn accepts the user "ADMIN" with the password of VELORA_TEST_PASSWORD ("clave-prueba"
//    when unset) and refuses anyone else with "usuario bloqueado".
//  - Invoke: "Echo" copies argument 0 into argument 1 and the method name into argument 2 and
//    answers the number of arguments; "LastRequest" answers [provider, command text, params
//    as name=value texts] of the last GetPacket; "PacketCount" the number of GetPacket calls;
//    "CallLength" the length its caller gave the call ("Ordinary" or "Long"); any other method
//    fails.
//  - GetPacket answers, for "DtsPNmPidun", three employees whose packet types differ from the
//    dataset's persistent fields (COD_EMPL as i4, PAI_RESI as i4, an extra column); for
//    "DtsPVacio" no rows; for "DtsPSinFin" (a server that never ends its answer) one row a
//    packet while the request skips fewer than 3 rows, none after, each packet saying that
//    more remain, texts as wide as their value (the third the widest); for "DtsPMalo" the same
//    whose second packet holds a second row with COD_EMPL 99999 (too large for a SmallInt
//    field); anything else fails.
//  - "Settings" answers the settings text its factory was given.
// Every data call before a sign-in is refused with kErrNotSignedIn.

#include <cstdlib>
#include <string>
#include <vector>

#include <velora/data/client_dataset.h>
#include <velora/protocol/app_server.h>
#include <velora/framework/in_process_export.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

class TTestServer : public IAppServer {
 public:
  explicit TTestServer(std::string pStSettings) : FSettings(std::move(pStSettings)) {}

  void SignIn(const std::string& pStUser, const std::string& pStPassword) override {
    const char* expected = std::getenv("VELORA_TEST_PASSWORD");
    if (pStUser != "ADMIN" || pStPassword != (expected != nullptr ? expected : "clave-prueba"))
      throw EAppServerError(kErrSignInRefused, "usuario bloqueado");
    FSignedIn = true;
  }

  Variant DoInvoke(std::string_view pStMethod, std::vector<Variant>& pArgs,
                   TCallLength pLength) override {
    CheckSession();
    if (SameText(pStMethod, "Echo")) {
      if (pArgs.size() >= 2) pArgs[1] = pArgs[0];
      if (pArgs.size() >= 3) pArgs[2] = std::string(pStMethod);
      return static_cast<int32_t>(pArgs.size());
    }
    if (SameText(pStMethod, "LastRequest")) return FLastRequest;
    if (SameText(pStMethod, "PacketCount")) return FPacketCount;
    if (SameText(pStMethod, "CallLength"))
      return std::string(pLength == TCallLength::Long ? "Long" : "Ordinary");
    if (SameText(pStMethod, "Settings")) return FSettings;
    throw EAppServerError(-32601, "Método no encontrado: " + std::string(pStMethod));
  }

  std::string GetPacket(std::string_view pStProvider, std::string_view pStCommandText,
                        const std::vector<TProviderParam>& pParams,
                        const TPacketRequest& pRequest = {}) override {
    CheckSession();
    ++FPacketCount;
    std::vector<Variant> params;
    for (const TProviderParam& param : pParams)
      params.emplace_back(param.Name + "=" +
                          (param.Value.IsNull() ? "<null>" : param.Value.AsString()) + ":" +
                          DataTypeName(param.DataType));
    FLastRequest = Variant::ArrayOf(
        {std::string(pStProvider), std::string(pStCommandText), Variant::ArrayOf(params)});
    TClientDataSet cds;
    if (SameText(pStProvider, "DtsPSinFin") || SameText(pStProvider, "DtsPMalo")) {
      const std::string name(static_cast<std::size_t>(pRequest.Skip) + 1, 'n');
      std::string packet =
          "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA>"
          "<FIELDS><FIELD attrname=\"COD_EMPL\" fieldtype=\"i4\"/><FIELD attrname=\"NOM_EMPL\""
          " fieldtype=\"string\" WIDTH=\"" +
          std::to_string(name.size()) +
          "\"/></FIELDS><PARAMS MORE_ROWS=\"1\"/></METADATA><ROWDATA>";
      if (pRequest.Skip < 3)
        packet += "<ROW COD_EMPL=\"" + std::to_string(pRequest.Skip + 1) + "\" NOM_EMPL=\"" +
                  name + "\"/>";
      if (pRequest.Skip == 1 && SameText(pStProvider, "DtsPMalo"))
        packet += "<ROW COD_EMPL=\"99999\" NOM_EMPL=\"x\"/>";
      return packet + "</ROWDATA></DATAPACKET>";
    }
    if (SameText(pStProvider, "DtsPVacio")) {
      cds.AddField("COD_EMPL", TFieldType::Integer);
      cds.CreateDataSet();
      return cds.SaveToXml();
    }
    if (!SameText(pStProvider, "DtsPNmPidun"))
      throw EAppServerError(kErrServer, "Proveedor desconocido: " + std::string(pStProvider));
    cds.AddField("COD_EMPL", TFieldType::Integer);
    cds.AddField("NOM_EMPL", TFieldType::String, 60);
    cds.AddField("PAI_RESI", TFieldType::Integer);
    cds.AddField("EXTRA", TFieldType::String, 5);
    cds.CreateDataSet();
    const struct {
      int32_t Code;
      const char* Name;
      int32_t Country;
    } rows[] = {{101, "Ana", 57}, {102, "Luis", 57}, {103, "Marta", 58}};
    for (const auto& row : rows) {
      cds.Append();
      cds.FieldByName("COD_EMPL").SetValue(row.Code);
      cds.FieldByName("NOM_EMPL").SetValue(row.Name);
      cds.FieldByName("PAI_RESI").SetValue(row.Country);
      cds.FieldByName("EXTRA").SetValue("x");
      cds.Post();
    }
    return cds.SaveToXml();
  }

 private:
  void CheckSession() const {
    if (!FSignedIn) throw EAppServerError(kErrNotSignedIn, "sesión no iniciada");
  }

  std::string FSettings;
  bool FSignedIn = false;
  Variant FLastRequest;
  int32_t FPacketCount = 0;
};

std::unique_ptr<IAppServer> CreateServer(std::string_view pStProgId, std::string_view pStSettings) {
  if (pStProgId != "VeloraTest.Server")
    throw EAppServerError(kErrServer, "ProgID desconocido: " + std::string(pStProgId));
  return std::make_unique<TTestServer>(std::string(pStSettings));
}

}  // namespace
}  // namespace velora

extern "C" __attribute__((visibility("default"))) const VeloraInProcApi* VeloraInProcessServerApi() {
  return velora::InProcessApi<&velora::CreateServer>();
}
