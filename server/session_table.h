#pragma once
// The signed-in sessions of a server, by token. A token is 32 random bytes (libsodium) in
// hexadecimal; a session ends after SessionIdleSeconds without a call, after
// SessionLifetimeSeconds in all, or by SignOut. Times come from the process clock
// (platform/clock.h). Thread-safe.
// Two ways to keep them:
//   - in memory (one server alone: a restarted server signs everyone out);
//   - in VS_SESIO of the server's database (several servers behind one balancer): a token
//     signed in on one server works on every other, and its expiry and sign-out hold on all.
//     The table keeps the token's digest only, never the token, and every call checks and
//     renews the row. The password proof of a sign-in (password_hash.h) means nothing to
//     another process, so it stays in the memory of the server that made it: elsewhere a
//     ProgramLogin checks the password in full.

#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/server/server_users.h>

#include <chrono>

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

class TConnectionPool;

class VELORA_API TSessionTable {
 public:
  // Sessions in memory.
  TSessionTable(int pInIdleSeconds, int pInLifetimeSeconds)
      : FInIdleSeconds(pInIdleSeconds), FInLifetimeSeconds(pInLifetimeSeconds) {}
  // Sessions in VS_SESIO of the pool's database (CreateServerSchema creates it).
  TSessionTable(int pInIdleSeconds, int pInLifetimeSeconds, TConnectionPool& pPool)
      : FInIdleSeconds(pInIdleSeconds), FInLifetimeSeconds(pInLifetimeSeconds), FPool(&pPool) {}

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
  // Ends the session. In the database, a sign-out that cannot be written is refused on this
  // server still (its proof is dropped and its digest remembered until the session's lifetime).
  void Close(const std::string& pStToken) noexcept;
  // The sessions kept (in the database: every server's).
  std::size_t Count();

 private:
  bool Expired(const TServerSession& pSession, TDateTime pDtNow) const noexcept;
  std::optional<TServerSession> TouchStored(const std::string& pStDigest, TDateTime pDtNow);
  // Drops what this server keeps of sessions past their lifetime.
  void ForgetLocal(TDateTime pDtNow);

  int FInIdleSeconds;
  int FInLifetimeSeconds;
  TConnectionPool* FPool = nullptr;
  std::mutex FMutex;
  // In memory: the sessions by token.
  std::map<std::string, TServerSession, std::less<>> FSessions;
  // In the database: what this server alone knows of a session, by digest.
  struct TLocal {
    std::string PasswordProof;
    TDateTime Created;
    bool Closed = false;  // signed out here, but the row could not be deleted
  };
  std::map<std::string, TLocal, std::less<>> FLocal;
};

}  // namespace velora
