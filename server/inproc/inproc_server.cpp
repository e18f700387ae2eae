/*
 * Serves a client's calls inside its own process, either through an embedded host on the
 * configured database or by forwarding them to a remote server. Each invoke or packet request
 * settles on a side first and then goes to it; a Set_Appserver call may switch sides before it is
 * passed on. At most one of FHost and FRemote is set, and the switching methods keep it so. The
 * user and password stay in the object because a switch has to sign in again. Objects with the
 * same key share one host, but each holds its own session token.
 */
#include <sodium.h>
#include <velora/framework/in_process_export.h>
#include <velora/framework/rpc/remote_app_server.h>
#include <velora/platform/settings_layers.h>
#include <velora/platform/text.h>
#include <velora/server/inproc/inproc_server.h>
#include <velora/server/server_host.h>

#include <map>
#include <mutex>

namespace velora {

namespace {

constexpr const char* kProgId = "VNmPidunBD.VNmPidun";

// One embedded server per settings in a process, alive while an object uses it.
std::shared_ptr<TServerHost> SharedHost(const std::string& pStKey,
                                        const TServerSettings& pSettings) {
  // The lock is held while the host is built, so two threads asking with the same key cannot start
  // two hosts.
  static std::mutex mutex;
  // Weak pointers let a host end with the last object that uses it; a later request finds the
  // entry expired and builds a new one.
  static std::map<std::string, std::weak_ptr<TServerHost>> shared;
  const std::lock_guard lock(mutex);
  std::shared_ptr<TServerHost> host = shared[pStKey].lock();
  if (!host) {
    // UseEmbedded comes here without looking at the driver name itself, so this check is what
    // refuses it.
    if (pSettings.Database.DriverName.empty()) {
      throw EAppServerError(kErrServer,
                            "Servidor en proceso: no hay base de datos configurada "
                            "(VELORA_SERVER_CONFIG o VELORA_DB_DRIVER)");
    }
    // Off keeps the call log out of the host's standard error (a terminal that draws its own
    // progress there); otherwise every call is logged there, as by vnmpidun-server.
    TServerHost::TLogWriter log;
    if (!pSettings.InProcessCallLog) log = [](const std::string&) {};
    host = std::make_shared<TServerHost>(pSettings, std::move(log));
    shared[pStKey] = host;
  }
  return host;
}

bool IsEmbeddedAddress(std::string_view pStServer) {
  const std::string server = Trim(pStServer);
  return server.empty() || server == "." || SameText(server, "(local)");
}

}  // namespace

TInProcessAppServer::TInProcessAppServer(TServerSettings pSettings, std::string pStKey)
    : FSettings(std::move(pSettings)), FKey(std::move(pStKey)) {}

TInProcessAppServer::~TInProcessAppServer() {
  // Only this object's session ends; the host goes on for the others that share it.
  if (FHost && !FToken.empty()) FHost->SignOut(FToken);
  sodium_memzero(FPassword.data(), FPassword.size());
}

void TInProcessAppServer::SignIn(const std::string& pStUser, const std::string& pStPassword) {
  sodium_memzero(FPassword.data(), FPassword.size());
  FUser = pStUser;
  FPassword = pStPassword;
  // Says that there are credentials to use, not that a server took them: a later switch signs in
  // with them even if this attempt fails.
  FBoSignedIn = true;
  if (!FHost && !FRemote) {
    // Without a database of its own the object can only forward: it signs in once
    // Set_Appserver has named the remote server.
    if (!EmbeddedConfigured()) return;
    FHost = SharedHost(FKey, FSettings);
  }
  SignInCurrent();
}

// Choosing a side does not sign in, so a call made before any SignIn reaches the host with an
// empty token.
void TInProcessAppServer::RequireSide() {
  if (FHost || FRemote) return;
  if (!EmbeddedConfigured()) {
    throw EAppServerError(kErrNotSignedIn,
                          "Servidor en proceso: sin base de datos propia; Set_Appserver debe "
                          "indicar el servidor remoto");
  }
  FHost = SharedHost(FKey, FSettings);
}

void TInProcessAppServer::SignInCurrent() {
  if (!FBoSignedIn) return;
  if (FRemote) {
    FRemote->SignIn(FUser, FPassword);
    return;
  }
  if (!FToken.empty()) FHost->SignOut(FToken);
  // Cleared before the new sign-in, so that a refused one does not leave the token of an ended
  // session behind.
  FToken.clear();
  FToken = FHost->SignIn(FUser, FPassword, "in-process");
}

void TInProcessAppServer::UseEmbedded() {
  if (FHost && !FRemote) return;
  // Fetched before the remote side is dropped: if this raises, the object stays on the remote
  // server.
  std::shared_ptr<TServerHost> host = SharedHost(FKey, FSettings);
  FRemote.reset();
  FHost = std::move(host);
  FToken.clear();
  SignInCurrent();
}

void TInProcessAppServer::UseRemote(const std::string& pStAddress) {
  std::unique_ptr<IAppServer> remote =
      MakeRemoteAppServer(pStAddress, FSettings.Rpc);
  // The new server must accept the user before the old side is given up; a failed sign-in leaves
  // the old side and its session in place.
  if (FBoSignedIn) remote->SignIn(FUser, FPassword);
  if (FHost && !FToken.empty()) FHost->SignOut(FToken);
  FToken.clear();
  FHost.reset();
  FRemote = std::move(remote);
}

Variant TInProcessAppServer::DoInvoke(std::string_view pStMethod, std::vector<Variant>& pArgs,
                                      TCallLength pLength) {
  // Only the two-argument form switches, its second argument being the server; with another count
  // the call passes through like any other.
  if (SameText(pStMethod, "Set_Appserver") && pArgs.size() == 2) {
    const std::string server = Trim(pArgs[1].AsString());
    if (IsEmbeddedAddress(server)) {
      UseEmbedded();
    } else {
      UseRemote(server);
    }
  }
  RequireSide();
  if (FRemote) return FRemote->Invoke(pStMethod, pArgs, pLength);
  return FHost->Invoke(FToken, pStMethod, pArgs);
}

std::string TInProcessAppServer::GetPacket(std::string_view pStProvider,
                                           std::string_view pStCommandText,
                                           const std::vector<TProviderParam>& pParams,
                                           const TPacketRequest& pRequest) {
  RequireSide();
  if (FRemote) return FRemote->GetPacket(pStProvider, pStCommandText, pParams, pRequest);
  return FHost->GetPacket(FToken, pStProvider, pStCommandText, pParams, pRequest);
}

}  // namespace velora

namespace velora {
namespace {

// The factory of the library: the server's settings from the program's sources, every value
// checked (a bad one refuses the creation, named).
std::unique_ptr<IAppServer> CreateServer(std::string_view pStProgId, std::string_view pStSettings) {
  if (!SameText(pStProgId, kProgId))
    throw EAppServerError(kErrServer,
                          "Servidor en proceso: ProgID no servido: " + std::string(pStProgId));
  // The settings text itself is the key, so two objects share a host only when their texts are
  // identical.
  return std::make_unique<TInProcessAppServer>(
      TServerSettings::Load(DecodeSettingsSources(pStSettings)), std::string(pStSettings));
}

}  // namespace
}  // namespace velora

extern "C" VELORA_API const VeloraInProcApi* VeloraInProcessServerApi() {
  return velora::InProcessApi<&velora::CreateServer>();
}
