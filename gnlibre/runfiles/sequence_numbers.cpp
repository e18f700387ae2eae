#include <velora/gnlibre/runfiles/sequence_numbers.h>

#include <chrono>
#include <limits>
#include <thread>

#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/sql_dialect.h>
#include <velora/data/sql_params.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include <velora/platform/variant.h>

namespace velora::runfiles {

namespace {

// Attempts of one call before a lock conflict is given up and raised.
constexpr int kMaxAttempts = 8;
constexpr std::string_view kSavepointName = "GENERARRMT";

// Conflicts that a fresh attempt can get past: the data layer's lock waits, deadlocks and
// serialization failures, and a concurrent first insert of the same counter row (unique key).
bool IsRetryable(const ESqlError& pError) {
  return IsRetryableFailure(pError) || pError.SqlState() == "23505";
}

// The isolation the generator's own transaction needs: on servers whose plain reads take no
// lock, serializable makes the read-then-write of the counter safe (a loser is retried).
int IsolationFor(TSqlDialect pDialect, int pInCurrent) noexcept {
  switch (pDialect) {
    case TSqlDialect::SqlServer:
    case TSqlDialect::Oracle: return xiSerializable;
    case TSqlDialect::Postgres: return xiReadCommitted;  // the counter row is locked explicitly
    case TSqlDialect::Sqlite:  // BEGIN IMMEDIATE serializes writers already
    case TSqlDialect::Other: return pInCurrent;
  }
  return pInCurrent;
}

// Sets the connection's isolation setting for one transaction and puts it back afterwards.
class TIsolationScope {
 public:
  TIsolationScope(SDatabase& pDatabase, int pInLevel)
      : FDatabase(pDatabase), FInPrevious(pDatabase.SIsolationLevel()) {
    FDatabase.SetSIsolationLevel(pInLevel);
  }
  ~TIsolationScope() { FDatabase.SetSIsolationLevel(FInPrevious); }
  TIsolationScope(const TIsolationScope&) = delete;
  TIsolationScope& operator=(const TIsolationScope&) = delete;

 private:
  SDatabase& FDatabase;
  int FInPrevious;
};

// The generator's statements, each prepared once for the call and run again with new values by
// the second pass and by every retry.
struct TSequenceQueries {
  TSequenceQueries(SDatabase& pDatabase, const TSequenceStatements& pStatements)
      : CounterSelect(&pDatabase),
        MaxSelect(&pDatabase),
        CounterInsert(&pDatabase),
        CounterUpdate(&pDatabase) {
    Prepare(CounterSelect, pStatements.CounterSelect);
    Prepare(MaxSelect, pStatements.MaxSelect);
    Prepare(CounterInsert, pStatements.CounterInsert);
    Prepare(CounterUpdate, pStatements.CounterUpdate);
  }
  static void Prepare(SQuery& pQuery, const std::string& pStSql) {
    pQuery.SQL().SetText(pStSql);
    pQuery.Prepare();
  }

