/*
 * Keeps signed-in sessions in one of two stores, chosen by whether FPool is set: a map of whole
 * sessions in this process, or rows of VS_SESIO found by the digest of the token. Opening a
 * session makes the token that later calls present; touching it decides expiry, renews the idle
 * time and hands back the session. With the database, FLocal adds what the row does not hold, the
 * password proof and a mark for sign-outs, and is joined to the row on each touch. FMutex guards
 * both maps and is not held while a statement runs.
 */
#include <velora/data/squery.h>
#include <velora/platform/clock.h>
#include <velora/platform/text.h>
#include <velora/server/connection_pool.h>
#include <velora/server/password_hash.h>
#include <velora/server/session_table.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace velora {

namespace {
constexpr std::size_t kTokenBytes = 32;
// TDateTime values count in days, so spans in seconds are divided by this and differences are
// multiplied by it.
constexpr double kSecondsPerDay = 86400.0;

// The cutoff for a limit: 1800 seconds give 1800 / 86400.0 = 0.0208 days before pDtNow. The
// divisor must stay a double, since an integer division would give 0 for any limit under a day.
TDateTime Before(TDateTime pDtNow, int pInSeconds) {
  return TDateTime(pDtNow.Value() - pInSeconds / kSecondsPerDay);
}

std::string CompaniesText(const std::vector<int16_t>& pCompanies) {
  std::string text;
  for (const int16_t company : pCompanies) {
    if (!text.empty()) text += ',';
    text += std::to_string(company);
  }
  return text;
}

// Reads back what CompaniesText wrote: {1, 2} is kept as "1,2" and no companies as an empty text.
// An item that is no number or does not fit int16_t is left out, so "1,x,40000,3" gives {1, 3}.
std::vector<int16_t> CompaniesFromText(std::string_view pStText) {
  std::vector<int16_t> companies;
  while (!pStText.empty()) {
    // Without a comma find answers npos; cut to the size, it makes the rest the last item. Left as
    // npos, comma + 1 below would wrap to 0 and the loop would never end.
    const std::size_t comma = std::min(pStText.find(','), pStText.size());
    int16_t company = 0;
    const std::string_view item = pStText.substr(0, comma);
    if (std::from_chars(item.data(), item.data() + item.size(), company).ec == std::errc())
      companies.push_back(company);
    pStText.remove_prefix(std::min(comma + 1, pStText.size()));
  }
  return companies;
}

// What a client said is cut to its column: it never fails the call.
void BindText(SQuery& pQuery, const char* pStParam, const std::string& pStText,
              std::size_t pInWidth) {
  pQuery.ParamByName(pStParam).SetAsString(Utf8Left(pStText, pInWidth));
}

}  // namespace

