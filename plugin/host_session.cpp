/*
 * Checks the values a host hands over and copies them into the session and the application's Tag.
 * ComprobarSesion only checks, so a caller can run it first and refuse bad input with the session
 * still unchanged. EscribirSesion makes the same checks again, but only after its first
 * assignments, so a failure there leaves the session partly written.
 */
#include <velora/framework/application.h>
#include <velora/framework/server_identities.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/parse.h>
#include <velora/platform/text.h>
#include <velora/plugin/host_parameters.h>
#include <velora/plugin/host_session.h>

#include <limits>
#include <random>

namespace velora {

namespace {

// The range is tested on the 32-bit value before narrowing: "40000" parses but is refused, where
// the bare cast would give -25536.
int16_t Empresa(const std::string& pStParEmp) {
  const std::optional<int32_t> company = TryStrToInt(Trim(pStParEmp));
  if (!company || *company < std::numeric_limits<int16_t>::min() ||
      *company > std::numeric_limits<int16_t>::max())
    throw EConvertError("Error VelLoadDll: la empresa '" + pStParEmp +
                        "' no es un código de empresa válido");
  return static_cast<int16_t>(*company);
}

}  // namespace

void ComprobarSesion(const TLoadParams& pParams) {
  ComprobarLongitudParametros(pParams.pStParHpv);
  Empresa(pParams.pStParEmp);
}

void EscribirSesion(const TLoadParams& pParams, TSession& pSession) {
  pSession.gStParSrv = pParams.pStParSrv;
  pSession.gStParUsu = pParams.pStParUsu;
  pSession.gStParPas = pParams.pStParPas;
  pSession.gStParEmp = pParams.pStParEmp;
  pSession.gStParHpv = pParams.pStParHpv;
  pSession.gStAliasCnx = pParams.pStAliasCnx;
  // Works in place on the copy assigned above and leaves only the first filter item in it, so that
  // assignment has to come first.
  if (!Trim(pSession.gStParHpv).empty()) SepararParametros(pSession.gStParHpv, pSession.gSlParams);
  pSession.gStProtocolo = pParams.pStProtocolo;
  WriteServerIdentities(pSession);
  TVersionFecha versionFecha = SepararVersionFecha(pParams.pStVersionFecha);
  pSession.gStVersionCliente = std::move(versionFecha.StVersion);
  pSession.gStFechaCliente = std::move(versionFecha.StFecha);

  const int16_t company = Empresa(pParams.pStParEmp);
  pSession.gStCodiUsua = pParams.pStParUsu;
  pSession.gStPassUsua = pParams.pStParPas;
  // Rebuilt from the number, so " 7 " is stored as "7", while gStParEmp keeps the host's text.
  pSession.gStCodiEmpr = std::to_string(company);
  Application().SetTag(company);
  if (pSession.gStDirIP.empty()) pSession.gStDirIP = "127.0.0.1";
  // The server keeps a run's progress and errors under the session identifier.
  if (pSession.gInSessionID == 0) {
    std::random_device device;
    // The range starts at 1 because 0 marks a session without an identifier.
    pSession.gInSessionID =
        std::uniform_int_distribution<int32_t>(1, std::numeric_limits<int32_t>::max())(device);
  }
}

}  // namespace velora
