#pragma once
// The cleanup of a run's rows on the application server: the error log (detail GN_DLOGE, then
// header GN_LOGPR) and the process registry (GN_RGPRO) of one company, session, user and
// program, each by one EjecutarSQL call on the caller's connection. The server answers 1 when
// a statement failed; that becomes an Exception with the table's prefix and the server's text.
//   errorlog::LimpiarLogErrores(cnx, 1, 4711, " admin", "VNmPidun");   // user sent "ADMIN"

#include <cstdint>
#include <string_view>

namespace velora {
class SDCOMConnection;
}  // namespace velora

namespace velora::errorlog {

// Detail rows first; a failure there leaves the header rows untouched ("Error al Borrar el
// Detalle del Log de Errores: ..."), one on the header raises "Error al Borrar el Log de
// Errores: ...". User and program go trimmed and in upper case.
void LimpiarLogErrores(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                       std::string_view pStCodUsua, std::string_view pStCodProg);
// User and program go as given. "Error al Borrar el Registro del Proceso: ..." on failure.
void LimpiarRegistroProc(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                         std::string_view pStCodUsua, std::string_view pStCodProg);

}  // namespace velora::errorlog
