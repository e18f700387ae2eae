/*
 * Reads the users of VS_USUAR with their companies from VS_USEMP and makes the operator's changes
 * to them. Every lookup goes through ReadUsers, which fills whole states. Each change first finds
 * its user through RequireUser, so an unknown code raises before anything is written, and then
 * works with the code as it was read. A new password leaves through SaveServerUser; the other
 * changes run their own SQL here.
 */
#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include <velora/server/user_admin.h>

#include <algorithm>

namespace velora {
namespace {

// Never an Argon2id text, so VerifyPassword refuses every password against it.
constexpr const char* kDisabledHash = "!deshabilitado";

// " ana " becomes "ANA", and a code of blanks becomes empty.
std::string CodeOf(std::string_view pStCode) { return UpperCase(Trim(pStCode)); }

// An empty pStCode drops the WHERE and reads the whole table; the parameter is bound under the
// same condition, because the SQL names it only then.
std::vector<TServerUserState> ReadUsers(SDatabase& pDatabase, const std::string& pStCode) {
  SQuery users(&pDatabase);
  users.SQL().SetText("SELECT COD_USUA, TIP_USUA, HAS_CLAV, NRO_FALL, FEC_BLOQ FROM VS_USUAR" +
                      std::string(pStCode.empty() ? "" : " WHERE COD_USUA = :PSTCOD_USUA") +
                      " ORDER BY COD_USUA");
  if (!pStCode.empty()) users.ParamByName("PSTCOD_USUA").SetAsString(pStCode);
  users.Open();
  std::vector<TServerUserState> states;
  for (; !users.Eof(); users.Next()) {
    TServerUserState state;
    state.User.Code = Trim(users.FieldByName("COD_USUA").AsString());
    state.User.Type = Trim(users.FieldByName("TIP_USUA").AsString());
    state.FailedSignIns = users.FieldByName("NRO_FALL").AsInteger();
    // A NULL date stays nullopt, so "no lock stored" needs no special date.
    if (!users.FieldByName("FEC_BLOQ").IsNull())
      state.LockedUntil = users.FieldByName("FEC_BLOQ").AsDateTime();
    state.Disabled = users.FieldByName("HAS_CLAV").AsString() == kDisabledHash;
    states.push_back(std::move(state));
  }
  users.Close();
  SQuery companies(&pDatabase);
  companies.SQL().SetText(
      "SELECT COD_EMPR FROM VS_USEMP WHERE COD_USUA = :PSTCOD_USUA ORDER BY COD_EMPR");
  for (TServerUserState& state : states) {
    // One statement serves all the users: it is closed, given the next code and opened again.
    companies.Close();
    companies.ParamByName("PSTCOD_USUA").SetAsString(state.User.Code);
    companies.Open();
    for (; !companies.Eof(); companies.Next())
      state.User.Companies.push_back(companies.Fields()[0].AsSmallInt());
  }
  return states;
}

TServerUserState RequireUser(SDatabase& pDatabase, std::string_view pStCode) {
  std::optional<TServerUserState> user = FindServerUser(pDatabase, pStCode);
  if (!user) throw Exception("no existe el usuario " + CodeOf(pStCode));
  return *user;
}

void Update(SDatabase& pDatabase, const std::string& pStSql, const std::string& pStCode) {
  SQuery query(&pDatabase);
  query.SQL().SetText(pStSql);
  query.ParamByName("PSTCOD_USUA").SetAsString(pStCode);
  query.ExecSQL();
}

}  // namespace

std::vector<TServerUserState> ListServerUsers(SDatabase& pDatabase) {
  return ReadUsers(pDatabase, "");
}

std::optional<TServerUserState> FindServerUser(SDatabase& pDatabase, std::string_view pStCode) {
  const std::string code = CodeOf(pStCode);
  // Without this a blank code would reach ReadUsers as its mark for all users, and the first user
  // of the table would be answered.
  if (code.empty()) return std::nullopt;
  std::vector<TServerUserState> users = ReadUsers(pDatabase, code);
  if (users.empty()) return std::nullopt;
  return users.front();
}

void SetServerUserPassword(SDatabase& pDatabase, std::string_view pStCode,
                           std::string_view pStPassword) {
  SaveServerUser(pDatabase, RequireUser(pDatabase, pStCode).User, pStPassword);
}

void UnlockServerUser(SDatabase& pDatabase, std::string_view pStCode) {
  const TServerUserState user = RequireUser(pDatabase, pStCode);
  Update(pDatabase,
         "UPDATE VS_USUAR SET NRO_FALL = 0, FEC_BLOQ = NULL WHERE COD_USUA = :PSTCOD_USUA",
         user.User.Code);
}

void DisableServerUser(SDatabase& pDatabase, std::string_view pStCode) {
  const TServerUserState user = RequireUser(pDatabase, pStCode);
  Update(pDatabase,
         std::string("UPDATE VS_USUAR SET HAS_CLAV = '") + kDisabledHash +
             "' WHERE COD_USUA = :PSTCOD_USUA",
         user.User.Code);
}

void SetServerUserCompanies(SDatabase& pDatabase, std::string_view pStCode,
                            const std::vector<int16_t>& pCompanies) {
  const TServerUserState user = RequireUser(pDatabase, pStCode);
  std::vector<int16_t> companies = pCompanies;
  // unique drops only equal neighbours, so the sort comes first: {2, 1, 2} becomes {1, 2, 2} and
  // then {1, 2}. A repeated company would otherwise be inserted twice.
  std::sort(companies.begin(), companies.end());
  companies.erase(std::unique(companies.begin(), companies.end()), companies.end());
  // The delete and the inserts share one transaction, and an insert that raises leaves before
  // Commit. An empty list only deletes, so the user ends with no company.
  STransactionGuard transaction(pDatabase);
  Update(pDatabase, "DELETE FROM VS_USEMP WHERE COD_USUA = :PSTCOD_USUA", user.User.Code);
  SQuery insert(&pDatabase);
  insert.SQL().SetText(
      "INSERT INTO VS_USEMP (COD_USUA, COD_EMPR) VALUES (:PSTCOD_USUA, :PSMCOD_EMPR)");
  for (const int16_t company : companies) {
    insert.ParamByName("PSTCOD_USUA").SetAsString(user.User.Code);
    insert.ParamByName("PSMCOD_EMPR").SetAsSmallInt(company);
    insert.ExecSQL();
  }
  transaction.Commit();
}

}  // namespace velora
