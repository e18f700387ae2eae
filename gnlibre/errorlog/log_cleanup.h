#pragma once
// The cleanup of a run's rows on the application server: the error log (detail GN_DLOGE, then
// header GN_LOGPR) and the process registry (GN_RGPRO) of one company, session, user and
// program, each by one EjecutarSQL call on the caller's connection. The server answers 1 when
// a statement failed; that becomes an Exception with the table's prefix and the server's text.
//   errorlog::LimpiarLogErrores(cnx, 1, 4711, " admin", "VNmPidun");   // user sent "ADMIN"

#include <array>
#include <cstdint>
#include <string_view>

namespace velora {
class SDCOMConnection;
}  // namespace velora

namespace velora::errorlog {

// The three statements as they travel, each with the parameters PSM_COD_EMPR, PIN_RMT_LOGP or
// PIN_RMT_IPRO, PST_COD_USUA, PST_COD_PROG in this order. The server runs no other text.
inline constexpr std::string_view kDeleteDloge =
    " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)  "
    "  AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ";
inline constexpr std::string_view kDeleteLogpr =
    " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)  "
    "  AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ";
inline constexpr std::string_view kDeleteRgpro =
    " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = "
    ":PIN_RMT_IPRO) AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER "
    "(COD_PROG) = UPPER (:PST_COD_PROG)) ";
inline constexpr std::array<std::string_view, 3> kCleanupStatements = {kDeleteDloge, kDeleteLogpr,
                                                                       kDeleteRgpro};

// Detail rows first; a failure there leaves the header rows untouched ("Error al Borrar el
// Detalle del Log de Errores: ..."), one on the header raises "Error al Borrar el Log de
// Errores: ...". User and program go trimmed and in upper case.
void LimpiarLogErrores(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                       std::string_view pStCodUsua, std::string_view pStCodProg);
// User and program go as given. "Error al Borrar el Registro del Proceso: ..." on failure.
void LimpiarRegistroProc(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                         std::string_view pStCodUsua, std::string_view pStCodProg);

}  // namespace velora::errorlog
