/*
 * Reaches the application server that a connection's identity describes and relays late-bound
 * calls to it. Connect builds an in-process or a remote server, signs in with the session's user
 * and publishes the result through FServer, which Connected tests and Server returns. The identity
 * setters close the connection before storing the value, even an equal one, so the next Server
 * call connects anew. A TAppServerDispatch obtained before a close holds a pointer to the old
 * server and must not be used afterwards.
 */
#include <velora/framework/sdcom_connection.h>

#include <vector>

#include <velora/framework/in_process_servers.h>
#include <velora/framework/rpc/remote_app_server.h>
#include <velora/framework/session.h>
#include <velora/platform/text.h>

namespace velora {

Variant TAppServerDispatch::CallByRef(std::string_view pStMethod, std::span<Variant* const> pArgs) {
  std::vector<Variant> args;
  args.reserve(pArgs.size());
  for (const Variant* arg : pArgs) args.push_back(*arg);
  Variant result = FServer->Invoke(pStMethod, args, FLength);
  // Runs after Invoke has returned, so a throw leaves the caller's variables as they were; both
  // sizes bound the loop should the call resize args.
  for (std::size_t i = 0; i < pArgs.size() && i < args.size(); ++i) *pArgs[i] = std::move(args[i]);
  return result;
}

SDCOMConnection::SDCOMConnection() = default;
SDCOMConnection::~SDCOMConnection() { Close(); }

void SDCOMConnection::SetComputerName(std::string pStValue) {
  Changed();
  FComputerName = std::move(pStValue);
}
void SDCOMConnection::WriteServerGUID(std::string pStValue) {
  Changed();
  FServerGUID = std::move(pStValue);
}
void SDCOMConnection::WriteServerName(std::string pStValue) {
  Changed();
  FServerName = std::move(pStValue);
}
void SDCOMConnection::SetServerGUID(std::string pStValue) {
  Changed();
  FServerGUID2 = std::move(pStValue);
}
void SDCOMConnection::SetServerName(std::string pStValue) {
  Changed();
  FServerName2 = std::move(pStValue);
}
void SDCOMConnection::SetPublicKeyToken(std::string pStValue) {
  Changed();
  FPublicKeyToken = std::move(pStValue);
}

bool SDCOMConnection::IsNetIdentity() const noexcept {
  // One filled value is enough: a token alone gives true, and Connect then reports the identity
  // incomplete instead of trying DCOM.
  return !FServerGUID2.empty() || !FServerName2.empty() || !FPublicKeyToken.empty();
}

void SDCOMConnection::SetConnected(bool pBoValue) {
  if (pBoValue == Connected()) return;
  if (pBoValue) {
    Connect();
  } else {
    Close();
  }
}

void SDCOMConnection::Connect() {
  const std::string step = "Error al conectar con el servidor de aplicaciones: ";
  if (IsNetIdentity()) {
    // A half-written .NET identity, or one beside a computer name, is a configuration fault
    // that would otherwise reach some other server than the one meant.
    if (FServerName2.empty() || FServerGUID2.empty() || FPublicKeyToken.empty())
      throw EAppServerError(kErrServer, step + "la identidad .NET está incompleta");
    if (!FComputerName.empty())
      throw EAppServerError(kErrServer, step + "la identidad .NET no admite un nombre de equipo");
    auto inProcess = std::make_unique<TInProcessServer>(FServerName2, CurrentConnectionSettings());
    // Signs in while the server is still a local, so a refusal destroys it and Connected stays
    // false.
    inProcess->Server().SignIn(Session().gStCodiUsua, Session().gStPassUsua);
    FInProcess = std::move(inProcess);
    FServer = &FInProcess->Server();
    return;
  }
  if (Trim(FComputerName).empty())
    throw EAppServerError(kErrServer, step + "no se ha indicado el equipo del servidor");
  auto remote = MakeRemoteAppServer(Trim(FComputerName), CurrentConnectionSettings().Rpc);
  remote->SignIn(Session().gStCodiUsua, Session().gStPassUsua);
  FRemote = std::move(remote);
  FServer = FRemote.get();
}

void SDCOMConnection::Close() noexcept {
  // Cleared before the owners release the server it points at; closing twice is harmless.
  FServer = nullptr;
  FRemote.reset();
  FInProcess.reset();
}

IAppServer& SDCOMConnection::Server() {
  if (!Connected()) Connect();
  return *FServer;
}

}  // namespace velora
