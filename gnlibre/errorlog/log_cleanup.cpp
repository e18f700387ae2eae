/*
 * Deletes the rows of one run by sending fixed statements with their values to the application
 * server. Both public functions pack the statement and its four values with Packet, call
 * EjecutarSQL and let Failed turn the numeric answer into an exception or a normal return.
 */
#include <velora/framework/sdcom_connection.h>
#include <velora/gnlibre/errorlog/log_cleanup.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora::errorlog {

namespace {

// The values must keep the order in which the statements name their parameters: company, session,
// user, program.
Variant Packet(std::string_view pStSql, int16_t pSmCodEmpr, int32_t pInSessionID,
               std::string_view pStCodUsua, std::string_view pStCodProg) {
  return Variant::ArrayOf({Variant(pStSql), Variant(pSmCodEmpr), Variant(pInSessionID),
                           Variant(pStCodUsua), Variant(pStCodProg)});
}

// The server's answer 1 means failure; anything else (also a text or nothing) is success.
bool Failed(const Variant& pVaResult) noexcept {
  if (!pVaResult.IsNumeric()) return false;
  // The function is noexcept, so a conversion error that left it would end the program.
  try {
    return pVaResult.AsDouble() == 1.0;
  } catch (...) {
    return false;
  }
}

}  // namespace

void LimpiarLogErrores(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                       std::string_view pStCodUsua, std::string_view pStCodProg) {
  // The statements strip only trailing blanks, so leading ones have to go here.
  const std::string user = UpperCase(Trim(pStCodUsua));
  const std::string program = UpperCase(Trim(pStCodProg));
  Variant packet = Packet(kDeleteDloge, pSmCodEmpr, pInSessionID, user, program);
  Variant answer;
  Variant message = std::string();
  if (Failed(pDcomCnction.AppServer().Call("EjecutarSQL", packet, answer, message)))
    throw Exception("Error al Borrar el Detalle del Log de Errores: " + message.AsString());
  // Sent only after the detail delete was answered without failure; an exception from here on does
  // not undo that delete.
  packet = Packet(kDeleteLogpr, pSmCodEmpr, pInSessionID, user, program);
  if (Failed(pDcomCnction.AppServer().Call("EjecutarSQL", packet, answer, message)))
    throw Exception("Error al Borrar el Log de Errores: " + message.AsString());
}

void LimpiarRegistroProc(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                         std::string_view pStCodUsua, std::string_view pStCodProg) {
  // This statement ignores case on both sides but trims neither, so blanks in user or program are
  // sent along and not removed.
  Variant packet = Packet(kDeleteRgpro, pSmCodEmpr, pInSessionID, pStCodUsua, pStCodProg);
  Variant answer;
  Variant message = std::string();
  if (Failed(pDcomCnction.AppServer().Call("EjecutarSQL", packet, answer, message)))
    throw Exception("Error al Borrar el Registro del Proceso: " + message.AsString());
}

}  // namespace velora::errorlog