  SQuery CounterSelect;
  SQuery MaxSelect;
  SQuery CounterInsert;
  SQuery CounterUpdate;
};

// The counter and maximum reads and the write of one attempt; nothing when a concurrent
// connection inserted the counter row first on a driver that lets that insert pass.
std::optional<int32_t> DrawNumber(TSequenceQueries& pQueries, const TSequenceRequest& pRequest,
                                  TSqlDialect pDialect) {
  // Two passes: the second one finds (and locks) the row a concurrent first insert stored.
  for (int pass = 0; pass < 2; ++pass) {
    SQuery& counterSelect = pQueries.CounterSelect;
    counterSelect.Close();
    counterSelect.ParamByName("P_COD_EMPR").SetAsInteger(pRequest.SmCodigoEmpresa);
    counterSelect.ParamByName("P_NOM_TABL").SetAsString(pRequest.StTabla);
    counterSelect.Open();
    const bool hasRow = !counterSelect.IsEmpty();
    std::optional<int32_t> counter;
    if (hasRow && !counterSelect.FieldByName("RMT_MAXI").IsNull())
      counter = counterSelect.FieldByName("RMT_MAXI").AsInteger();

    SQuery& maxSelect = pQueries.MaxSelect;
    maxSelect.Close();
    maxSelect.ParamByName("P_COD_EMPR").SetAsInteger(pRequest.SmCodigoEmpresa);
    maxSelect.Open();
    const SField& maximum = maxSelect.FieldByName("SECUENCIAL");
    const int32_t maxValue = maximum.IsNull() ? 0 : maximum.AsInteger();
    const int32_t next = NextSequenceNumber(counter, maxValue);

    // A row whose counter is null is brought up to date, never stored a second time.
    SQuery& write = hasRow ? pQueries.CounterUpdate : pQueries.CounterInsert;
    write.ParamByName("P_COD_EMPR").SetAsInteger(pRequest.SmCodigoEmpresa);
    write.ParamByName("P_NOM_TABL").SetAsString(pRequest.StTabla);
    write.ParamByName("P_RMT_MAXI").SetAsInteger(next);
    const int64_t rows = write.ExecSQL();
    if (hasRow || pDialect != TSqlDialect::Postgres || rows > 0) return next;
  }
  return std::nullopt;
}

}  // namespace

TSequenceRequest ReadSequenceRequest(const Variant& pDataIn) {
  TSequenceRequest request;
  request.SmCodigoEmpresa = static_cast<int16_t>(pDataIn[0].AsInteger());
  request.StTabla = pDataIn[1].AsString();
  request.StColumna = pDataIn[2].AsString();
  if (!IsSqlIdentifier(request.StTabla))
    throw Exception("Error GenerarRMT: el nombre de tabla \"" + request.StTabla +
                    "\" no es un identificador válido");
  if (!IsSqlIdentifier(request.StColumna))
    throw Exception("Error GenerarRMT: el nombre de columna \"" + request.StColumna +
                    "\" no es un identificador válido");
  return request;
}

int32_t NextSequenceNumber(std::optional<int32_t> pCounter, int32_t pInMaximo) {
  const int64_t base = (!pCounter || *pCounter < pInMaximo) ? pInMaximo : *pCounter;
  if (base >= std::numeric_limits<int32_t>::max())
    throw ERangeError("Error GenerarRMT: la secuencia llegó al mayor número posible (" +
                      std::to_string(base) + ")");
  return static_cast<int32_t>(base + 1);
}

TSequenceStatements SequenceStatements(std::string_view pStDriverName,
                                       const TSequenceRequest& pRequest) {
  TSequenceStatements statements{
      " SELECT RMT_MAXI  FROM GN_CORMT  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER (NOM_TABL) = "
      "UPPER (:P_NOM_TABL)) ",
      " SELECT MAX (" + pRequest.StColumna + ") AS SECUENCIAL " + " FROM " + pRequest.StTabla +
          " WHERE (COD_EMPR = :P_COD_EMPR) ",
      " INSERT INTO GN_CORMT  VALUES (:P_COD_EMPR, UPPER (:P_NOM_TABL), :P_RMT_MAXI) ",
      " UPDATE GN_CORMT SET RMT_MAXI = :P_RMT_MAXI  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER "
      "(NOM_TABL) = UPPER (:P_NOM_TABL)) ",
  };
  if (DialectOf(pStDriverName) == TSqlDialect::Postgres) {
    statements.CounterSelect += "FOR UPDATE ";
    statements.CounterInsert += "ON CONFLICT DO NOTHING ";
  }
  return statements;
}

int32_t GenerarRMT(SDatabase& pDatabase, const Variant& pDataIn) {
  const TSequenceRequest request = ReadSequenceRequest(pDataIn);
  const TSqlDialect dialect = DialectOf(pDatabase.DriverName());
  const TSequenceStatements statements = SequenceStatements(pDatabase.DriverName(), request);
  // Prepared within the first attempt, so that a lock met while preparing is retried too.
  std::optional<TSequenceQueries> queries;
  for (int attempt = 1;; ++attempt) {
    try {
      if (!queries) queries.emplace(pDatabase, statements);
      if (pDatabase.InTransaction()) {
        SSavepointGuard savepoint(pDatabase, std::string(kSavepointName));
        if (const std::optional<int32_t> number = DrawNumber(*queries, request, dialect)) {
          savepoint.Release();
          return *number;
        }
      } else {
        const TIsolationScope isolation(pDatabase,
                                        IsolationFor(dialect, pDatabase.SIsolationLevel()));
        STransactionGuard transaction(pDatabase);
        if (const std::optional<int32_t> number = DrawNumber(*queries, request, dialect)) {
          transaction.Commit();
          return *number;
        }
      }
    } catch (const ESqlError& error) {
      if (attempt >= kMaxAttempts || !IsRetryable(error)) throw;
    }
    if (attempt >= kMaxAttempts)
      throw Exception("Error GenerarRMT: no se pudo reservar el contador de " + request.StTabla +
                      " tras " + std::to_string(kMaxAttempts) + " intentos");
    // Losers of a conflict step back a little longer each time before trying again.
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt));
  }
}

}  // namespace velora::runfiles
