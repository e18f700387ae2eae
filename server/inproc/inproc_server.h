#pragma once
// The in-process form of the reference server: an IAppServer that a client's SDCOMConnection
// loads from libvelora_inproc.so (registered for the ProgID "VNmPidunBD.VNmPidun", see
// framework/in_process_servers.h). It serves the suite database itself through the same
// TServerHost as vnmpidun-server, or forwards every call to a remote server, as
// Set_Appserver(protocol, server) says:
//   - server empty, "." or "(local)": the embedded server on the database of the settings;
//   - anything else: the remote server at that address ("host:port" or a URL).
// Until Set_Appserver is called it serves embedded; an object whose settings name no database
// signs in only once Set_Appserver has named a remote server, and refuses other calls before
// (kErrNotSignedIn). Switching signs in again on the new side with the user of SignIn.
// Set_Appserver goes on to the chosen side too, which keeps it.
//
// Settings of the embedded server: the program's settings sources handed to the library's
// factory (in_process_abi.h), read as server_settings.h says (the INI file the program names,
// VELORA_SERVER_CONFIG for velora-run, then its environment and options); the library reads no
// environment of its own. One embedded server is shared by the objects of a process with the
// same settings. It logs every call on standard error, unless VELORA_INPROC_LOG is "off".

#include <velora/protocol/app_server.h>
#include <velora/server/server_settings.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

class TServerHost;

class TInProcessAppServer final : public IAppServer {
 public:
  // pStKey tells the settings apart: objects with the same key share one embedded server.
  TInProcessAppServer(TServerSettings pSettings, std::string pStKey);
  ~TInProcessAppServer() override;

  void SignIn(const std::string& pStUser, const std::string& pStPassword) override;
  std::string GetPacket(std::string_view pStProvider, std::string_view pStCommandText,
                        const std::vector<TProviderParam>& pParams,
                        const TPacketRequest& pRequest = {}) override;

 private:
  Variant DoInvoke(std::string_view pStMethod, std::vector<Variant>& pArgs,
                   TCallLength pLength) override;
  void UseEmbedded();
  void UseRemote(const std::string& pStAddress);
  void SignInCurrent();
  // Picks the embedded side when none is chosen yet; raises when there is none to pick.
  void RequireSide();

  bool EmbeddedConfigured() const noexcept { return !FSettings.Database.DriverName.empty(); }

  TServerSettings FSettings;
  std::string FKey;
  std::string FUser;
  std::string FPassword;  // kept to sign in again after a switch; wiped on destruction
  bool FBoSignedIn = false;
  std::shared_ptr<TServerHost> FHost;  // embedded side
  std::string FToken;
  std::unique_ptr<IAppServer> FRemote;  // remote side
};

}  // namespace velora
