#pragma once
// TThLiquidador, the worker thread of one integration run: it opens a connection of its own to
// the application server, signs the user in with ProgramLogin, hands the run's input packet to
// procesar and keeps the result code, the output packet and any error text for its owner.
//   TThLiquidador thread(true);                 // created suspended
//   thread.SetDataIn(packet);
//   thread.SetOnFinished([&] { wake the window thread });
//   thread.Start();
//   thread.WaitFor();                           // or react to OnFinished
//   if (thread.Resultado() != 0 || !thread.Error().empty()) ...
//
// Results are read after Finished(); the finished flag is set after they are written and
// publishes them (release/acquire), so no lock is needed to read them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <velora/framework/sdcom_connection.h>
#include <velora/platform/api.h>
#include <velora/platform/variant.h>

namespace velora {

class VELORA_API TThLiquidador {
 public:
  // The prefix of every failure text of the thread.
  static constexpr const char* kErrorPrefix = "Error en la ejecución del hilo de Liquidación: ";

  // pBoSusp: created suspended (Start runs it); otherwise it starts at once. The thread never
  // frees itself; the destructor waits for a thread still running.
  explicit TThLiquidador(bool pBoSusp);
  ~TThLiquidador();
  TThLiquidador(const TThLiquidador&) = delete;
  TThLiquidador& operator=(const TThLiquidador&) = delete;

  const Variant& DataIn() const noexcept { return FDataIn; }
  void SetDataIn(const Variant& pVaValue) { FDataIn = pVaValue; }
  const Variant& DataOut() const noexcept { return FDataOut; }
  void SetDataOut(const Variant& pVaValue) { FDataOut = pVaValue; }
  int32_t Resultado() const noexcept { return FInResultado; }
  const std::string& Error() const noexcept { return FStError; }
  void SetError(std::string pStValue) { FStError = std::move(pStValue); }

  // A priority one step above normal, asked of the system when the thread starts; a system
  // that refuses it (raising a priority needs a privilege on Linux) leaves the normal one.
  void SetPriorityAboveNormal(bool pBoValue) noexcept { FBoAboveNormal = pBoValue; }

  // Called on the worker thread once the results are written and Finished() is true.
  void SetOnFinished(std::function<void()> pHandler) { FOnFinished = std::move(pHandler); }

  // Starts a suspended thread; a second call does nothing.
  void Start();
  bool Finished() const noexcept { return FBoFinished.load(std::memory_order_acquire); }
  // Waits until the thread has finished, at most pTimeout; answers Finished().
  bool WaitFor(std::chrono::milliseconds pTimeout = std::chrono::milliseconds::max());

 private:
  // The body: connect, ProgramLogin, procesar; never raises (failures become Error()).
  void Execute();
  void Run() noexcept;

  std::unique_ptr<SDCOMConnection> FDcomCnction;
  Variant FDataIn;
  int32_t FInResultado = 0;
  Variant FDataOut;
  std::string FStError;

  bool FBoAboveNormal = false;
  std::function<void()> FOnFinished;
  std::atomic<bool> FBoFinished{false};
  std::mutex FMutex;
  std::condition_variable FDone;
  std::thread FThread;
};

// The login packet of ProgramLogin from the session globals: alias, user, password, user type,
// company (strict integer conversion of gStCodiEmpr), program, client address, protocol, "N".
VELORA_API Variant BuildLoginPacket();

}  // namespace velora
