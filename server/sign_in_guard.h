#pragma once
// What a server remembers of sign-ins between calls, so that guessing passwords costs the
// guesser and not the user: the failures in a row of each user from each client address (and
// of each user code that names no user, so that an unknown user is locked exactly like a known
// one), and a bound on the password checks running at once (each Argon2id check takes 64 MiB
// and some 100 ms). The user-wide failures of known users live in VS_USUAR (server_users.h).
// Thread-safe. Failures older than the lock time are forgotten.
//   TSignInGuard guard(settings);
//   auto slot = guard.HashingSlot();                  // waits at most BusyWaitMs
//   if (auto until = guard.Reserve({"ADMIN", "10.0.0.7"}, now)) ... locked until *until

#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace velora {

struct TServerSettings;

class VELORA_API TSignInGuard {
 public:
  explicit TSignInGuard(const TServerSettings& pSettings);

  // One password check at a time per slot; the slot is given back when it ends.
  class VELORA_API TSlot {
   public:
    explicit TSlot(TSignInGuard& pGuard) noexcept : FGuard(&pGuard) {}
    TSlot(TSlot&& pOther) noexcept : FGuard(std::exchange(pOther.FGuard, nullptr)) {}
    TSlot& operator=(TSlot&&) = delete;
    ~TSlot();

   private:
    TSignInGuard* FGuard;
  };
  // Raises EAppServerError kErrNotAvailable "Error al iniciar sesión: servidor ocupado, ..."
  // when no slot is free within BusyWaitMs.
  TSlot HashingSlot();

  // Counts an attempt of the key as a failure before its password is checked, so that
  // attempts at once can never pass the limit: answers nothing when the attempt may go on, or
  // the time the key is locked until. The attempt that reaches the limit sets the lock itself
  // (and is let through: its own check decides). Succeeded clears the key's count and lock.
  // pStKey: "user\nclient address" for a user at an address; the user code alone for the
  // user-wide count of a code that names no user.
  struct TReservation {
    std::optional<TDateTime> LockedUntil;  // the key is locked: not counted, do not check
    bool LocksNow = false;                 // this attempt, if it fails, leaves the key locked
  };
  TReservation Reserve(const std::string& pStKey, int pInLimit, TDateTime pDtNow);
  // Takes back a reservation of an attempt that went no further (locked elsewhere).
  void Undo(const std::string& pStKey) noexcept;
  void Succeeded(const std::string& pStKey) noexcept;

  std::size_t Entries();

 private:
  struct TEntry {
    int Failures = 0;
    int Limit = 0;
    TDateTime LockedUntil;  // 0: not locked
    TDateTime Last;
  };
  void Forget(TDateTime pDtNow);

  const double FDoLockDays;
  const int FInMaxHashings;
  const int FInBusyWaitMs;
  std::mutex FMutex;
  std::condition_variable FSlotFreed;
  int FInHashing = 0;
  std::map<std::string, TEntry, std::less<>> FEntries;
  std::size_t FInForgetAt = 1024;
};

// The user's key at a client address.
VELORA_API std::string SignInKey(const std::string& pStUser, std::string_view pStClientAddress);

}  // namespace velora
