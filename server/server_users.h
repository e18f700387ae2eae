#pragma once
// The server's own tables and its users. VS_USUAR holds one row per user: code (upper case,
// at most 8 characters), user type, the Argon2id hash of the password, the failed sign-ins in a
// row and the time until which the user is locked; VS_USEMP the companies a user may work in.
// Client statements never see these tables (see TReadOnlyRunner).
//   CreateServerSchema(db);
//   SaveServerUser(db, {"ADMIN", "A", {1, 2}}, password);   // a new password hash every time
//   TServerUser user = CheckSignIn(db, "admin", typed, settings);

#include <velora/platform/api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

class SDatabase;
struct TServerSettings;

// The server's tables, for the hidden-table list of read-only connections.
inline constexpr const char* kServerTables[] = {"VS_USUAR", "VS_USEMP"};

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
// incorrectos" (unknown user, wrong password: the same text) or "Error al iniciar sesión:
// usuario bloqueado" (locked now, or by this failure). MaxFailedSignIns failures in a row lock
// the user for LockSeconds; a success clears the count.
// pStProofOut, when given, receives on success the proof of this password against the stored
// hash. pStProof: such a proof from this session's sign-in; a password that matches it is taken
// as verified (the lock and the failure count are still checked and kept), as long as the
// stored hash is still the one it was made against: a changed password needs the new one.
VELORA_API TServerUser CheckSignIn(SDatabase& pDatabase, std::string_view pStUser,
                                   std::string_view pStPassword, const TServerSettings& pSettings,
                                   std::string_view pStProof = {},
                                   std::string* pStProofOut = nullptr);

}  // namespace velora
