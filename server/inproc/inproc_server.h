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
// Settings of the embedded server: the INI file named by VELORA_SERVER_CONFIG when set (see
// server_settings.h), else the environment (VELORA_DB_*, VELORA_SERVER_*). One embedded
// server is shared by the objects of a process. It logs every call on standard error, unless
// VELORA_INPROC_LOG is "off".

#include <velora/protocol/app_server.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

class TServerHost;

class TInProcessAppServer final : public IAppServer {
 public:
  TInProcessAppServer();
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

  std::string FUser;
  std::string FPassword;  // kept to sign in again after a switch; wiped on destruction
  bool FBoSignedIn = false;
  std::shared_ptr<TServerHost> FHost;  // embedded side
  std::string FToken;
  std::unique_ptr<IAppServer> FRemote;  // remote side
};

}  // namespace velora
