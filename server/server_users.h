#pragma once
// The server's own tables and its users. VS_USUAR holds one row per user: code (upper case,
// at most 8 characters), user type, the Argon2id hash of the password, the failed sign-ins in a
// row and the time until which the user is locked; VS_USEMP the companies a user may work in;
// VS_SESIO the signed-in sessions of servers that share the database (session_table.h).
// Client statements never see these tables (see TReadOnlyRunner).
//   CreateServerSchema(db);
//   SaveServerUser(db, {"ADMIN", "A", {1, 2}}, password);   // a new password hash every time
//   TServerUser user = CheckSignIn(pool, guard, {"admin", typed, "10.0.0.7"}, settings);

#include <velora/platform/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

class SDatabase;
class TConnectionPool;
class TSignInGuard;
struct TServerSettings;

// The server's tables, for the hidden-table list of read-only connections.
inline constexpr const char* kServerTables[] = {"VS_USUAR", "VS_USEMP", "VS_SESIO"};

struct TServerUser {
  std::string Code;  // upper case, trimmed
  std::string Type;  // the suite's user type
  std::vector<int16_t> Companies;
};

// Creates the server's tables when missing (SQLite and PostgreSQL, like the suite's schema).
VELORA_API void CreateServerSchema(SDatabase& pDatabase);

// Creates the user or replaces its type, password and companies; unlocks it. Raises Exception
// "Error al guardar el usuario: ..." for an empty or too long code or an empty password.
VELORA_API void SaveServerUser(SDatabase& pDatabase, const TServerUser& pUser,
                               std::string_view pStPassword);

// Checks a sign-in. The user code is matched trimmed and without regard to case. Refusals
// raise EAppServerError kErrSignInRefused: "Error al iniciar sesión: usuario o contraseña
// incorrectos" (unknown user, wrong password: the same text, in the same time) or "Error al
// iniciar sesión: usuario bloqueado hasta hh:nn" (locked now, or by this failure).
// Each attempt counts as a failure before its password is checked (so that attempts at once
// never pass a limit), and a success clears the counts:
//   - with a guard (the server): MaxFailedSignIns failures in a row of the user from one
//     client address lock the user at that address for LockSeconds; MaxFailedSignInsPerUser
//     from anywhere lock the user everywhere (kept in VS_USUAR, so every server and a restart
//     see it). A user code that names no user is counted and locked the same way, in memory,
//     so that the answers never tell the two apart. A lock is decided before the password is
//     checked and answered at once; the check itself takes one of the guard's hashing slots
//     (EAppServerError kErrNotAvailable "servidor ocupado" when none is free in time). No
//     database connection is held during the check.
//   - without a guard (tools, tests): only the user-wide rule, on pDatabase.
// pStProofOut, when given, receives on success the proof of this password against the stored
// hash. pStProof: such a proof from this session's sign-in; a password that matches it is taken
// as verified (the locks and the counts are still checked and kept), as long as the stored
// hash is still the one it was made against: a changed password needs the new one.
struct TSignInAttempt {
  std::string_view User;
  std::string_view Password;
  std::string_view ClientAddress;
  std::string_view Proof;
};
VELORA_API TServerUser CheckSignIn(TConnectionPool& pPool, TSignInGuard& pGuard,
                                   const TSignInAttempt& pAttempt,
                                   const TServerSettings& pSettings,
                                   std::string* pStProofOut = nullptr);
VELORA_API TServerUser CheckSignIn(SDatabase& pDatabase, std::string_view pStUser,
                                   std::string_view pStPassword, const TServerSettings& pSettings,
                                   std::string_view pStProof = {},
                                   std::string* pStProofOut = nullptr);

}  // namespace velora
