/*
 * Keeps one GN_RGPRO row per key in step with a run. Begin clears the key's row and inserts a
 * fresh one, and Update then rewrites its changing columns in place, so Begin has to come first:
 * with no row to match, Update changes nothing. The three statements name their key parameters
 * alike, which lets one helper bind them.
 */
#include <velora/data/squery.h>
#include <velora/platform/text.h>
#include <velora/integration/progress_registry.h>

#include <utility>

namespace velora {
namespace {

// The statement must name all five parameters. RES_RGPR is fixed here, so rows of the same process
// under another RES_RGPR stay untouched.
void BindKey(SQuery& pQuery, const TProgressKey& pKey) {
  pQuery.ParamByName("PSM_COD_EMPR").SetAsSmallInt(pKey.Company);
  pQuery.ParamByName("PIN_RMT_IPRO").SetAsInteger(pKey.SessionId);
  pQuery.ParamByName("PST_COD_USUA").SetAsString(pKey.User);
  pQuery.ParamByName("PST_COD_PROG").SetAsString(pKey.Program);
  pQuery.ParamByName("PST_RES_RGPR").SetAsString(TProgressRegistry::kRegistryKey);
}

}  // namespace

TProgressRegistry::TProgressRegistry(SDatabase& pDatabase, TProgressKey pKey)
    : FDatabase(pDatabase), FKey(std::move(pKey)) {}

void TProgressRegistry::Begin(int32_t pInTotal, const std::string& pStDescription,
                              TDateTime pDtNow) {
  // Deleting first lets a session run again under its key without leaving two rows for it.
  SQuery remove(&FDatabase);
  remove.SQL().Add(
      "DELETE FROM GN_RGPRO WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO"
      " AND COD_USUA = :PST_COD_USUA AND COD_PROG = :PST_COD_PROG AND RES_RGPR = :PST_RES_RGPR");
  BindKey(remove, FKey);
  remove.ExecSQL();

  SQuery insert(&FDatabase);
  insert.SQL().Add(
      "INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA,"
      " COD_PROG, RES_RGPR, DES_RGPR, FEC_RGPR, NUM_RGPR)");
  insert.SQL().Add(
      "VALUES (:PIN_RMT_IPRO, :PSM_COD_EMPR, NULL, NULL, 0, :PST_COD_USUA, :PST_COD_PROG,"
      " :PST_RES_RGPR, :PST_DES_RGPR, :PDT_FEC_RGPR, :PDO_NUM_RGPR)");
  BindKey(insert, FKey);
  insert.ParamByName("PST_DES_RGPR").SetAsString(Utf8Left(pStDescription, 255));
  insert.ParamByName("PDT_FEC_RGPR").SetAsDateTime(pDtNow);
  // Update leaves this total alone and moves NRO_REGI towards it: after 50 of 200 records the row
  // holds 50 and 200.
  insert.ParamByName("PDO_NUM_RGPR").SetAsFloat(pInTotal);
  insert.ExecSQL();
}

void TProgressRegistry::Update(int32_t pInDone, double pDoLastCode, const std::string& pStLastName,
                               const std::string& pStDescription, TDateTime pDtNow) {
  SQuery update(&FDatabase);
  update.SQL().Add(
      "UPDATE GN_RGPRO SET NRO_REGI = :PIN_NRO_REGI, COD_EMPL = :PDO_COD_EMPL,"
      " NOM_EMPL = :PST_NOM_EMPL, DES_RGPR = :PST_DES_RGPR, FEC_RGPR = :PDT_FEC_RGPR");
  update.SQL().Add(
      "WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO AND COD_USUA = :PST_COD_USUA"
      " AND COD_PROG = :PST_COD_PROG AND RES_RGPR = :PST_RES_RGPR");
  update.ParamByName("PIN_NRO_REGI").SetAsInteger(pInDone);
  // A double holds whole numbers up to 2^53 exactly, so a 15-digit code is not rounded here.
  update.ParamByName("PDO_COD_EMPL").SetAsFloat(pDoLastCode);
  update.ParamByName("PST_NOM_EMPL").SetAsString(Utf8Left(pStLastName, 128));
  update.ParamByName("PST_DES_RGPR").SetAsString(Utf8Left(pStDescription, 255));
  update.ParamByName("PDT_FEC_RGPR").SetAsDateTime(pDtNow);
  BindKey(update, FKey);
  update.ExecSQL();
}

}  // namespace velora
