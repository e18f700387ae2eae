#pragma once
// A small application-server host for the transport's tests: one user, a few methods whose
// effects the tests can see, and a method that waits until released or for a time.
//   "echo"      answers its first argument
//   "doblar"    doubles every numeric argument in place, answers how many it changed
//   "esperar"   waits args[0] milliseconds (or until Release()), answers "listo"; "procesar"
//               does the same; SetOnWait's callback is called as the wait begins
//   "fallar"    raises EAppServerError(kErrServer, "falló a propósito")
//   "romper"    raises a std::runtime_error whose text the caller must not see
//   "buscarfechaservidor" answers a fixed date-time

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include <velora/protocol/app_server.h>
#include <velora/platform/text.h>

namespace velora::testing {

inline constexpr const char* kTestUser = "ADMIN";
inline constexpr const char* kTestPassword = "canary-Pa55-w0rd";

class TTestHost final : public IAppServerHost {
 public:
  std::string SignIn(const std::string& pStUser, const std::string& pStPassword,
                     const std::string& pStClientAddress) override {
    if (pStUser != kTestUser || pStPassword != kTestPassword)
      throw EAppServerError(kErrSignInRefused, "Usuario o contraseña incorrectos");
    const std::lock_guard lock(FLock);
    const std::string token = "tok-" + std::to_string(++FLastSession);
    FSessions.insert(token);
    FLastClientAddress = pStClientAddress;
    return token;
  }

  Variant Invoke(const std::string& pStToken, std::string_view pStMethod,
                 std::vector<Variant>& pArgs) override {
    CheckSession(pStToken);
    {
      const std::lock_guard lock(FLock);
      ++FCalls;
      FCalled.notify_all();
    }
    if (SameText(pStMethod, "echo")) return pArgs.empty() ? Variant() : pArgs[0];
    if (SameText(pStMethod, "doblar")) {
      int32_t changed = 0;
      for (Variant& arg : pArgs) {
        if (!arg.IsNumeric()) continue;
        arg = Variant(arg.AsInt64() * 2);
        ++changed;
      }
      return Variant(changed);
    }
    if (SameText(pStMethod, "esperar") || SameText(pStMethod, "procesar")) {
      if (FOnWait) FOnWait();
      std::unique_lock lock(FLock);
      FReleased.wait_for(lock, std::chrono::milliseconds(pArgs.at(0).AsInteger()),
                         [this] { return FRelease; });
      return Variant("listo");
    }
    if (SameText(pStMethod, "fallar")) throw EAppServerError(kErrServer, "falló a propósito");
    if (SameText(pStMethod, "romper")) throw std::runtime_error("detalle interno secreto");
    if (SameText(pStMethod, "buscarfechaservidor")) return Variant(TDateTime(45292.75));
    throw EAppServerError(kErrMethodNotFound, "Método desconocido: " + std::string(pStMethod));
  }

  std::string GetPacket(const std::string& pStToken, std::string_view pStProvider,
                        std::string_view pStCommandText,
                        const std::vector<TProviderParam>& pParams,
                        const TPacketRequest& = {}) override {
    CheckSession(pStToken);
    std::string packet = "<DATAPACKET provider=\"" + std::string(pStProvider) + "\" sql=\"" +
                         std::string(pStCommandText) + "\">";
    for (const TProviderParam& param : pParams)
      packet += param.Name + ":" + DataTypeName(param.DataType) + "=" +
                (param.Value.IsNull() ? "null" : param.Value.AsString()) + ";";
    return packet + "</DATAPACKET>";
  }

  void SignOut(const std::string& pStToken) noexcept override {
    const std::lock_guard lock(FLock);
    FSessions.erase(pStToken);
    ++FSignOuts;
  }

  void Release() {
    const std::lock_guard lock(FLock);
    FRelease = true;
    FReleased.notify_all();
  }
  int Calls() {
    const std::lock_guard lock(FLock);
    return FCalls;
  }
  // Waits (at most pWait) until pInCount calls have come in.
  bool WaitForCalls(int pInCount, std::chrono::milliseconds pWait = std::chrono::seconds(20)) {
    std::unique_lock lock(FLock);
    return FCalled.wait_for(lock, pWait, [&] { return FCalls >= pInCount; });
  }
  // Called, on the call's thread, as each wait of "esperar" or "procesar" begins; set it
  // before the first call.
  void SetOnWait(std::function<void()> pOnWait) { FOnWait = std::move(pOnWait); }
  int SignOuts() {
    const std::lock_guard lock(FLock);
    return FSignOuts;
  }
  std::string LastClientAddress() {
    const std::lock_guard lock(FLock);
    return FLastClientAddress;
  }

 private:
  void CheckSession(const std::string& pStToken) {
    const std::lock_guard lock(FLock);
    if (FSessions.count(pStToken) == 0)
      throw EAppServerError(kErrNotSignedIn, "Sesión no iniciada");
  }

  std::mutex FLock;
  std::condition_variable FReleased;
  std::condition_variable FCalled;
  std::function<void()> FOnWait;
  bool FRelease = false;
  std::set<std::string> FSessions;
  int FLastSession = 0;
  int FSignOuts = 0;
  std::string FLastClientAddress;
  int FCalls = 0;
};

}  // namespace velora::testing
