#pragma once
// The signed-in sessions of a server, by token. A token is 32 random bytes (libsodium) in
// hexadecimal; a session ends after SessionIdleSeconds without a call, after
// SessionLifetimeSeconds in all, or by SignOut. Sessions live in memory: a restarted server
// signs everyone out. Times come from the process clock (platform/clock.h). Thread-safe.

#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/server/server_users.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velora {

struct TServerSession {
  TServerUser User;
  std::string ClientAddress;
  // What the client told Set_Appserver (kept for the log; the reference server serves its own
  // database whatever they say).
  std::string Protocol;
  std::string Server;
  // What ProgramLogin checked: the company and the program the session works for (procesar
  // needs them; until then ProgramSignedIn is false).
  bool ProgramSignedIn = false;
  // PasswordProof of the password the sign-in verified (ProgramLogin checks it again).
  std::string PasswordProof;
  int16_t Company = 0;
  std::string Program;
  TDateTime Created;
  TDateTime LastUsed;
};

class VELORA_API TSessionTable {
 public:
  TSessionTable(int pInIdleSeconds, int pInLifetimeSeconds)
      : FInIdleSeconds(pInIdleSeconds), FInLifetimeSeconds(pInLifetimeSeconds) {}

  // A new session for the user; answers its token.
  std::string Open(TServerUser pUser, std::string pStClientAddress,
                   std::string pStPasswordProof = {});
  // A copy of the live session of the token, its idle time restarted; nullopt for an unknown,
  // expired or ended one (an expired one is dropped).
  std::optional<TServerSession> Touch(const std::string& pStToken);
  // Writes what Set_Appserver said into the session; false when it is gone.
  bool SetAppServer(const std::string& pStToken, std::string pStProtocol, std::string pStServer);
  // Writes what ProgramLogin checked into the session; false when it is gone.
  bool SetProgram(const std::string& pStToken, int16_t pSmCompany, std::string pStProgram);
  void Close(const std::string& pStToken) noexcept;
  std::size_t Count();

 private:
  bool Expired(const TServerSession& pSession, TDateTime pDtNow) const noexcept;

  int FInIdleSeconds;
  int FInLifetimeSeconds;
  std::mutex FMutex;
  std::map<std::string, TServerSession, std::less<>> FSessions;
};

}  // namespace velora
