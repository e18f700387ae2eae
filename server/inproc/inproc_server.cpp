#include <sodium.h>
#include <velora/framework/rpc/remote_app_server.h>
#include <velora/platform/text.h>
#include <velora/server/inproc/inproc_server.h>
#include <velora/server/server_host.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velora {

namespace {

constexpr const char* kProgId = "VNmPidunBD.VNmPidun";

TServerSettings EmbeddedSettings() {
  const char* config = std::getenv("VELORA_SERVER_CONFIG");
  return config != nullptr && *config != '\0' ? TServerSettings::FromIni(config)
                                              : TServerSettings::FromEnvironment();
}

// VELORA_INPROC_LOG=off keeps the call log out of the host's standard error (a terminal that
// draws its own progress there); otherwise every call is logged there, as by vnmpidun-server.
TServerHost::TLogWriter CallLog() {
  const char* setting = std::getenv("VELORA_INPROC_LOG");
  if (setting != nullptr && SameText(Trim(setting), "off")) return [](const std::string&) {};
  return {};
}

// One embedded server per process, alive while an object uses it.
std::shared_ptr<TServerHost> SharedHost() {
  static std::mutex mutex;
  static std::weak_ptr<TServerHost> shared;
  const std::lock_guard lock(mutex);
  std::shared_ptr<TServerHost> host = shared.lock();
  if (!host) {
    TServerSettings settings = EmbeddedSettings();
    if (settings.Database.DriverName.empty()) {
      throw EAppServerError(kErrServer,
                            "Servidor en proceso: no hay base de datos configurada "
                            "(VELORA_SERVER_CONFIG o VELORA_DB_DRIVER)");
    }
    host = std::make_shared<TServerHost>(std::move(settings), CallLog());
    shared = host;
  }
  return host;
}

bool EmbeddedConfigured() { return !EmbeddedSettings().Database.DriverName.empty(); }

bool IsEmbeddedAddress(std::string_view pStServer) {
  const std::string server = Trim(pStServer);
  return server.empty() || server == "." || SameText(server, "(local)");
}

}  // namespace

TInProcessAppServer::TInProcessAppServer() = default;

TInProcessAppServer::~TInProcessAppServer() {
  if (FHost && !FToken.empty()) FHost->SignOut(FToken);
  sodium_memzero(FPassword.data(), FPassword.size());
}

void TInProcessAppServer::SignIn(const std::string& pStUser, const std::string& pStPassword) {
  sodium_memzero(FPassword.data(), FPassword.size());
  FUser = pStUser;
  FPassword = pStPassword;
  FBoSignedIn = true;
  if (!FHost && !FRemote) {
    // Without a database of its own the object can only forward: it signs in once
    // Set_Appserver has named the remote server.
    if (!EmbeddedConfigured()) return;
    FHost = SharedHost();
  }
  SignInCurrent();
}

void TInProcessAppServer::RequireSide() {
  if (FHost || FRemote) return;
  if (!EmbeddedConfigured()) {
    throw EAppServerError(kErrNotSignedIn,
                          "Servidor en proceso: sin base de datos propia; Set_Appserver debe "
                          "indicar el servidor remoto");
  }
  FHost = SharedHost();
}

void TInProcessAppServer::SignInCurrent() {
  if (!FBoSignedIn) return;
  if (FRemote) {
    FRemote->SignIn(FUser, FPassword);
    return;
  }
  if (!FToken.empty()) FHost->SignOut(FToken);
  FToken.clear();
  FToken = FHost->SignIn(FUser, FPassword, "in-process");
}

void TInProcessAppServer::UseEmbedded() {
  if (FHost && !FRemote) return;
  std::shared_ptr<TServerHost> host = SharedHost();
  FRemote.reset();
  FHost = std::move(host);
  FToken.clear();
  SignInCurrent();
}

void TInProcessAppServer::UseRemote(const std::string& pStAddress) {
  std::unique_ptr<IAppServer> remote =
      MakeRemoteAppServer(pStAddress, TRpcClientSettings::FromEnvironment());
  if (FBoSignedIn) remote->SignIn(FUser, FPassword);
  if (FHost && !FToken.empty()) FHost->SignOut(FToken);
  FToken.clear();
  FHost.reset();
  FRemote = std::move(remote);
}

Variant TInProcessAppServer::DoInvoke(std::string_view pStMethod, std::vector<Variant>& pArgs,
                                      TCallLength pLength) {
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

// The factory of the library: no exception leaves it; a failure is nullptr and its reason.
extern "C" VELORA_API velora::IAppServer* VeloraCreateInProcessServer(const char* pStProgId,
                                                                      char* pStError,
                                                                      std::size_t pInErrorSize) {
  const auto fail = [&](const std::string& pStReason) -> velora::IAppServer* {
    if (pStError != nullptr && pInErrorSize > 0) {
      const std::size_t count = std::min(pStReason.size(), pInErrorSize - 1);
      std::memcpy(pStError, pStReason.data(), count);
      pStError[count] = '\0';
    }
    return nullptr;
  };
  try {
    if (pStProgId == nullptr || !velora::SameText(pStProgId, velora::kProgId))
      return fail(std::string("Servidor en proceso: ProgID no servido: ") +
                  (pStProgId ? pStProgId : ""));
    return new velora::TInProcessAppServer();
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("Servidor en proceso: error desconocido");
  }
}
