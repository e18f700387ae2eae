/*
 * Counts failed sign-ins by key in memory and limits how many password checks run at once. A
 * caller reserves a failure before the check; afterwards the failure stands, is taken back, or the
 * whole entry is dropped on success. One mutex guards the entries and the count of slots in use.
 */
#include <velora/protocol/app_server.h>
#include <velora/server/server_settings.h>
#include <velora/server/sign_in_guard.h>

#include <algorithm>
#include <chrono>

namespace velora {

TSignInGuard::TSignInGuard(const TServerSettings& pSettings)
    : FDoLockDays(pSettings.LockSeconds / 86400.0),
      FInMaxHashings(pSettings.MaxHashings),
      FInBusyWaitMs(pSettings.BusyWaitMs) {}

TSignInGuard::TSlot::~TSlot() {
  if (FGuard == nullptr) return;
  const std::lock_guard lock(FGuard->FMutex);
  --FGuard->FInHashing;
  FGuard->FSlotFreed.notify_one();
}

TSignInGuard::TSlot TSignInGuard::HashingSlot() {
  std::unique_lock lock(FMutex);
  // The condition is tested before waiting, so a free slot is taken at once. The lock is held
  // again on return, so no other thread can take the slot before the count goes up.
  if (!FSlotFreed.wait_for(lock, std::chrono::milliseconds(FInBusyWaitMs),
                           [this] { return FInHashing < FInMaxHashings; })) {
    throw EAppServerError(kErrNotAvailable,
                          "Error al iniciar sesión: servidor ocupado, intente de nuevo en unos "
                          "segundos");
  }
  ++FInHashing;
  return TSlot(*this);
}

// With a limit of 3, the first two calls only count, the third sets the lock and LocksNow, and
// later ones get LockedUntil back uncounted until it has passed.
TSignInGuard::TReservation TSignInGuard::Reserve(const std::string& pStKey, int pInLimit,
                                                 TDateTime pDtNow) {
  const std::lock_guard lock(FMutex);
  if (FEntries.size() >= FInForgetAt) Forget(pDtNow);
  TEntry& entry = FEntries[pStKey];
  if (entry.LockedUntil.Value() != 0) {
    if (entry.LockedUntil.Value() > pDtNow.Value()) return {entry.LockedUntil, false};
    entry = TEntry{};  // the lock is over: the count starts again
  }
  entry.Last = pDtNow;
  entry.Limit = pInLimit;
  TReservation reservation;
  if (++entry.Failures >= pInLimit) {
    entry.LockedUntil = TDateTime(pDtNow.Value() + FDoLockDays);
    reservation.LocksNow = true;
  }
  return reservation;
}

void TSignInGuard::Undo(const std::string& pStKey) noexcept {
  const std::lock_guard lock(FMutex);
  const auto found = FEntries.find(pStKey);
  if (found == FEntries.end()) return;
  TEntry& entry = found->second;
  if (entry.Failures > 0) --entry.Failures;
  // Taking back the failure that reached the limit, 3 of 3 down to 2, also lifts its lock.
  if (entry.Failures < entry.Limit) entry.LockedUntil = TDateTime();
}

void TSignInGuard::Succeeded(const std::string& pStKey) noexcept {
  const std::lock_guard lock(FMutex);
  const auto found = FEntries.find(pStKey);
  if (found != FEntries.end()) FEntries.erase(found);
}

std::size_t TSignInGuard::Entries() {
  const std::lock_guard lock(FMutex);
  return FEntries.size();
}

void TSignInGuard::Forget(TDateTime pDtNow) {
  // Every attempt costs a password check, so the entries that can pile up within a lock time
  // are bounded by the checks the server can make in it.
  const double before = pDtNow.Value() - FDoLockDays;
  for (auto it = FEntries.begin(); it != FEntries.end();) {
    const TEntry& entry = it->second;
    if (entry.LockedUntil.Value() < pDtNow.Value() && entry.Last.Value() < before) {
      it = FEntries.erase(it);
    } else {
      ++it;
    }
  }
  // The next sweep waits until the map has doubled, 3000 entries left giving 6000, so that not
  // every Reserve walks it.
  FInForgetAt = std::max<std::size_t>(1024, FEntries.size() * 2);
}

std::string SignInKey(const std::string& pStUser, std::string_view pStClientAddress) {
  std::string key = pStUser;
  // The separator keeps "ab" with "c" apart from "a" with "bc".
  key += '\n';
  key += pStClientAddress;
  return key;
}

}  // namespace velora
