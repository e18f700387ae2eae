/*
 * Copies the five compile-time identity constants into the session it is given, overwriting
 * whatever those strings held.
 */
#include <velora/framework/server_identities.h>

namespace velora {

void WriteServerIdentities(TSession& pSession) {
  pSession.gStServerGUID = kServerGUID;
  pSession.gStServerName = kServerName;
  pSession.gStServerGUIDNet = kServerGUIDNet;
  pSession.gStServerNameNet = kServerNameNet;
  pSession.gStPublicKeyToken = kPublicKeyToken;
}

}  // namespace velora
