#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/framework/app_server.h>
#include <velora/platform/clock.h>
#include <velora/platform/text.h>
#include <velora/server/password_hash.h>
#include <velora/server/server_settings.h>
#include <velora/server/server_users.h>

namespace velora {

namespace {

constexpr std::size_t kMaxUserCode = 8;
constexpr const char* kWrongCredentials =
    "Error al iniciar sesión: usuario o contraseña incorrectos";
constexpr const char* kLockedUser = "Error al iniciar sesión: usuario bloqueado";

bool IsPg(const SDatabase& pDatabase) { return UpperCase(pDatabase.DriverName()) == "PG"; }

std::string UserCodeOf(std::string_view pStUser) { return UpperCase(Trim(pStUser)); }

[[noreturn]] void Refuse(const char* pStMessage) {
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

void RunUpdate(SDatabase& pDatabase, const std::string& pStSql, const std::string& pStCode,
               const Variant& pVaTime = Variant::Null()) {
  SQuery query(&pDatabase);
  query.SQL().SetText(pStSql);
  query.ParamByName("PSTCOD_USUA").SetAsString(pStCode);
  if (SParam* time = query.FindParam("PDTFEC_BLOQ")) {
    time->SetDataType(ftDateTime);
    time->SetValue(pVaTime);
  }
  query.ExecSQL();
}

}  // namespace

void CreateServerSchema(SDatabase& pDatabase) {
  const std::string dateTime = IsPg(pDatabase) ? "TIMESTAMP" : "DATETIME";
  STransactionGuard transaction(pDatabase);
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

TServerUser CheckSignIn(SDatabase& pDatabase, std::string_view pStUser,
                        std::string_view pStPassword, const TServerSettings& pSettings,
                        std::string_view pStProof, std::string* pStProofOut) {
  const std::string code = UserCodeOf(pStUser);
  SQuery query(&pDatabase);
  query.SQL().SetText(
      "SELECT TIP_USUA, HAS_CLAV, NRO_FALL, FEC_BLOQ FROM VS_USUAR WHERE COD_USUA = :PSTCOD_USUA");
  query.ParamByName("PSTCOD_USUA").SetAsString(code);
  query.Open();
  if (query.Eof()) {
    (void)VerifyPassword(DummyHash(), pStPassword);
    Refuse(kWrongCredentials);
  }
  const TDateTime now = Now();
  const SField& lockedUntil = query.FieldByName("FEC_BLOQ");
  if (!lockedUntil.IsNull() && lockedUntil.AsDateTime().Value() > now.Value()) Refuse(kLockedUser);
  const bool wasLocked = !lockedUntil.IsNull();
  TServerUser user{code, Trim(query.FieldByName("TIP_USUA").AsString()), {}};
  const std::string hash = query.FieldByName("HAS_CLAV").AsString();
  const int failures = query.FieldByName("NRO_FALL").AsInteger();
  query.Close();

  if (!MatchesProof(pStProof, ProofInput(hash, pStPassword)) &&
      !VerifyPassword(hash, pStPassword)) {
    // Counted in the database and read back, so that failures arriving at once all count.
    RunUpdate(pDatabase,
              "UPDATE VS_USUAR SET NRO_FALL = NRO_FALL + 1 WHERE COD_USUA = :PSTCOD_USUA", code);
    SQuery count(&pDatabase);
    count.SQL().SetText("SELECT NRO_FALL FROM VS_USUAR WHERE COD_USUA = :PSTCOD_USUA");
    count.ParamByName("PSTCOD_USUA").SetAsString(code);
    count.Open();
    if (!count.Eof() && count.Fields()[0].AsInteger() >= pSettings.MaxFailedSignIns) {
      count.Close();
      RunUpdate(pDatabase,
                "UPDATE VS_USUAR SET NRO_FALL = 0, FEC_BLOQ = :PDTFEC_BLOQ"
                " WHERE COD_USUA = :PSTCOD_USUA",
                code, Variant(TDateTime(now.Value() + pSettings.LockSeconds / 86400.0)));
      Refuse(kLockedUser);
    }
    Refuse(kWrongCredentials);
  }
  if (failures != 0 || wasLocked) {
    RunUpdate(pDatabase,
              "UPDATE VS_USUAR SET NRO_FALL = 0, FEC_BLOQ = NULL WHERE COD_USUA = :PSTCOD_USUA",
              code);
  }
  user.Companies = CompaniesOf(pDatabase, code);
  if (pStProofOut != nullptr) *pStProofOut = PasswordProof(ProofInput(hash, pStPassword));
  return user;
}

}  // namespace velora
