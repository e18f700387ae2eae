// An in-process application server for the framework's tests, loaded by SDCOMConnection
// through the registry of in-process servers exactly as a real one is.
//  - SignIn accepts the user "ADMIN" with the password of VELORA_TEST_PASSWORD ("clave-prueba"
//    when unset) and refuses anyone else with "usuario bloqueado".
//  - Invoke: "Echo" copies argument 0 into argument 1 and the method name into argument 2 and
//    answers the number of arguments; "LastRequest" answers [provider, command text, params
//    as name=value texts] of the last GetPacket; "PacketCount" the number of GetPacket calls;
//    any other method fails.
//  - GetPacket answers, for "DtsPNmPidun", three employees whose packet types differ from the
//    dataset's persistent fields (COD_EMPL as i4, PAI_RESI as i4, an extra column); for
//    "DtsPVacio" no rows; anything else fails.
//  - "Settings" answers the settings text its factory was given.
// Every data call before a sign-in is refused with kErrNotSignedIn.

#include <cstdlib>
#include <string>
#include <vector>

#include <velora/data/client_dataset.h>
#include <velora/framework/app_server.h>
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

  Variant Invoke(std::string_view pStMethod, std::vector<Variant>& pArgs) override {
    CheckSession();
    if (SameText(pStMethod, "Echo")) {
      if (pArgs.size() >= 2) pArgs[1] = pArgs[0];
      if (pArgs.size() >= 3) pArgs[2] = std::string(pStMethod);
      return static_cast<int32_t>(pArgs.size());
    }
    if (SameText(pStMethod, "LastRequest")) return FLastRequest;
    if (SameText(pStMethod, "PacketCount")) return FPacketCount;
    if (SameText(pStMethod, "Settings")) return FSettings;
    throw EAppServerError(-32601, "Método no encontrado: " + std::string(pStMethod));
  }

  std::string GetPacket(std::string_view pStProvider, std::string_view pStCommandText,
                        const std::vector<TProviderParam>& pParams) override {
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
