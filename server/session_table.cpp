#include <velora/platform/clock.h>
#include <velora/server/password_hash.h>
#include <velora/server/session_table.h>

namespace velora {

namespace {
constexpr std::size_t kTokenBytes = 32;
constexpr double kSecondsPerDay = 86400.0;
}  // namespace

std::string TSessionTable::Open(TServerUser pUser, std::string pStClientAddress,
                                std::string pStPasswordProof) {
  const TDateTime now = Now();
  std::string token = RandomHex(kTokenBytes);
  const std::lock_guard lock(FMutex);
  // Drop what has expired, so that abandoned sessions do not pile up.
  std::erase_if(FSessions, [&](const auto& pItem) { return Expired(pItem.second, now); });
  TServerSession session;
  session.User = std::move(pUser);
  session.ClientAddress = std::move(pStClientAddress);
  session.PasswordProof = std::move(pStPasswordProof);
  session.Created = now;
  session.LastUsed = now;
  FSessions[token] = std::move(session);
  return token;
}

std::optional<TServerSession> TSessionTable::Touch(const std::string& pStToken) {
  const TDateTime now = Now();
  const std::lock_guard lock(FMutex);
  const auto found = FSessions.find(pStToken);
  if (found == FSessions.end()) return std::nullopt;
  if (Expired(found->second, now)) {
    FSessions.erase(found);
    return std::nullopt;
  }
  found->second.LastUsed = now;
  return found->second;
}

bool TSessionTable::SetAppServer(const std::string& pStToken, std::string pStProtocol,
                                 std::string pStServer) {
  const std::lock_guard lock(FMutex);
  const auto found = FSessions.find(pStToken);
  if (found == FSessions.end()) return false;
  found->second.Protocol = std::move(pStProtocol);
  found->second.Server = std::move(pStServer);
  return true;
}

bool TSessionTable::SetProgram(const std::string& pStToken, int16_t pSmCompany,
                               std::string pStProgram) {
  const std::lock_guard lock(FMutex);
  const auto found = FSessions.find(pStToken);
  if (found == FSessions.end()) return false;
  found->second.ProgramSignedIn = true;
  found->second.Company = pSmCompany;
  found->second.Program = std::move(pStProgram);
  return true;
}

void TSessionTable::Close(const std::string& pStToken) noexcept {
  const std::lock_guard lock(FMutex);
  FSessions.erase(pStToken);
}

std::size_t TSessionTable::Count() {
  const std::lock_guard lock(FMutex);
  return FSessions.size();
}

bool TSessionTable::Expired(const TServerSession& pSession, TDateTime pDtNow) const noexcept {
  const double idle = (pDtNow.Value() - pSession.LastUsed.Value()) * kSecondsPerDay;
  const double age = (pDtNow.Value() - pSession.Created.Value()) * kSecondsPerDay;
  return idle > FInIdleSeconds || age > FInLifetimeSeconds;
}

}  // namespace velora
