/*
 * Stores the life of each integration run as a row of SV_CORRI and decides from its lease whether
 * its owner is still at work. Start inserts the row as running, Checkpoint renews the lease and
 * brings back any cancel request, and Finish writes the outcome. RequestCancel and FailAbandoned
 * may come from other servers, so they reach a run through the table alone, with conditional
 * updates whose affected-row count tells who won. The look-ups share one column list and one row
 * reader.
 */
#include <unistd.h>

#include <vector>

#include <velora/data/sql_dialect.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include <velora/integration/progress_registry.h>
#include <velora/integration/run_registry.h>

namespace velora {
namespace {

// Both the text stored at the start and the value the conditional updates compare with. Changing
// it would cut off rows already stored as running: no checkpoint, cancel or lapse check would
// match them.
constexpr const char* kRunning = "running";

std::string ThisHost() {
  // The zeroed buffer and the length one short of its size keep the name terminated even if the
  // system cuts it.
  char name[256] = {0};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

constexpr const char* kAbandoned = "El servidor se detuvo durante la ejecución";

// PostgreSQL has no DATETIME type, so the new table and the columns added later both take their
// type from here.
std::string DateTimeType(const SDatabase& pDatabase) {
  return DialectOf(pDatabase.DriverName()) == TSqlDialect::Postgres ? "TIMESTAMP" : "DATETIME";
}

// TDateTime counts in days, so seconds are divided by 86400: the default lease of 120 seconds adds
// about 0.00139.
TDateTime After(TDateTime pDtFrom, std::chrono::seconds pSpan) {
  return TDateTime(pDtFrom.Value() + static_cast<double>(pSpan.count()) / 86400.0);
}

// FEC_FINA, TXT_SALI, VEN_CORR and CAN_CORR may be null because Start does not give them all a
// value: a null end means not finished, and a null CAN_CORR means no cancel was asked for.
// EST_CORR has room for 10 characters; the longest status texts, "succeeded" and "cancelled", take
// 9.
std::string CreateStatement(const SDatabase& pDatabase) {
  const std::string dateTime = DateTimeType(pDatabase);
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
         " TXT_SALI VARCHAR(1024), HOS_SERV VARCHAR(255) NOT NULL, PID_SERV BIGINT NOT NULL,"
         " VEN_CORR " +
         dateTime + ", CAN_CORR SMALLINT)";
}

// The inverse of RunStatusText. A text that is none of the three final ones reads as Running, so a
// new status must be added in both functions.
TRunStatus StatusFromText(const std::string& pStText) {
  if (pStText == "succeeded") return TRunStatus::Succeeded;
  if (pStText == "failed") return TRunStatus::Failed;
  if (pStText == "cancelled") return TRunStatus::Cancelled;
  return TRunStatus::Running;
}

// Shared by the insert and both updates that carry counts; each must use these four parameter
// names.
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
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new status is left out.
  return kRunning;
}

TRunRegistry::TRunRegistry(SDatabase& pDatabase, std::chrono::seconds pLease)
    : FDatabase(pDatabase), FLease(pLease) {
  try {
    FDatabase.ExecSQL(CreateStatement(FDatabase));
  } catch (const EDatabaseError&) {
    // Another server created it at the same moment (PostgreSQL's IF NOT EXISTS does not keep
    // two creators apart): the table is there now, or this raises.
    SQuery probe(&FDatabase);
    probe.SQL().Add("SELECT GUI_CORR FROM SV_CORRI WHERE 1 = 0");
    probe.Open();
  }
  // Columns a table of an earlier version lacks. A running row without a lease lapses by its
  // start; without a cancel column, nobody asked to cancel it.
  const std::pair<const char*, std::string> added[] = {{"VEN_CORR", DateTimeType(FDatabase)},
                                                       {"CAN_CORR", "SMALLINT"}};
  for (const auto& [column, type] : added) {
    if (SameText(FDatabase.DriverName(), "PG")) {
      // Servers that start at once on one database add it once.
      FDatabase.ExecSQL(std::string("ALTER TABLE SV_CORRI ADD COLUMN IF NOT EXISTS ") + column +
                        " " + type);
      continue;
    }
    // SQLite's ADD COLUMN has no IF NOT EXISTS, so the column is looked for first. The condition 1
    // = 0 reads no rows, and a database error is taken to mean that the column is missing. The
    // probe is destroyed before the handler runs, so it is gone when the table is altered.
    try {
      SQuery probe(&FDatabase);
      probe.SQL().Add(std::string("SELECT ") + column + " FROM SV_CORRI WHERE 1 = 0");
      probe.Open();
    } catch (const EDatabaseError&) {
      FDatabase.ExecSQL(std::string("ALTER TABLE SV_CORRI ADD COLUMN ") + column + " " + type);
    }
  }
}

// The status, host, process and lease are set here whatever pRow holds in those fields; its end
// and exit text are not stored.
void TRunRegistry::Start(const TRunRow& pRow) {
  SQuery query(&FDatabase);
  query.SQL().Add(
      "INSERT INTO SV_CORRI (GUI_CORR, COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, TIP_CREA,"
      " EST_CORR, NRO_TOTA, NRO_CREA, NRO_EXIS, NRO_FALL, FEC_INIC, HOS_SERV, PID_SERV,"
      " VEN_CORR)");
  query.SQL().Add(
      "VALUES (:PST_GUI_CORR, :PSM_COD_EMPR, :PIN_RMT_IPRO, :PST_COD_USUA, :PST_COD_PROG,"
      " :PIN_TIP_CREA, :PST_EST_CORR, :PIN_NRO_TOTA, :PIN_NRO_CREA, :PIN_NRO_EXIS,"
      " :PIN_NRO_FALL, :PDT_FEC_INIC, :PST_HOS_SERV, :PLI_PID_SERV, :PDT_VEN_CORR)");
  query.ParamByName("PST_GUI_CORR").SetAsString(pRow.Guid);
  query.ParamByName("PSM_COD_EMPR").SetAsSmallInt(pRow.Company);
  query.ParamByName("PIN_RMT_IPRO").SetAsInteger(pRow.SessionId);
  query.ParamByName("PST_COD_USUA").SetAsString(pRow.User);
  query.ParamByName("PST_COD_PROG").SetAsString(pRow.Program);
  query.ParamByName("PIN_TIP_CREA").SetAsInteger(pRow.CreationType);
  query.ParamByName("PST_EST_CORR").SetAsString(RunStatusText(TRunStatus::Running));
  BindCounts(query, pRow.Counts);
  query.ParamByName("PDT_FEC_INIC").SetAsDateTime(pRow.Start);
  query.ParamByName("PST_HOS_SERV").SetAsString(ThisHost());
  query.ParamByName("PLI_PID_SERV").SetAsLargeInt(::getpid());
  // The first lease runs from the start time, so a run that never reaches a checkpoint lapses as
  // well.
  query.ParamByName("PDT_VEN_CORR").SetAsDateTime(After(pRow.Start, FLease));
  query.ExecSQL();
}

// The update is limited to running rows, so a late checkpoint cannot renew a run already finished
// or marked failed. That case is not reported: the answer speaks only of the cancel request.
bool TRunRegistry::Checkpoint(const std::string& pStGuid, const TRunCounts& pCounts,
                              TDateTime pDtNow) {
  SQuery query(&FDatabase);
  query.SQL().Add(
      "UPDATE SV_CORRI SET NRO_TOTA = :PIN_NRO_TOTA, NRO_CREA = :PIN_NRO_CREA,"
      " NRO_EXIS = :PIN_NRO_EXIS, NRO_FALL = :PIN_NRO_FALL, VEN_CORR = :PDT_VEN_CORR");
  query.SQL().Add("WHERE GUI_CORR = :PST_GUI_CORR AND EST_CORR = :PST_CORRIENDO");
  BindCounts(query, pCounts);
  query.ParamByName("PDT_VEN_CORR").SetAsDateTime(After(pDtNow, FLease));
  query.ParamByName("PST_GUI_CORR").SetAsString(pStGuid);
  query.ParamByName("PST_CORRIENDO").SetAsString(kRunning);
  query.ExecSQL();
  // Read after the update, so a request recorded before this point is seen now and a later one at
  // the next checkpoint. An absent row, a null and 0 all answer false.
  SQuery cancel(&FDatabase);
  cancel.SQL().Add("SELECT CAN_CORR FROM SV_CORRI WHERE GUI_CORR = :PST_GUI_CORR");
  cancel.ParamByName("PST_GUI_CORR").SetAsString(pStGuid);
  cancel.Open();
  return !cancel.Eof() && !cancel.Fields()[0].IsNull() && cancel.Fields()[0].AsInteger() != 0;
}

// Run, state and user are tested in the same statement that sets the flag, so a run that ends
// meanwhile is not flagged. A repeated request on a running run is Recorded again.
TRunRegistry::TCancelRequest TRunRegistry::RequestCancel(const std::string& pStGuid,
                                                         const std::string& pStUser) {
  SQuery query(&FDatabase);
  query.SQL().Add(
      "UPDATE SV_CORRI SET CAN_CORR = 1 WHERE GUI_CORR = :PST_GUI_CORR"
      " AND EST_CORR = :PST_CORRIENDO AND COD_USUA = :PST_COD_USUA");
  query.ParamByName("PST_GUI_CORR").SetAsString(pStGuid);
  query.ParamByName("PST_CORRIENDO").SetAsString(kRunning);
  query.ParamByName("PST_COD_USUA").SetAsString(pStUser);
  if (query.ExecSQL() > 0) return TCancelRequest::Recorded;
  // Nothing was updated, so the row is read to learn why. Still running means that the user did
  // not match; a finished run and an unknown GUID both answer NotRunning.
  const std::optional<TRunRow> row = Find(pStGuid);
  if (row && row->Status == TRunStatus::Running) return TCancelRequest::NotYours;
  return TCancelRequest::NotRunning;
}

// The row is matched by GUID alone, without asking for the running state, so the outcome given
// here replaces whatever status the row had. The lease is left as it was, since only running rows
// are checked for lapsing.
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
  query.ParamByName("PST_TXT_SALI").SetAsString(Utf8Left(pStExitText, 1024));
  query.ParamByName("PST_GUI_CORR").SetAsString(pStGuid);
  query.ExecSQL();
}

// Works in two steps: it lists the lapsed runs, then marks each with an update that repeats the
// lapse condition. Several servers may do this at once, and each counts only the rows its own
// update changed.
int64_t TRunRegistry::FailAbandoned(TDateTime pDtNow) {
  // A row without a lease (written before leases) lapses a lease's time after its start.
  const char* kLapsed =
      " EST_CORR = :PST_CORRIENDO AND (VEN_CORR < :PDT_AHORA"
      " OR (VEN_CORR IS NULL AND FEC_INIC < :PDT_LIMITE))";
  // Binds the three parameters of the lapse condition, for the look-up and for each mark. With a
  // lease of 120 seconds at 10:02:30 the limit is 10:00:30, so a run without a lease that started
  // at 10:00:00 has lapsed.
  auto bindLapsed = [&](SQuery& pQuery) {
    pQuery.ParamByName("PST_CORRIENDO").SetAsString(kRunning);
    pQuery.ParamByName("PDT_AHORA").SetAsDateTime(pDtNow);
    pQuery.ParamByName("PDT_LIMITE").SetAsDateTime(TDateTime(
        pDtNow.Value() - static_cast<double>(FLease.count()) / 86400.0));
  };
  struct TLapsed {
    std::string Guid;
    std::string Owner;
  };
  SQuery running(&FDatabase);
  running.SQL().Add("SELECT GUI_CORR, HOS_SERV, PID_SERV FROM SV_CORRI WHERE");
  running.SQL().Add(kLapsed);
  bindLapsed(running);
  // The list is copied out and the query closed before the updates, so no cursor is open on the
  // table while its rows change.
  std::vector<TLapsed> lapsed;
  for (running.Open(); !running.Eof(); running.Next()) {
    lapsed.push_back({running.FieldByName("GUI_CORR").AsString(),
                      running.FieldByName("HOS_SERV").AsString() + ", proceso " +
                          running.FieldByName("PID_SERV").AsString()});
  }
  running.Close();
  SQuery mark(&FDatabase);
  mark.SQL().Add(
      "UPDATE SV_CORRI SET EST_CORR = :PST_FALLO, FEC_FINA = :PDT_FEC_FINA,"
      " TXT_SALI = :PST_TXT_SALI WHERE GUI_CORR = :PST_GUI_CORR AND");
  // The condition again: a run renewed since the look-up is not touched.
  mark.SQL().Add(kLapsed);
  // The first EXISTS ties the progress row to this run through company, session, user and program.
  // The NOT EXISTS spares it when another run of the same key is running, since both share that
  // one row. This must execute after the mark: until then the lapsed run itself counts as running
  // and would block the update.
  SQuery end(&FDatabase);
  end.SQL().Add(
      "UPDATE GN_RGPRO SET DES_RGPR = :PST_DES_RGPR WHERE RES_RGPR = :PST_RES_RGPR"
      " AND EXISTS (SELECT 1 FROM SV_CORRI C WHERE C.GUI_CORR = :PST_GUI_CORR"
      " AND C.COD_EMPR = GN_RGPRO.COD_EMPR AND C.RMT_IPRO = GN_RGPRO.RMT_IPRO"
      " AND C.COD_USUA = GN_RGPRO.COD_USUA AND C.COD_PROG = GN_RGPRO.COD_PROG)"
      " AND NOT EXISTS (SELECT 1 FROM SV_CORRI R WHERE R.EST_CORR = :PST_CORRIENDO"
      " AND R.COD_EMPR = GN_RGPRO.COD_EMPR AND R.RMT_IPRO = GN_RGPRO.RMT_IPRO"
      " AND R.COD_USUA = GN_RGPRO.COD_USUA AND R.COD_PROG = GN_RGPRO.COD_PROG)");
  int64_t marked = 0;
  for (const TLapsed& run : lapsed) {
    mark.ParamByName("PST_FALLO").SetAsString(RunStatusText(TRunStatus::Failed));
    mark.ParamByName("PDT_FEC_FINA").SetAsDateTime(pDtNow);
    mark.ParamByName("PST_TXT_SALI")
        .SetAsString(std::string(kAbandoned) + ": su concesión venció sin renovarse (servidor " +
                     run.Owner + ")");
    mark.ParamByName("PST_GUI_CORR").SetAsString(run.Guid);
    bindLapsed(mark);
    // No row changed: the owner renewed or finished the run, or another server marked it first.
    // Its progress row is then left alone too.
    if (mark.ExecSQL() == 0) continue;
    ++marked;
    end.ParamByName("PST_DES_RGPR").SetAsString("Interrumpido");
    end.ParamByName("PST_RES_RGPR").SetAsString(TProgressRegistry::kRegistryKey);
    end.ParamByName("PST_GUI_CORR").SetAsString(run.Guid);
    end.ParamByName("PST_CORRIENDO").SetAsString(kRunning);
    end.ExecSQL();
  }
  return marked;
}

namespace {

// FirstRow reads its fields by name from this list, so a column it needs must be added here as
// well. CAN_CORR is absent because only Checkpoint reads it.
constexpr const char* kRunColumns =
    "SELECT GUI_CORR, COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, TIP_CREA, EST_CORR, NRO_TOTA,"
    " NRO_CREA, NRO_EXIS, NRO_FALL, FEC_INIC, FEC_FINA, TXT_SALI, HOS_SERV, PID_SERV,"
    " VEN_CORR FROM SV_CORRI";

}  // namespace

std::optional<TRunRow> TRunRegistry::Find(const std::string& pStGuid) {
  SQuery query(&FDatabase);
  query.SQL().Add(kRunColumns);
  query.SQL().Add("WHERE GUI_CORR = :PST_GUI_CORR");
  query.ParamByName("PST_GUI_CORR").SetAsString(pStGuid);
  return FirstRow(query);
}

// The newest start sorts first and FirstRow reads just that row. User and program are compared
// without regard to case.
std::optional<TRunRow> TRunRegistry::Latest(int16_t pSmCompany, int32_t pInSessionId,
                                            const std::string& pStUser,
                                            const std::string& pStProgram) {
  SQuery query(&FDatabase);
  query.SQL().Add(kRunColumns);
  query.SQL().Add(
      "WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO"
      " AND UPPER(COD_USUA) = UPPER(:PST_COD_USUA) AND UPPER(COD_PROG) = UPPER(:PST_COD_PROG)"
      " ORDER BY FEC_INIC DESC");
  query.ParamByName("PSM_COD_EMPR").SetAsSmallInt(pSmCompany);
  query.ParamByName("PIN_RMT_IPRO").SetAsInteger(pInSessionId);
  query.ParamByName("PST_COD_USUA").SetAsString(pStUser);
  query.ParamByName("PST_COD_PROG").SetAsString(pStProgram);
  return FirstRow(query);
}

// Only the GUIDs are collected at first, newest first, and the loop stops at pInLimit; a limit of
// zero or less gives an empty list. The query is closed before each run is read in full by its own
// Find.
std::vector<TRunRow> TRunRegistry::OfUser(int16_t pSmCompany, const std::string& pStUser,
                                          int pInLimit) {
  SQuery query(&FDatabase);
  query.SQL().SetText(
      "SELECT GUI_CORR FROM SV_CORRI WHERE COD_EMPR = :PSM_COD_EMPR"
      " AND UPPER(COD_USUA) = UPPER(:PST_COD_USUA) ORDER BY FEC_INIC DESC");
  query.ParamByName("PSM_COD_EMPR").SetAsSmallInt(pSmCompany);
  query.ParamByName("PST_COD_USUA").SetAsString(pStUser);
  query.Open();
  std::vector<std::string> guids;
  for (; !query.Eof() && static_cast<int>(guids.size()) < pInLimit; query.Next())
    guids.push_back(query.Fields()[0].AsString());
  query.Close();
  std::vector<TRunRow> rows;
  for (const std::string& guid : guids) {
    // A run deleted since the GUIDs were read is left out, so the result can be shorter than the
    // list.
    if (std::optional<TRunRow> row = Find(guid)) rows.push_back(std::move(*row));
  }
  return rows;
}

// Opens the query, which the caller must have filled with kRunColumns and its bound parameters. No
// match gives nullopt, and rows after the first are ignored.
std::optional<TRunRow> TRunRegistry::FirstRow(SQuery& query) {
  query.Open();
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
  // End stays unset while the run has not finished, which keeps it apart from a real date.
  if (!query.FieldByName("FEC_FINA").IsNull()) row.End = query.FieldByName("FEC_FINA").AsDateTime();
  row.ExitText = query.FieldByName("TXT_SALI").AsString();
  row.ServerHost = query.FieldByName("HOS_SERV").AsString();
  row.ServerProcess = query.FieldByName("PID_SERV").AsLargeInt();
  // A row without a lease leaves LeaseEnd at its default value, so that value is not a time to
  // compare with.
  if (!query.FieldByName("VEN_CORR").IsNull()) {
    row.LeaseEnd = query.FieldByName("VEN_CORR").AsDateTime();
  }
  return row;
}

}  // namespace velora
