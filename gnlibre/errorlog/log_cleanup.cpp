#include <velora/framework/sdcom_connection.h>
#include <velora/gnlibre/errorlog/log_cleanup.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora::errorlog {

namespace {

constexpr std::string_view kDeleteDloge =
    " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)  "
    "  AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ";
constexpr std::string_view kDeleteLogpr =
    " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)  "
    "  AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ";
constexpr std::string_view kDeleteRgpro =
    " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = "
    ":PIN_RMT_IPRO) AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER "
    "(COD_PROG) = UPPER (:PST_COD_PROG)) ";

Variant Packet(std::string_view pStSql, int16_t pSmCodEmpr, int32_t pInSessionID,
               std::string_view pStCodUsua, std::string_view pStCodProg) {
  return Variant::ArrayOf({Variant(pStSql), Variant(pSmCodEmpr), Variant(pInSessionID),
                           Variant(pStCodUsua), Variant(pStCodProg)});
}

// The server's answer 1 means failure; anything else (also a text or nothing) is success.
bool Failed(const Variant& pVaResult) noexcept {
  if (!pVaResult.IsNumeric()) return false;
  try {
    return pVaResult.AsDouble() == 1.0;
  } catch (...) {
    return false;
  }
}

}  // namespace

void LimpiarLogErrores(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                       std::string_view pStCodUsua, std::string_view pStCodProg) {
  const std::string user = UpperCase(Trim(pStCodUsua));
  const std::string program = UpperCase(Trim(pStCodProg));
  Variant packet = Packet(kDeleteDloge, pSmCodEmpr, pInSessionID, user, program);
  Variant answer;
  Variant message = std::string();
  if (Failed(pDcomCnction.AppServer().Call("EjecutarSQL", packet, answer, message)))
    throw Exception("Error al Borrar el Detalle del Log de Errores: " + message.AsString());
  packet = Packet(kDeleteLogpr, pSmCodEmpr, pInSessionID, user, program);
  if (Failed(pDcomCnction.AppServer().Call("EjecutarSQL", packet, answer, message)))
    throw Exception("Error al Borrar el Log de Errores: " + message.AsString());
}

void LimpiarRegistroProc(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                         std::string_view pStCodUsua, std::string_view pStCodProg) {
  Variant packet = Packet(kDeleteRgpro, pSmCodEmpr, pInSessionID, pStCodUsua, pStCodProg);
  Variant answer;
  Variant message = std::string();
  if (Failed(pDcomCnction.AppServer().Call("EjecutarSQL", packet, answer, message)))
    throw Exception("Error al Borrar el Registro del Proceso: " + message.AsString());
}

}  // namespace velora::errorlog
