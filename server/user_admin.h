#pragma once
// The operator's side of the server's users (velora-admin): list them, change a password,
// unlock, disable, and set the companies of a user. Hashing and saving go through
// SaveServerUser and the sign-in rules stay CheckSignIn's (server_users.h); nothing here
// verifies a password.
//   for (const TServerUserState& u : ListServerUsers(db)) ...
//   SetServerUserPassword(db, "ADMIN", typed);   // also unlocks and enables
//   SetServerUserCompanies(db, "ANA", {1, 2});

#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/server/server_users.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

class SDatabase;

struct TServerUserState {
  TServerUser User;
  int32_t FailedSignIns = 0;
  std::optional<TDateTime> LockedUntil;  // as stored; a time in the past no longer locks
  bool Disabled = false;                 // no password can sign it in
};

// Every user, by code.
VELORA_API std::vector<TServerUserState> ListServerUsers(SDatabase& pDatabase);
// The user of the code (trimmed, any case); nullopt for none.
VELORA_API std::optional<TServerUserState> FindServerUser(SDatabase& pDatabase,
                                                          std::string_view pStCode);
// A new password for an existing user (type and companies kept); it also unlocks the user and
// enables a disabled one. Raises Exception for an unknown user and as SaveServerUser.
VELORA_API void SetServerUserPassword(SDatabase& pDatabase, std::string_view pStCode,
                                      std::string_view pStPassword);
// Clears the failed sign-ins and the lock. Raises Exception for an unknown user.
VELORA_API void UnlockServerUser(SDatabase& pDatabase, std::string_view pStCode);
// Replaces the stored hash by a text no password matches; the sessions it has keep going
// until they end. Raises Exception for an unknown user.
VELORA_API void DisableServerUser(SDatabase& pDatabase, std::string_view pStCode);
// Replaces the companies the user may work in. Raises Exception for an unknown user.
VELORA_API void SetServerUserCompanies(SDatabase& pDatabase, std::string_view pStCode,
                                       const std::vector<int16_t>& pCompanies);

}  // namespace velora
