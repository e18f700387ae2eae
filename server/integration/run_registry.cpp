/*
 * Stores integration runs in SV_CORRI and reads them back by GUID. Constructing the registry makes
 * sure the table exists, so the other methods can rely on it. A run's row is inserted by Start as
 * running and later updated by Finish, or by FailAbandoned when nobody finished it. The status
 * travels as text: RunStatusText gives the stored form and StatusFromText turns it back, so the
 * two must agree.
 */
#include <velora/data/squery.h>
#include <velora/platform/text.h>
#include <velora/server/integration/run_registry.h>

namespace velora {
namespace {

// Both the text Start stores and the one FailAbandoned searches for; changing it would leave rows
// already stored as running unmatched.
constexpr const char* kRunning = "running";
constexpr const char* kAbandoned = "El servidor se detuvo durante la ejecución";

std::string CreateStatement(const SDatabase& pDatabase) {
  // PostgreSQL has no DATETIME type, hence the separate name for that driver.
  const std::string dateTime = SameText(pDatabase.DriverName(), "PG") ? "TIMESTAMP" : "DATETIME";
  // An existing table is left as it is, so a column added here does not reach databases that
  // already have SV_CORRI. FEC_FINA and TXT_SALI allow null because Start does not fill them.
  // EST_CORR holds 10 characters and the longest status, "succeeded" or "cancelled", takes 9.
  return "CREATE TABLE IF NOT EXISTS SV_CORRI ("
         " GUI_CORR VARCHAR(38) NOT NULL PRIMARY KEY,"
         " COD_EMPR SMALLINT NOT NULL, RMT_IPRO INTEGER NOT NULL,"
         " COD_USUA VARCHAR(8) NOT NULL, COD_PROG VARCHAR(8) NOT NULL,"
         " TIP_CREA INTEGER NOT NULL, EST_CORR VARCHAR(10) NOT NULL,"
         " NRO_TOTA INTEGER NOT NULL, NRO_CREA INTEGER NOT NULL, NRO_EXIS INTEGER NOT NULL,"
         " NRO_FALL INTEGER NOT NULL,"
         " FEC_INIC " +
         dateTime + " NOT NULL, FEC_FINA " + dateTime +
         ","
         " TXT_SALI VARCHAR(1024))";
}

TRunStatus StatusFromText(const std::string& pStText) {
  if (pStText == "succeeded") return TRunStatus::Succeeded;
  if (pStText == "failed") return TRunStatus::Failed;
  if (pStText == "cancelled") return TRunStatus::Cancelled;
  // Text that matches none of the final states reads as Running, so a new status must be added
  // here as well as in RunStatusText.
  return TRunStatus::Running;
}

// Shared by Start and Finish, whose statements must both contain these four parameter names.
void BindCounts(SQuery& pQuery, const TRunCounts& pCounts) {
  pQuery.ParamByName("PIN_NRO_TOTA").SetAsInteger(pCounts.Total);
  pQuery.ParamByName("PIN_NRO_CREA").SetAsInteger(pCounts.Created);
  pQuery.ParamByName("PIN_NRO_EXIS").SetAsInteger(pCounts.AlreadyPresent);
  pQuery.ParamByName("PIN_NRO_FALL").SetAsInteger(pCounts.Failed);
}

}  // namespace

const char* RunStatusText(TRunStatus pStatus) noexcept {
  switch (pStatus) {
    case TRunStatus::Running: return kRunning;
    case TRunStatus::Succeeded: return "succeeded";
    case TRunStatus::Failed: return "failed";
    case TRunStatus::Cancelled: return "cancelled";
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer; the caller
  // still gets a valid text.
  return kRunning;
}

TRunRegistry::TRunRegistry(SDatabase& pDatabase) : FDatabase(pDatabase) {
  FDatabase.ExecSQL(CreateStatement(FDatabase));
}

void TRunRegistry::Start(const TRunRow& pRow) {
  SQuery query(&FDatabase);
  query.SQL().Add(
      "INSERT INTO SV_CORRI (GUI_CORR, COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, TIP_CREA,"
      " EST_CORR, NRO_TOTA, NRO_CREA, NRO_EXIS, NRO_FALL, FEC_INIC)");
  query.SQL().Add(
      "VALUES (:PST_GUI_CORR, :PSM_COD_EMPR, :PIN_RMT_IPRO, :PST_COD_USUA, :PST_COD_PROG,"
      " :PIN_TIP_CREA, :PST_EST_CORR, :PIN_NRO_TOTA, :PIN_NRO_CREA, :PIN_NRO_EXIS,"
      " :PIN_NRO_FALL, :PDT_FEC_INIC)");
  query.ParamByName("PST_GUI_CORR").SetAsString(pRow.Guid);
  query.ParamByName("PSM_COD_EMPR").SetAsSmallInt(pRow.Company);
  query.ParamByName("PIN_RMT_IPRO").SetAsInteger(pRow.SessionId);
  query.ParamByName("PST_COD_USUA").SetAsString(pRow.User);
  query.ParamByName("PST_COD_PROG").SetAsString(pRow.Program);
  query.ParamByName("PIN_TIP_CREA").SetAsInteger(pRow.CreationType);
  // The status in pRow is not used: a run enters the table as running whatever the caller set.
  query.ParamByName("PST_EST_CORR").SetAsString(RunStatusText(TRunStatus::Running));
  BindCounts(query, pRow.Counts);
  query.ParamByName("PDT_FEC_INIC").SetAsDateTime(pRow.Start);
  query.ExecSQL();
}

// Overwrites the four counts, the total included, with the caller's final figures. The number of
// rows updated is not looked at, so a GUID that was not registered passes without notice.
void TRunRegistry::Finish(const std::string& pStGuid, TRunStatus pStatus, const TRunCounts& pCounts,
                          TDateTime pDtEnd, const std::string& pStExitText) {
  SQuery query(&FDatabase);
  query.SQL().Add(
      "UPDATE SV_CORRI SET EST_CORR = :PST_EST_CORR, NRO_TOTA = :PIN_NRO_TOTA,"
      " NRO_CREA = :PIN_NRO_CREA, NRO_EXIS = :PIN_NRO_EXIS, NRO_FALL = :PIN_NRO_FALL,"
      " FEC_FINA = :PDT_FEC_FINA, TXT_SALI = :PST_TXT_SALI");
  query.SQL().Add("WHERE GUI_CORR = :PST_GUI_CORR");
  query.ParamByName("PST_EST_CORR").SetAsString(RunStatusText(pStatus));
  BindCounts(query, pCounts);
  query.ParamByName("PDT_FEC_FINA").SetAsDateTime(pDtEnd);
  // Cut to the width of TXT_SALI, since PostgreSQL refuses a longer text and the whole update,
  // status included, would fail with it.
  query.ParamByName("PST_TXT_SALI").SetAsString(Utf8Left(pStExitText, 1024));
  query.ParamByName("PST_GUI_CORR").SetAsString(pStGuid);
  query.ExecSQL();
}

int64_t TRunRegistry::FailAbandoned(TDateTime pDtNow) {
  SQuery query(&FDatabase);
  query.SQL().Add(
      "UPDATE SV_CORRI SET EST_CORR = :PST_FALLO, FEC_FINA = :PDT_FEC_FINA,"
      " TXT_SALI = :PST_TXT_SALI WHERE EST_CORR = :PST_CORRIENDO");
  query.ParamByName("PST_FALLO").SetAsString(RunStatusText(TRunStatus::Failed));
  // The end recorded is the moment handed in by the caller, not the moment the server stopped.
  query.ParamByName("PDT_FEC_FINA").SetAsDateTime(pDtNow);
  query.ParamByName("PST_TXT_SALI").SetAsString(kAbandoned);
  query.ParamByName("PST_CORRIENDO").SetAsString(kRunning);
  return query.ExecSQL();
}

std::optional<TRunRow> TRunRegistry::Find(const std::string& pStGuid) {
  SQuery query(&FDatabase);
  query.SQL().Add(
      "SELECT GUI_CORR, COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, TIP_CREA, EST_CORR, NRO_TOTA,"
      " NRO_CREA, NRO_EXIS, NRO_FALL, FEC_INIC, FEC_FINA, TXT_SALI FROM SV_CORRI");
  query.SQL().Add("WHERE GUI_CORR = :PST_GUI_CORR");
  query.ParamByName("PST_GUI_CORR").SetAsString(pStGuid);
  query.Open();
  // GUI_CORR is the primary key, so there is either no row or exactly one, and no loop is needed.
  if (query.IsEmpty()) return std::nullopt;
  TRunRow row;
  row.Guid = query.FieldByName("GUI_CORR").AsString();
  row.Company = query.FieldByName("COD_EMPR").AsSmallInt();
  row.SessionId = query.FieldByName("RMT_IPRO").AsInteger();
  row.User = query.FieldByName("COD_USUA").AsString();
  row.Program = query.FieldByName("COD_PROG").AsString();
  row.CreationType = query.FieldByName("TIP_CREA").AsInteger();
  row.Status = StatusFromText(query.FieldByName("EST_CORR").AsString());
  row.Counts.Total = query.FieldByName("NRO_TOTA").AsInteger();
  row.Counts.Created = query.FieldByName("NRO_CREA").AsInteger();
  row.Counts.AlreadyPresent = query.FieldByName("NRO_EXIS").AsInteger();
  row.Counts.Failed = query.FieldByName("NRO_FALL").AsInteger();
  row.Start = query.FieldByName("FEC_INIC").AsDateTime();
  // End stays empty for a run without a stored end, which keeps "not finished" apart from a real
  // date.
  if (!query.FieldByName("FEC_FINA").IsNull()) row.End = query.FieldByName("FEC_FINA").AsDateTime();
  row.ExitText = query.FieldByName("TXT_SALI").AsString();
  return row;
}

}  // namespace velora
