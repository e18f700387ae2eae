#pragma once
// The session that the host hands to VelLoadDll, and its steps 1 to 5 on the session globals:
// the handed-over values, the parameter string parsed, the protocol, the server identities and
// the client's version and date. The module also takes the handed-over user, password and
// company as the signed-in ones (the framework's user, password and company, and the
// application's Tag), since the host that loads it shares no other state with it.
//   TLoadParams params{.pStProtocolo = "NET", .pStParUsu = "ADMIN", ...};
//   ComprobarSesion(params);          // raises before anything is written
//   EscribirSesion(params, Session());

#include <velora/framework/session.h>

#include <cstdint>
#include <string>

namespace velora {

struct TLoadParams {
  int32_t pReservado = 0;  // accepted and ignored
  std::string pStProtocolo;
  std::string pStAliasCnx;
  std::string pStParSrv;
  std::string pStParUsu;
  std::string pStParPas;
  std::string pStParEmp;
  std::string pStParHpv;
  std::string pStVersionFecha;
};

// Raises, before anything is written, for a parameter string longer than 32,767 characters
// and for a company that is no whole number of 16 bits.
void ComprobarSesion(const TLoadParams& pParams);

// Steps 1 to 5 of VelLoadDll, then the signed-in user, password and company; a session
// identifier is drawn when the session has none. A blank parameter string leaves gStParHpv and
// gSlParams as they were.
void EscribirSesion(const TLoadParams& pParams, TSession& pSession);

}  // namespace velora
