#pragma once
// SDCOMConnection: the connection to the suite's application server, and late-bound calls on
// it. Two identities choose how the server is reached:
//  - DCOM: ServerGUID/ServerName set, the second pair and the public-key token empty. The
//    server is the remote one at ComputerName ("host", "host:port" or an http(s):// URL).
//  - .NET: the second pair (SetServerGUID/SetServerName) and the token set, ComputerName
//    empty. The server is an in-process object of the library registered for the second
//    ProgID (ServerName2, see in_process_servers.h).
// Connecting signs in with the session's user (Session().gStCodiUsua / gStPassUsua).
//
//   SDCOMConnection cnx;
//   cnx.SetComputerName("127.0.0.1:8711");
//   cnx.WriteServerGUID("{6D2B9E14-...}"); cnx.WriteServerName("VNmPidun.VNmPidunDmr");
//   Variant answer = Variant::ArrayOf({}), message = std::string();
//   Variant now = cnx.AppServer().Call("buscarfechaservidor");
//   Variant code = cnx.AppServer().Call("Progreso", request, answer, message);
//   Variant run = cnx.AppServer(TCallLength::Long).Call("procesar", packet, answer, message);
//
// One thread uses a connection at a time; a worker thread opens its own.

#include <array>
#include <concepts>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <velora/protocol/app_server.h>
#include <velora/platform/api.h>
#include <velora/platform/component.h>
#include <velora/platform/variant.h>

namespace velora {

class SDCOMConnection;
class TInProcessServer;

// Late-bound calls on a connected server. Every argument is a variable of the caller, sent by
// reference: what the server writes into it replaces its value after the call (not when the
// call fails). Method names match without regard to case. Every call is of the length given
// at construction.
class VELORA_API TAppServerDispatch {
 public:
  explicit TAppServerDispatch(IAppServer& pServer,
                              TCallLength pLength = TCallLength::Ordinary) noexcept
      : FServer(&pServer), FLength(pLength) {}

  template <class... TArgs>
  requires(std::same_as<TArgs, Variant>&&...) Variant
      Call(std::string_view pStMethod, TArgs&... pArgs) {
    std::array<Variant*, sizeof...(TArgs)> refs{&pArgs...};
    return CallByRef(pStMethod, refs);
  }
  Variant CallByRef(std::string_view pStMethod, std::span<Variant* const> pArgs);

 private:
  IAppServer* FServer;
  TCallLength FLength;
};

class VELORA_API SDCOMConnection : public TComponent {
 public:
  SDCOMConnection();
  ~SDCOMConnection() override;

  // Where a DCOM server runs; empty for the .NET server. Changing it closes the connection, as
  // does every identity setter below.
  const std::string& ComputerName() const noexcept { return FComputerName; }
  void SetComputerName(std::string pStValue);
  // The first identity pair (class identifier and ProgID).
  const std::string& ServerGUID() const noexcept { return FServerGUID; }
  const std::string& ServerName() const noexcept { return FServerName; }
  void WriteServerGUID(std::string pStValue);
  void WriteServerName(std::string pStValue);
  // The second identity pair, of the .NET server.
  const std::string& ServerGUID2() const noexcept { return FServerGUID2; }
  const std::string& ServerName2() const noexcept { return FServerName2; }
  void SetServerGUID(std::string pStValue);
  void SetServerName(std::string pStValue);
  const std::string& PublicKeyToken() const noexcept { return FPublicKeyToken; }
  void SetPublicKeyToken(std::string pStValue);

  // True for the .NET identity (second pair and token set), false for DCOM.
  bool IsNetIdentity() const noexcept;

  bool Connected() const noexcept { return FServer != nullptr; }
  // Connects and signs in (true), or closes (false). Connecting raises EAppServerError for an
  // identity that is neither of the two forms, a sign-in refused or a server that cannot be
  // created; EAppServerUnreachable when the remote server does not answer. A failed connect
  // leaves the connection closed.
  void SetConnected(bool pBoValue);
  void Open() { SetConnected(true); }
  void Close() noexcept;

  // The server, connecting first when closed.
  IAppServer& Server();
  // Late-bound calls on it; the integration run asks for TCallLength::Long.
  TAppServerDispatch AppServer(TCallLength pLength = TCallLength::Ordinary) {
    return TAppServerDispatch(Server(), pLength);
  }

 private:
  void Connect();
  void Changed() noexcept { Close(); }

  std::string FComputerName;
  std::string FServerGUID;
  std::string FServerName;
  std::string FServerGUID2;
  std::string FServerName2;
  std::string FPublicKeyToken;
  // Exactly one of these holds the server while connected; FServer points at it.
  std::unique_ptr<IAppServer> FRemote;
  std::unique_ptr<TInProcessServer> FInProcess;
  IAppServer* FServer = nullptr;
};

}  // namespace velora
