#pragma once
// The identities of the module's application server as the suite registers them: the DCOM
// server (class identifier and ProgID) and the .NET server (class identifier, ProgID and public
// key token). The one place that holds them; the plug-in's loader writes them into the session
// globals and the programs that configure a connection themselves read them here.
//   WriteServerIdentities(Session());
//   cnx.SetServerName(kServerNameNet);

#include <velora/framework/session.h>
#include <velora/platform/api.h>

namespace velora {

inline constexpr char kServerGUID[] = "{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}";
inline constexpr char kServerName[] = "VNmPidun.VNmPidunDmr";
inline constexpr char kServerGUIDNet[] = "{A47C0E92-5B3D-4E16-8F2A-9D61B3C8E0F5}";
inline constexpr char kServerNameNet[] = "VNmPidunBD.VNmPidun";
inline constexpr char kPublicKeyToken[] = "a1f07b93c25e6d48";

// Writes the five identities into gStServerGUID, gStServerName, gStServerGUIDNet,
// gStServerNameNet and gStPublicKeyToken.
VELORA_API void WriteServerIdentities(TSession& pSession);

}  // namespace velora