// Both ways first drop expired sessions and then add the new one. With the database only the
// digest is written, and the proof goes to FLocal under that same digest; in memory the token
// itself is the key.
std::string TSessionTable::Open(TServerUser pUser, std::string pStClientAddress,
                                std::string pStPasswordProof) {
  const TDateTime now = Now();
  std::string token = RandomHex(kTokenBytes);
  if (FPool != nullptr) {
    const std::string digest = SecretDigest(token);
    TConnectionPool::TLease lease = FPool->Acquire();
    SQuery purge(&lease.Db());
    // Abandoned sessions do not pile up.
    purge.SQL().SetText("DELETE FROM VS_SESIO WHERE FEC_USO < :PDT_OCIO OR FEC_CREA < :PDT_VIDA");
    // Either cutoff is enough to delete a row. The statement names no session, so it also clears
    // rows that other servers wrote, by the limits of this one.
    purge.ParamByName("PDT_OCIO").SetAsDateTime(Before(now, FInIdleSeconds));
    purge.ParamByName("PDT_VIDA").SetAsDateTime(Before(now, FInLifetimeSeconds));
    purge.ExecSQL();
    SQuery insert(&lease.Db());
    insert.SQL().SetText(
        "INSERT INTO VS_SESIO (HAS_TOKE, COD_USUA, TIP_USUA, EMP_USUA, DIR_CLIE, PRO_APPS,"
        " SER_APPS, PRG_INGR, COD_EMPR, COD_PROG, FEC_CREA, FEC_USO) VALUES (:PST_HAS_TOKE,"
        " :PST_COD_USUA, :PST_TIP_USUA, :PST_EMP_USUA, :PST_DIR_CLIE, '', '', 0, 0, '',"
        " :PDT_FEC_CREA, :PDT_FEC_USO)");
    insert.ParamByName("PST_HAS_TOKE").SetAsString(digest);
    insert.ParamByName("PST_COD_USUA").SetAsString(pUser.Code);
    insert.ParamByName("PST_TIP_USUA").SetAsString(pUser.Type);
    insert.ParamByName("PST_EMP_USUA").SetAsString(CompaniesText(pUser.Companies));
    BindText(insert, "PST_DIR_CLIE", pStClientAddress, 255);
    insert.ParamByName("PDT_FEC_CREA").SetAsDateTime(now);
    insert.ParamByName("PDT_FEC_USO").SetAsDateTime(now);
    insert.ExecSQL();
    // Taken after the insert, so a statement that throws leaves no entry in FLocal for a session
    // that has no row.
    const std::lock_guard lock(FMutex);
    ForgetLocal(now);
    FLocal[digest] = TLocal{std::move(pStPasswordProof), now, false};
    return token;
  }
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

// In memory, expiry is tested before LastUsed is renewed; the other order would make the idle time
// 0 on every call. The copy is made while the lock is still held.
std::optional<TServerSession> TSessionTable::Touch(const std::string& pStToken) {
  const TDateTime now = Now();
  if (FPool != nullptr) return TouchStored(SecretDigest(pStToken), now);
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

// Neither way checks expiry or renews the idle time here; that is left to Touch. With the
// database, the count of changed rows tells whether the session exists, and the texts are cut to
// their columns, while in memory they are kept whole.
bool TSessionTable::SetAppServer(const std::string& pStToken, std::string pStProtocol,
                                 std::string pStServer) {
  if (FPool != nullptr) {
    TConnectionPool::TLease lease = FPool->Acquire();
    SQuery update(&lease.Db());
    update.SQL().SetText(
        "UPDATE VS_SESIO SET PRO_APPS = :PST_PRO_APPS, SER_APPS = :PST_SER_APPS"
        " WHERE HAS_TOKE = :PST_HAS_TOKE");
    BindText(update, "PST_PRO_APPS", pStProtocol, 64);
    BindText(update, "PST_SER_APPS", pStServer, 255);
    update.ParamByName("PST_HAS_TOKE").SetAsString(SecretDigest(pStToken));
    return update.ExecSQL() > 0;
  }
  const std::lock_guard lock(FMutex);
  const auto found = FSessions.find(pStToken);
  if (found == FSessions.end()) return false;
  found->second.Protocol = std::move(pStProtocol);
  found->second.Server = std::move(pStServer);
  return true;
}

bool TSessionTable::SetProgram(const std::string& pStToken, int16_t pSmCompany,
                               std::string pStProgram) {
  if (FPool != nullptr) {
    TConnectionPool::TLease lease = FPool->Acquire();
    SQuery update(&lease.Db());
    // The flag, the company and the program change in one statement, so a reader never finds the
    // session marked as signed in to a program with the old company.
    update.SQL().SetText(
        "UPDATE VS_SESIO SET PRG_INGR = 1, COD_EMPR = :PSM_COD_EMPR, COD_PROG = :PST_COD_PROG"
        " WHERE HAS_TOKE = :PST_HAS_TOKE");
    update.ParamByName("PSM_COD_EMPR").SetAsSmallInt(pSmCompany);
    BindText(update, "PST_COD_PROG", pStProgram, 8);
    update.ParamByName("PST_HAS_TOKE").SetAsString(SecretDigest(pStToken));
    return update.ExecSQL() > 0;
  }
  const std::lock_guard lock(FMutex);
  const auto found = FSessions.find(pStToken);
  if (found == FSessions.end()) return false;
  found->second.ProgramSignedIn = true;
  found->second.Company = pSmCompany;
  found->second.Program = std::move(pStProgram);
  return true;
}

// With the database the order matters: the entry is marked Closed first, then the row is deleted,
// and only then is the mark dropped. If the delete throws, the mark stays and TouchStored goes on
// refusing the token.
void TSessionTable::Close(const std::string& pStToken) noexcept {
  if (FPool == nullptr) {
    const std::lock_guard lock(FMutex);
    FSessions.erase(pStToken);
    return;
  }
  std::string digest;
  try {
    digest = SecretDigest(pStToken);
    {
      const std::lock_guard lock(FMutex);
      TLocal& local = FLocal[digest];
      // A session opened on another server has no entry here, so the line above makes one with
      // Created at 0. Left so, the next ForgetLocal would drop the mark at once.
      if (local.Created.Value() == 0) local.Created = Now();
      local.PasswordProof.clear();
      local.Closed = true;
    }
    // The block above has released FMutex by now, so other calls do not wait for this connection,
    // and the lock below can be taken again.
    TConnectionPool::TLease lease = FPool->Acquire();
    SQuery remove(&lease.Db());
    remove.SQL().SetText("DELETE FROM VS_SESIO WHERE HAS_TOKE = :PST_HAS_TOKE");
    remove.ParamByName("PST_HAS_TOKE").SetAsString(digest);
    remove.ExecSQL();
    const std::lock_guard lock(FMutex);
    FLocal.erase(digest);
  } catch (...) {
    // The row stays until it expires; this server refuses the token meanwhile.
  }
}

// Sessions that have expired but were not yet dropped are counted too.
std::size_t TSessionTable::Count() {
  if (FPool != nullptr) {
    TConnectionPool::TLease lease = FPool->Acquire();
    SQuery count(&lease.Db());
    count.SQL().SetText("SELECT COUNT(*) FROM VS_SESIO");
    count.Open();
    return static_cast<std::size_t>(count.Fields()[0].AsLargeInt());
  }
  const std::lock_guard lock(FMutex);
  return FSessions.size();
}

// Refuses a session closed here, renews the row, reads it and adds the local proof. The limits
// match the purge in Open: a row exactly at a cutoff is still live in both.
std::optional<TServerSession> TSessionTable::TouchStored(const std::string& pStDigest,
                                                         TDateTime pDtNow) {
  {
    const std::lock_guard lock(FMutex);
    const auto found = FLocal.find(pStDigest);
    if (found != FLocal.end() && found->second.Closed) return std::nullopt;
  }
  TConnectionPool::TLease lease = FPool->Acquire();
  // One statement decides and renews, so that a session that expires is never renewed.
  SQuery renew(&lease.Db());
  renew.SQL().SetText(
      "UPDATE VS_SESIO SET FEC_USO = :PDT_AHORA WHERE HAS_TOKE = :PST_HAS_TOKE"
      " AND FEC_USO >= :PDT_OCIO AND FEC_CREA >= :PDT_VIDA");
  renew.ParamByName("PDT_AHORA").SetAsDateTime(pDtNow);
  renew.ParamByName("PST_HAS_TOKE").SetAsString(pStDigest);
  renew.ParamByName("PDT_OCIO").SetAsDateTime(Before(pDtNow, FInIdleSeconds));
  renew.ParamByName("PDT_VIDA").SetAsDateTime(Before(pDtNow, FInLifetimeSeconds));
  if (renew.ExecSQL() == 0) {
    // No row was renewed, so the token is unknown, expired or signed out; the delete matters only
    // for the expired row and does nothing otherwise.
    SQuery remove(&lease.Db());
    remove.SQL().SetText("DELETE FROM VS_SESIO WHERE HAS_TOKE = :PST_HAS_TOKE");
    remove.ParamByName("PST_HAS_TOKE").SetAsString(pStDigest);
    remove.ExecSQL();
    const std::lock_guard lock(FMutex);
    FLocal.erase(pStDigest);
    return std::nullopt;
  }
  SQuery read(&lease.Db());
  read.SQL().SetText(
      "SELECT COD_USUA, TIP_USUA, EMP_USUA, DIR_CLIE, PRO_APPS, SER_APPS, PRG_INGR, COD_EMPR,"
      " COD_PROG, FEC_CREA, FEC_USO FROM VS_SESIO WHERE HAS_TOKE = :PST_HAS_TOKE");
  read.ParamByName("PST_HAS_TOKE").SetAsString(pStDigest);
  read.Open();
  if (read.Eof()) return std::nullopt;  // signed out meanwhile
  TServerSession session;
  session.User.Code = read.FieldByName("COD_USUA").AsString();
  session.User.Type = read.FieldByName("TIP_USUA").AsString();
  session.User.Companies = CompaniesFromText(read.FieldByName("EMP_USUA").AsString());
  session.ClientAddress = read.FieldByName("DIR_CLIE").AsString();
  session.Protocol = read.FieldByName("PRO_APPS").AsString();
  session.Server = read.FieldByName("SER_APPS").AsString();
  session.ProgramSignedIn = read.FieldByName("PRG_INGR").AsInteger() != 0;
  session.Company = read.FieldByName("COD_EMPR").AsSmallInt();
  session.Program = read.FieldByName("COD_PROG").AsString();
  session.Created = read.FieldByName("FEC_CREA").AsDateTime();
  session.LastUsed = read.FieldByName("FEC_USO").AsDateTime();
  const std::lock_guard lock(FMutex);
  // Looked up again because Close may have run on this server since the first check. A session
  // signed in elsewhere has no entry, and its proof stays empty.
  const auto found = FLocal.find(pStDigest);
  if (found != FLocal.end()) {
    if (found->second.Closed) return std::nullopt;
    session.PasswordProof = found->second.PasswordProof;
  }
  return session;
}

// The caller must hold FMutex. Only the lifetime counts here, as the last use is kept in the row
// and not in FLocal.
void TSessionTable::ForgetLocal(TDateTime pDtNow) {
  const TDateTime before = Before(pDtNow, FInLifetimeSeconds);
  std::erase_if(FLocal,
                [&](const auto& pItem) { return pItem.second.Created.Value() < before.Value(); });
}

bool TSessionTable::Expired(const TServerSession& pSession, TDateTime pDtNow) const noexcept {
  const double idle = (pDtNow.Value() - pSession.LastUsed.Value()) * kSecondsPerDay;
  const double age = (pDtNow.Value() - pSession.Created.Value()) * kSecondsPerDay;
  return idle > FInIdleSeconds || age > FInLifetimeSeconds;
}

}  // namespace velora
