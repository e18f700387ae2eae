/*
 * Makes one integration call to the application server on a separate thread and carries the
 * outcome back to the owner. Execute does the work and fills the result code, answer and error
 * text; Run then sets the finished flag, wakes the waiters and calls the handler, in that order.
 * Input, priority and handler have to be set before Start, because the worker reads them without a
 * lock.
 */
#include <velora/run/th_liquidador.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>

#include <velora/framework/session.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/parse.h>

namespace velora {

// StrToInt raises for a company that is not a number; Execute builds this packet before opening
// the connection, so such a run ends without reaching the server.
Variant BuildLoginPacket() {
  const TSession& session = Session();
  return Variant::ArrayOf({Variant(session.gStAliasCnx), Variant(session.gStCodiUsua),
                           Variant(session.gStPassUsua), Variant(session.gStTipoUsuario),
                           Variant(StrToInt(session.gStCodiEmpr)), Variant(session.gStNombProg),
                           Variant(session.gStDirIP), Variant(session.gStProtocolo), Variant("N")});
}

// With false the worker starts before the caller can set a packet or a handler, so a run that
// needs them has to be created suspended.
TThLiquidador::TThLiquidador(bool pBoSusp) {
  if (!pBoSusp) Start();
}

// Destroying a joinable std::thread would end the program. The join also waits for the OnFinished
// handler to return.
TThLiquidador::~TThLiquidador() {
  if (FThread.joinable()) FThread.join();
}

// A started thread stays joinable until the destructor joins it, so a second call returns here
// even after the run has ended.
void TThLiquidador::Start() {
  if (FThread.joinable() || Finished()) return;
  FThread = std::thread([this] { Run(); });
}

bool TThLiquidador::WaitFor(std::chrono::milliseconds pTimeout) {
  std::unique_lock lock(FMutex);
  // The unlimited wait is a case of its own because wait_for adds the timeout to the current time,
  // and that sum would overflow.
  if (pTimeout == std::chrono::milliseconds::max()) {
    FDone.wait(lock, [this] { return Finished(); });
  } else {
    FDone.wait_for(lock, pTimeout, [this] { return Finished(); });
  }
  return Finished();
}

void TThLiquidador::Run() noexcept {
  if (FBoAboveNormal) {
    // Threads have their own nice value on Linux; one step above normal is one less.
    const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), current - 1);
  }
  Execute();
  {
    // Set under the mutex so that a waiter cannot find the flag false and then miss the
    // notification before it sleeps.
    std::lock_guard lock(FMutex);
    FBoFinished.store(true, std::memory_order_release);
  }
  FDone.notify_all();
  // Runs outside the lock, so the handler may call WaitFor. Run is noexcept: an exception leaving
  // the handler would end the program.
  if (FOnFinished) FOnFinished();
}

void TThLiquidador::Execute() {
  const TSession& session = Session();
  std::optional<std::string> failure;
  Variant message;
  try {
    // Step 1: the connection of this thread. Our transport needs no per-thread apartment.
    FDcomCnction = std::make_unique<SDCOMConnection>();
    try {
      // Step 2.
      Variant login = BuildLoginPacket();
      Variant answer = Variant::ArrayOf({});
      message = Variant(std::string());
      // Steps 3 and 4: the identity of the server this run goes to.
      FDcomCnction->Close();
      FDcomCnction->SetComputerName(session.gStParSrv);
      FDcomCnction->WriteServerGUID(session.gStServerGUID);
      FDcomCnction->WriteServerName(session.gStServerName);
      FDcomCnction->SetServerGUID("");
      FDcomCnction->SetServerName("");
      FDcomCnction->SetPublicKeyToken("");
      const bool dcom = session.gStProtocolo == "DCOM";
      // Any other protocol replaces the identity written above; gStParSrv then reaches the server
      // through Set_Appserver, after the open and before the login.
      if (!dcom) {
        FDcomCnction->SetComputerName("");
        FDcomCnction->WriteServerGUID(session.gStServerGUIDNet);
        FDcomCnction->SetServerGUID(session.gStServerGUIDNet);
        FDcomCnction->WriteServerName(session.gStServerNameNet);
        FDcomCnction->SetServerName(session.gStServerNameNet);
        FDcomCnction->SetPublicKeyToken(session.gStPublicKeyToken);
      }
      // Steps 5 to 8.
      FDcomCnction->Open();
      if (!dcom) {
        Variant protocol(session.gStProtocolo);
        Variant server(session.gStParSrv);
        FDcomCnction->AppServer().Call("Set_Appserver", protocol, server);
      }
      const Variant login_result =
          FDcomCnction->AppServer().Call("ProgramLogin", login, answer, message);
      if (login_result.AsInteger() != 0) {
        throw Exception("Error al iniciar sesión: " + message.AsString());
      }
      Variant packet = FDataIn;
      answer = Variant::ArrayOf({});
      // The run takes as long as its employees take: the long deadline.
      const Variant result =
          FDcomCnction->AppServer(TCallLength::Long).Call("procesar", packet, answer, message);
      // Stored before the message is examined, so a run that answers with a text still leaves its
      // code and packet beside the error.
      FInResultado = result.AsInteger();
      FDataOut = answer;
    } catch (...) {
      // Step 9 on the failing path; the failure itself is handled below.
      FDcomCnction->Close();
      FDcomCnction.reset();
      throw;
    }
    // Step 9.
    FDcomCnction->Close();
    FDcomCnction.reset();
    // Step 10.
    if (!message.AsString().empty()) throw Exception(message.AsString());
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Step 11.
  if (failure) FStError = std::string(kErrorPrefix) + *failure;
}

}  // namespace velora
