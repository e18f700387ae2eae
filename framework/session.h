#pragma once
// The session globals: the values of the user's session that the host hands over and the module
// reads (user, password, company, program, server identities, ...). One TSession per process,
// reached through Session(); the plug-in's entry point writes it, the module's units read it.
//   Session().gStNombProg = "VNmPidun";
//   login[1] = Session().gStCodiUsua;
//
// The current company code is not kept here: it is the Tag of the application object (see
// CurrentCompany in application.h). The values are unguarded: the user-interface thread writes
// them before a run and no thread changes them while one runs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velora/framework/connection_settings.h>
#include <velora/platform/api.h>

namespace velora {

struct VELORA_API TSession {
  // Handed over by the host's entry point.
  std::string gStParSrv;  // application-server computer
  std::string gStParUsu;  // user, password, company as handed over
  std::string gStParPas;
  std::string gStParEmp;
  std::string gStParHpv;               // parameter string (after parsing: its filter item)
  std::vector<std::string> gSlParams;  // the items of the parameter string
  std::string gStAliasCnx;             // connection alias
  std::string gStProtocolo;            // "DCOM", or another value for the .NET server
  // Server identities.
  std::string gStServerGUID;
  std::string gStServerName;
  std::string gStServerGUIDNet;
  std::string gStServerNameNet;
  std::string gStPublicKeyToken;
  std::string gStVersionCliente;  // client version and date
  std::string gStFechaCliente;
  // The signed-in user of the host.
  std::string gStCodiUsua;
  std::string gStPassUsua;
  std::string gStTipoUsuario;
  std::string gStCodiEmpr;  // company, in digits
  std::string gStDirIP;     // client address
  std::string gStNombProg;  // program code
  int32_t gInSessionID = 0;
  bool gBoUsuaAudi = false;  // audit-user flag
  // The program's settings for its connections, set at its start; none: the process's
  // environment at each connect (see CurrentConnectionSettings).
  std::optional<TConnectionSettings> gConnection;
};

// The process's session.
VELORA_API TSession& Session() noexcept;

}  // namespace velora
