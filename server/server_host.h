#pragma once
// The reference application server behind one interface: sign-in answering a session token,
// methods and providers called by token. The HTTP endpoint and the in-process object both
// serve an instance of it. Thread-safe: calls of many sessions run at once.
//   TServerHost host(TServerSettings::Load({ini, TEnvironment::OfProcess(), {}}));
//   std::string token = host.SignIn("ADMIN", password, "127.0.0.1");
//   std::vector<Variant> args;
//   Variant now = host.Invoke(token, "buscarfechaservidor", args);
//
// Every call is logged as one line: "vnmpidun-server: <call> user=<code> ms=<duration>
// <outcome>", where the outcome is "ok", "result <code>: <message>" for a method that answered
// a result other than 0 (its last text argument, the database password scrubbed), or "error
// <code>: <message>" for a call that failed. A sign-in's line reads "SignIn from=<address>
// user=<code tried>". Arguments are never logged (they may hold passwords); the refusal
// messages name no secret either.

#include <velora/protocol/app_server.h>
#include <velora/platform/api.h>
#include <velora/server/server_core.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

class VELORA_API TServerHost final : public IAppServerHost {
 public:
  using TLogWriter = std::function<void(const std::string& pStLine)>;

  // Creates the server's tables when missing. pLog receives each log line; empty: standard
  // error.
  explicit TServerHost(TServerSettings pSettings, TLogWriter pLog = {});

  std::string SignIn(const std::string& pStUser, const std::string& pStPassword,
                     const std::string& pStClientAddress) override;
  Variant Invoke(const std::string& pStToken, std::string_view pStMethod,
                 std::vector<Variant>& pArgs) override;
  std::string GetPacket(const std::string& pStToken, std::string_view pStProvider,
                        std::string_view pStCommandText,
                        const std::vector<TProviderParam>& pParams,
                        const TPacketRequest& pRequest = {}) override;
  void SignOut(const std::string& pStToken) noexcept override;

  TServerCore& Core() noexcept { return FCore; }

 private:
  TServerSession RequireSession(const std::string& pStToken);
  // Runs pCall, logs its outcome and turns failures other than EAppServerError into one
  // (kErrServer, message scrubbed of the database password).
  // pOutcome: the log's word on a call that returned ("ok", or what its result says).
  template <typename TCall, typename TOutcome>
  auto Logged(std::string_view pStCall, const std::string& pStUser, TCall&& pCall,
              TOutcome&& pOutcome);
  std::string MethodOutcome(const Variant& pResult, const std::vector<Variant>& pArgs) const;
  void Log(const std::string& pStLine) noexcept;

  TServerCore FCore;
  TLogWriter FLog;
};

}  // namespace velora
