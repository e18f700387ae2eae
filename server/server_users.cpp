#include <velora/data/sdatabase.h>
#include <velora/data/sql_dialect.h>
#include <velora/data/squery.h>
#include <velora/protocol/app_server.h>
#include <velora/platform/clock.h>
#include <velora/platform/date_format.h>
#include <velora/platform/text.h>
#include <velora/server/connection_pool.h>
#include <velora/server/password_hash.h>
#include <velora/server/server_settings.h>
#include <velora/server/server_users.h>
#include <velora/server/sign_in_guard.h>

#include <functional>
#include <optional>

namespace velora {

namespace {

constexpr std::size_t kMaxUserCode = 8;
constexpr const char* kWrongCredentials =
    "Error al iniciar sesión: usuario o contraseña incorrectos";
constexpr const char* kLockedUser = "Error al iniciar sesión: usuario bloqueado";

bool IsPg(const SDatabase& pDatabase) { return DialectOf(pDatabase.DriverName()) == TSqlDialect::Postgres; }

std::string UserCodeOf(std::string_view pStUser) { return UpperCase(Trim(pStUser)); }

[[noreturn]] void Refuse(const std::string& pStMessage) {
  throw EAppServerError(kErrSignInRefused, pStMessage);
}

// A hash to verify against when the user is unknown, so that the answer takes as long as for
// a known user with a wrong password.
const std::string& DummyHash() {
  static const std::string hash = HashPassword(RandomHex(16));
  return hash;
}

std::vector<int16_t> CompaniesOf(SDatabase& pDatabase, const std::string& pStCode) {
  SQuery query(&pDatabase);
  query.SQL().SetText(
      "SELECT COD_EMPR FROM VS_USEMP WHERE COD_USUA = :PSTCOD_USUA ORDER BY COD_EMPR");
  query.ParamByName("PSTCOD_USUA").SetAsString(pStCode);
  query.Open();
  std::vector<int16_t> companies;
  for (; !query.Eof(); query.Next()) companies.push_back(query.Fields()[0].AsSmallInt());
  return companies;
}

// What a proof is made of: the password and the hash it was verified against.
std::string ProofInput(const std::string& pStHash, std::string_view pStPassword) {
  std::string input = pStHash;
  input += '\0';
  input += pStPassword;
  return input;
}

void RunUpdate(SDatabase& pDatabase, const std::string& pStSql, const std::string& pStCode) {
  SQuery query(&pDatabase);
  query.SQL().SetText(pStSql);
  query.ParamByName("PSTCOD_USUA").SetAsString(pStCode);
  query.ExecSQL();
}

}  // namespace

void CreateServerSchema(SDatabase& pDatabase) {
  const std::string dateTime = IsPg(pDatabase) ? "TIMESTAMP" : "DATETIME";
  STransactionGuard transaction(pDatabase);
  // Servers that start at once on a fresh database create the tables one after the other:
  // PostgreSQL's IF NOT EXISTS does not keep two creators of one table apart.
  if (IsPg(pDatabase)) pDatabase.ExecSQL("SELECT pg_advisory_xact_lock(7118001)");
  pDatabase.ExecSQL(
      "CREATE TABLE IF NOT EXISTS VS_USUAR ("
      " COD_USUA VARCHAR(8) NOT NULL PRIMARY KEY,"
      " TIP_USUA VARCHAR(2) NOT NULL,"
      " HAS_CLAV VARCHAR(255) NOT NULL,"
      " NRO_FALL INTEGER NOT NULL,"
      " FEC_BLOQ " +
      dateTime + ")");
  pDatabase.ExecSQL(
      "CREATE TABLE IF NOT EXISTS VS_USEMP ("
      " COD_USUA VARCHAR(8) NOT NULL,"
      " COD_EMPR SMALLINT NOT NULL,"
      " PRIMARY KEY (COD_USUA, COD_EMPR))");
  // A session by the digest of its token: the token itself is never stored.
  pDatabase.ExecSQL(
      "CREATE TABLE IF NOT EXISTS VS_SESIO ("
      " HAS_TOKE VARCHAR(64) NOT NULL PRIMARY KEY,"
      " COD_USUA VARCHAR(8) NOT NULL,"
      " TIP_USUA VARCHAR(2) NOT NULL,"
      " EMP_USUA TEXT NOT NULL,"
      " DIR_CLIE VARCHAR(255) NOT NULL,"
      " PRO_APPS VARCHAR(64) NOT NULL,"
      " SER_APPS VARCHAR(255) NOT NULL,"
      " PRG_INGR SMALLINT NOT NULL,"
      " COD_EMPR SMALLINT NOT NULL,"
      " COD_PROG VARCHAR(8) NOT NULL,"
      " FEC_CREA " +
      dateTime + " NOT NULL, FEC_USO " + dateTime + " NOT NULL)");
  transaction.Commit();
}

void SaveServerUser(SDatabase& pDatabase, const TServerUser& pUser, std::string_view pStPassword) {
  const std::string code = UserCodeOf(pUser.Code);
  if (code.empty() || Utf8Length(code) > kMaxUserCode)
    throw Exception("Error al guardar el usuario: el código debe tener de 1 a 8 caracteres");
  if (pStPassword.empty()) throw Exception("Error al guardar el usuario: la contraseña está vacía");
  const std::string hash = HashPassword(pStPassword);
  STransactionGuard transaction(pDatabase);
  RunUpdate(pDatabase, "DELETE FROM VS_USEMP WHERE COD_USUA = :PSTCOD_USUA", code);
  RunUpdate(pDatabase, "DELETE FROM VS_USUAR WHERE COD_USUA = :PSTCOD_USUA", code);
  SQuery insert(&pDatabase);
  insert.SQL().SetText(
      "INSERT INTO VS_USUAR (COD_USUA, TIP_USUA, HAS_CLAV, NRO_FALL)"
      " VALUES (:PSTCOD_USUA, :PSTTIP_USUA, :PSTHAS_CLAV, 0)");
  insert.ParamByName("PSTCOD_USUA").SetAsString(code);
  insert.ParamByName("PSTTIP_USUA").SetAsString(pUser.Type);
  insert.ParamByName("PSTHAS_CLAV").SetAsString(hash);
  insert.ExecSQL();
  SQuery company(&pDatabase);
  company.SQL().SetText(
      "INSERT INTO VS_USEMP (COD_USUA, COD_EMPR) VALUES (:PSTCOD_USUA, :PSMCOD_EMPR)");
  for (const int16_t code16 : pUser.Companies) {
    company.ParamByName("PSTCOD_USUA").SetAsString(code);
    company.ParamByName("PSMCOD_EMPR").SetAsSmallInt(code16);
    company.ExecSQL();
  }
  transaction.Commit();
}

namespace {

// Runs a block on a database connection: a lease of the pool for each block, or one database.
using TWithDatabase = std::function<void(const std::function<void(SDatabase&)>&)>;

// What the database says of the user (and, without a guard, with this attempt counted
// towards the user-wide lock).
struct TUserRow {
  bool Known = false;
  std::string Type;
  std::string Hash;
  int Failures = 0;
  bool HadLock = false;
  std::optional<TDateTime> LockedUntil;  // locked now: the attempt was not counted
  bool LocksNow = false;
};

std::string LockedMessage(TDateTime pDtUntil) {
  return std::string(kLockedUser) + " hasta " + FormatDateTime("hh:nn", pDtUntil);
}

constexpr const char* kUserRowSql =
    "SELECT TIP_USUA, HAS_CLAV, NRO_FALL, FEC_BLOQ FROM VS_USUAR WHERE COD_USUA = :PSTCOD_USUA";

TUserRow ReadUserRow(SDatabase& pDatabase, const std::string& pStCode, TDateTime pDtNow) {
  TUserRow row;
  SQuery query(&pDatabase);
  query.SQL().SetText(kUserRowSql);
  query.ParamByName("PSTCOD_USUA").SetAsString(pStCode);
  query.Open();
  if (query.Eof()) return row;
  row.Known = true;
  row.Type = Trim(query.FieldByName("TIP_USUA").AsString());
  row.Hash = query.FieldByName("HAS_CLAV").AsString();
  row.Failures = query.FieldByName("NRO_FALL").AsInteger();
  const SField& lockedUntil = query.FieldByName("FEC_BLOQ");
  row.HadLock = !lockedUntil.IsNull();
  if (row.HadLock && lockedUntil.AsDateTime().Value() > pDtNow.Value())
    row.LockedUntil = lockedUntil.AsDateTime();
  return row;
}

void WriteUserLock(SDatabase& pDatabase, const std::string& pStCode, int pInFailures,
                   const Variant& pVaUntil) {
  SQuery update(&pDatabase);
  update.SQL().SetText(
      "UPDATE VS_USUAR SET NRO_FALL = :PINNRO_FALL, FEC_BLOQ = :PDTFEC_BLOQ"
      " WHERE COD_USUA = :PSTCOD_USUA");
  update.ParamByName("PINNRO_FALL").SetAsInteger(pInFailures);
  update.ParamByName("PDTFEC_BLOQ").SetDataType(ftDateTime);
  update.ParamByName("PDTFEC_BLOQ").SetValue(pVaUntil);
  update.ParamByName("PSTCOD_USUA").SetAsString(pStCode);
  update.ExecSQL();
}

// Without a guard: in one transaction that holds the user's row, so that attempts at once are
// counted one after the other, the attempt counts as a failure now, and the one that reaches
// the limit locks the user (its own success undoes it).
TUserRow ReserveUserAttempt(SDatabase& pDatabase, const std::string& pStCode, TDateTime pDtNow,
                            const TServerSettings& pSettings) {
  STransactionGuard transaction(pDatabase);
  RunUpdate(pDatabase, "UPDATE VS_USUAR SET NRO_FALL = NRO_FALL WHERE COD_USUA = :PSTCOD_USUA",
            pStCode);
  TUserRow row = ReadUserRow(pDatabase, pStCode, pDtNow);
  if (!row.Known || row.LockedUntil) return row;
  int failures = (row.HadLock ? 0 : row.Failures) + 1;  // after a lock the count starts again
  Variant until = Variant::Null();
  if (failures >= pSettings.MaxFailedSignInsPerUser) {
    until = Variant(TDateTime(pDtNow.Value() + pSettings.LockSeconds / 86400.0));
    failures = 0;
    row.LocksNow = true;
  }
  WriteUserLock(pDatabase, pStCode, failures, until);
  transaction.Commit();
  return row;
}

TServerUser Check(const TWithDatabase& pWithDatabase, TSignInGuard* pGuard,
                  const TSignInAttempt& pAttempt, const TServerSettings& pSettings,
                  std::string* pStProofOut) {
  const std::string code = UserCodeOf(pAttempt.User);
  const TDateTime now = Now();
  std::optional<TSignInGuard::TSlot> slot;
  if (pGuard != nullptr) slot.emplace(pGuard->HashingSlot());

  // The locks, decided before any password check.
  const std::string pairKey = SignInKey(code, pAttempt.ClientAddress);
  TSignInGuard::TReservation pair;
  if (pGuard != nullptr) pair = pGuard->Reserve(pairKey, pSettings.MaxFailedSignIns, now);
  // With a guard the user-wide count lives there too, for known and unknown users alike, and
  // the database is only read (a write for known users only would tell them apart by time);
  // the lock, once reached, is written for every server to see.
  TUserRow row;
  TSignInGuard::TReservation user;
  pWithDatabase([&](SDatabase& pDatabase) {
    row = pGuard != nullptr ? ReadUserRow(pDatabase, code, now)
          : ReserveUserAttempt(pDatabase, code, now, pSettings);
  });
  if (pGuard != nullptr && !pair.LockedUntil && !row.LockedUntil)
    user = pGuard->Reserve(code, pSettings.MaxFailedSignInsPerUser, now);
  std::optional<TDateTime> lockedUntil = pair.LockedUntil;
  for (const std::optional<TDateTime>& other : {row.LockedUntil, user.LockedUntil}) {
    if (other && (!lockedUntil || other->Value() > lockedUntil->Value())) lockedUntil = other;
  }
  if (lockedUntil) {
    if (pGuard != nullptr && !pair.LockedUntil) pGuard->Undo(pairKey);
    Refuse(LockedMessage(*lockedUntil));
  }

  // The check: one Argon2id run, against a hash of no password for an unknown user, so that
  // both answers take as long.
  const bool verified =
      row.Known ? MatchesProof(pAttempt.Proof, ProofInput(row.Hash, pAttempt.Password)) ||
                      VerifyPassword(row.Hash, pAttempt.Password)
                : (VerifyPassword(DummyHash(), pAttempt.Password), false);
  slot.reset();
  if (!verified) {
    const TDateTime until(now.Value() + pSettings.LockSeconds / 86400.0);
    if (user.LocksNow && row.Known) {
      pWithDatabase([&](SDatabase& pDatabase) {
        WriteUserLock(pDatabase, code, 0, Variant(until));
      });
    }
    if (pair.LocksNow || row.LocksNow || user.LocksNow) Refuse(LockedMessage(until));
    Refuse(kWrongCredentials);
  }
  if (pGuard != nullptr) {
    pGuard->Succeeded(pairKey);
    pGuard->Succeeded(code);
  }
  TServerUser signedIn{code, row.Type, {}};
  pWithDatabase([&](SDatabase& pDatabase) {
    if (pGuard == nullptr || row.Failures != 0 || row.HadLock) {
      RunUpdate(pDatabase,
                "UPDATE VS_USUAR SET NRO_FALL = 0, FEC_BLOQ = NULL WHERE COD_USUA = :PSTCOD_USUA",
                code);
    }
    signedIn.Companies = CompaniesOf(pDatabase, code);
  });
  if (pStProofOut != nullptr) *pStProofOut = PasswordProof(ProofInput(row.Hash, pAttempt.Password));
  return signedIn;
}

}  // namespace

TServerUser CheckSignIn(TConnectionPool& pPool, TSignInGuard& pGuard,
                        const TSignInAttempt& pAttempt, const TServerSettings& pSettings,
                        std::string* pStProofOut) {
  return Check(
      [&pPool](const std::function<void(SDatabase&)>& pBlock) {
        TConnectionPool::TLease lease = pPool.Acquire();
        pBlock(lease.Db());
      },
      &pGuard, pAttempt, pSettings, pStProofOut);
}

TServerUser CheckSignIn(SDatabase& pDatabase, std::string_view pStUser,
                        std::string_view pStPassword, const TServerSettings& pSettings,
                        std::string_view pStProof, std::string* pStProofOut) {
  return Check([&pDatabase](const std::function<void(SDatabase&)>& pBlock) { pBlock(pDatabase); },
               nullptr, TSignInAttempt{pStUser, pStPassword, {}, pStProof}, pSettings,
               pStProofOut);
}

}  // namespace velora
