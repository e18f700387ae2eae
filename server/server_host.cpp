#include <velora/platform/text.h>
#include <velora/server/method_table.h>
#include <velora/server/server_host.h>
#include <velora/server/server_users.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace velora {

namespace {

constexpr const char* kNotSignedIn = "Sesión no iniciada o vencida: inicie sesión de nuevo";

// The first line of a message, cut, so that a log line stays one line.
std::string LogText(std::string_view pStText) {
  std::string text(pStText.substr(0, pStText.find_first_of("\r\n")));
  if (Utf8Length(text) > 300) text = Utf8Copy(text, 1, 300) + "...";
  return text;
}

// The outcome of a call that answers no result code.
constexpr auto Ok = [](const auto&) { return std::string("ok"); };

}  // namespace

// A method that answers a result code says its outcome there and in its last text argument:
// anything but 0 is logged with both, so that a refusal never reads "ok".
std::string TServerHost::MethodOutcome(const Variant& pResult,
                                       const std::vector<Variant>& pArgs) const {
  if (!pResult.IsInteger() || pResult.AsInt64() == 0) return "ok";
  std::string message;
  if (!pArgs.empty() && pArgs.back().Type() == TVarType::String)
    message = LogText(FCore.Settings().Database.Scrub(pArgs.back().AsString()));
  return "result " + std::to_string(pResult.AsInt64()) + (message.empty() ? "" : ": " + message);
}

TServerHost::TServerHost(TServerSettings pSettings, TLogWriter pLog)
    : FCore(std::move(pSettings)), FLog(std::move(pLog)) {
  TConnectionPool::TLease lease = FCore.Pool().Acquire();
  CreateServerSchema(lease.Db());
}

void TServerHost::Log(const std::string& pStLine) noexcept {
  try {
    if (FLog) {
      FLog(pStLine);
      return;
    }
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::cerr << pStLine << '\n' << std::flush;
  } catch (...) {
    // A log line that cannot be written must not fail the call.
  }
}

template <typename TCall, typename TOutcome>
auto TServerHost::Logged(std::string_view pStCall, const std::string& pStUser, TCall&& pCall,
                         TOutcome&& pOutcome) {
  const auto start = std::chrono::steady_clock::now();
  const auto line = [&](const std::string& pStOutcome) {
    char ms[32];
    std::snprintf(
        ms, sizeof ms, "%.1f",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    Log("vnmpidun-server: " + std::string(pStCall) + " user=" + (pStUser.empty() ? "-" : pStUser) +
        " ms=" + ms + " " + pStOutcome);
  };
  try {
    auto result = pCall();
    line(pOutcome(result));
    return result;
  } catch (const EAppServerError& e) {
    line("error " + std::to_string(e.Code()) + ": " + LogText(e.what()));
    throw;
  } catch (const std::exception& e) {
    const std::string message = FCore.Settings().Database.Scrub(e.what());
    line("error " + std::to_string(kErrServer) + ": " + LogText(message));
    throw EAppServerError(kErrServer, message);
  }
}

TServerSession TServerHost::RequireSession(const std::string& pStToken) {
  std::optional<TServerSession> session = FCore.Sessions().Touch(pStToken);
  if (!session) throw EAppServerError(kErrNotSignedIn, kNotSignedIn);
  return std::move(*session);
}

std::string TServerHost::SignIn(const std::string& pStUser, const std::string& pStPassword,
                                const std::string& pStClientAddress) {
  // The log names the user tried (cut: a password typed into the wrong box stays short of
  // whole) and where from, so that an operator sees who is guessing what.
  std::string user = LogText(UpperCase(Trim(pStUser)));
  if (Utf8Length(user) > 16) user = Utf8Copy(user, 1, 16) + "...";
  const std::string call =
      "SignIn from=" + (pStClientAddress.empty() ? std::string("-") : LogText(pStClientAddress));
  return Logged(call, user, [&] {
    std::string proof;
    TServerUser checked =
        CheckSignIn(FCore.Pool(), FCore.SignIns(), {pStUser, pStPassword, pStClientAddress, {}},
                    FCore.Settings(), &proof);
    return FCore.Sessions().Open(std::move(checked), pStClientAddress, std::move(proof));
  }, Ok);
}

Variant TServerHost::Invoke(const std::string& pStToken, std::string_view pStMethod,
                            std::vector<Variant>& pArgs) {
  std::string user;
  return Logged(LogText(pStMethod), user, [&] {
    const TServerSession session = RequireSession(pStToken);
    user = session.User.Code;
    const TMethodHandler handler = FindMethod(pStMethod);
    if (handler == nullptr) {
      throw EAppServerError(kErrMethodNotFound, "Método desconocido: " + LogText(pStMethod));
    }
    TCallContext context{FCore, pStToken, session};
    return handler(context, pArgs);
  }, [&](const Variant& pResult) { return MethodOutcome(pResult, pArgs); });
}

std::string TServerHost::GetPacket(const std::string& pStToken, std::string_view pStProvider,
                                   std::string_view pStCommandText,
                                   const std::vector<TProviderParam>& pParams,
                                   const TPacketRequest& pRequest) {
  std::string user;
  // The line says which rows were asked for and how large the packet was, so that an operator
  // sees what a client's list costs.
  std::string call = "provider " + LogText(pStProvider);
  if (pRequest.Skip != 0 || pRequest.MaxRows >= 0)
    call += " skip=" + std::to_string(pRequest.Skip) + " rows=" + std::to_string(pRequest.MaxRows);
  if (pRequest.WithCount) call += " count";
  return Logged(call, user, [&] {
    const TServerSession session = RequireSession(pStToken);
    user = session.User.Code;
    const TProviderHandler handler = FindProvider(pStProvider);
    if (handler == nullptr) {
      throw EAppServerError(kErrMethodNotFound, "Proveedor desconocido: " + LogText(pStProvider));
    }
    TCallContext context{FCore, pStToken, session};
    return handler(context, pStCommandText, pParams, pRequest);
  }, [](const std::string& pStPacket) { return "ok bytes=" + std::to_string(pStPacket.size()); });
}

void TServerHost::SignOut(const std::string& pStToken) noexcept {
  FCore.Sessions().Close(pStToken);
}

}  // namespace velora
