/*
 * Prepares the database error log and writes messages to it, either directly or through the row
 * cache. The long InicLog fills the shared key, binds the connection, checks the program code and
 * chooses the SQL for the driver; until it has succeeded once, both writers refuse to work.
 * GrabarLog and GrabarLogQ2 clean the message, raise the shared error flag and pass the entry to
 * Write. Write queues a row in cache mode, and otherwise counts the rows of the key to choose
 * between insert and update. The destructor flushes what the cache still holds.
 */
#include <velora/gnlibre/errorlog/error_log.h>

#include <cstdio>

#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/gnlibre/errorlog/log_entry.h>
#include <velora/gnlibre/errorlog/log_statements.h>
#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

constexpr const char* kProgramaNoEncontrado =
    "Error al iniciar Log de Errores: El código de programa no ha sido encontrado en el maestro "
    "de programas.";
constexpr std::string_view kPrefijoGrabarLog = "Error GrabarLog: ";
constexpr const char* kSinInicLog =
    "Error GrabarLog: el log de errores no está preparado; llame primero a InicLog (o "
    "InicLogCache) con el programa, la empresa, la sesión y la conexión del log";

void SetSql(SQuery& pQuery, const TSqlLines& pLines) {
  pQuery.Close();
  pQuery.SQL().Clear();
  for (const std::string& line : pLines) pQuery.SQL().Add(line);
}

// Closes a query on every path out of a scope.
class TCloseOnExit {
 public:
  explicit TCloseOnExit(SQuery& pQuery) noexcept : FQuery(pQuery) {}
  ~TCloseOnExit() { FQuery.Close(); }
  TCloseOnExit(const TCloseOnExit&) = delete;
  TCloseOnExit& operator=(const TCloseOnExit&) = delete;

 private:
  SQuery& FQuery;
};

}  // namespace

// The key, the flag and the client list are held by reference and belong to the caller, so they
// must outlive this object. Only the two statements that do not depend on the driver get their
// text here.
TErrorLog::TErrorLog(TLogKey& pKey, bool& pBoIndErro, TClientErrorList& pList)
    : FKey(pKey), FBoIndErro(pBoIndErro), FList(pList) {
  FQryGnProgr.SetName("QryGnProgr");
  FQryGnDlogeCount.SetName("QryGnDlogeCount");
  FQryUpdGnDloge.SetName("QryUpdGnDloge");
  FQryGnDlogeIns.SetName("QryGnDlogeIns");
  SetSql(FQryGnProgr, GnProgrSelectSql());
  SetSql(FQryGnDlogeCount, GnDlogeCountSql());
}

// Pending rows would be lost with the module: they are sent now. What cannot be sent is reported
// on standard error with the number of rows lost, since a destructor has nobody else to tell.
TErrorLog::~TErrorLog() {
  if (FCache.PendingCount() == 0) return;
  // Flush is noexcept, so it can be called from a destructor; failure shows only in the rows still
  // pending.
  FCache.Flush();
  if (const std::size_t lost = FCache.PendingCount(); lost > 0) {
    std::fprintf(stderr,
                 "velora: log de errores: %zu filas del cache no se pudieron grabar y se pierden: "
                 "%s\n",
                 lost, FCache.LastFlushError().c_str());
  }
}

void TErrorLog::InicLog(std::string_view pStNomProg, int16_t pSmCodigoEmpresa, int32_t pInSessionID,
                        SDatabase& pDataBase, std::string_view pStCodUsua, TDateTime pDtFecProc,
                        std::string_view /*pStSqlQbe*/, int32_t pInThreadID) {
  FBoCacheLogErrores = false;
  // A user already present in the key wins; the argument only fills a blank one.
  if (Trim(FKey.gStCodUsua).empty()) FKey.gStCodUsua = std::string(pStCodUsua);
  FKey.gStCodProg = std::string(pStNomProg);
  FKey.gSmCodigoEmpresa = pSmCodigoEmpresa;
  FBoIndErro = false;
  FList.Reset();

  // The connection must be bound before the program lookup below, which runs on one of these
  // queries.
  SetDataBase(pDataBase);

  // A blank program name falls back to a code derived from the executable's file name, and only if
  // that is blank too is the call refused.
  if (Trim(FKey.gStCodProg).empty())
    FKey.gStCodProg = ProgramCodeFromExecutable(ExecutableFileName());
  if (Trim(FKey.gStCodProg).empty()) throw Exception(kProgramaNoEncontrado);
  {
    TCloseOnExit closer(FQryGnProgr);
    FQryGnProgr.Close();
    FQryGnProgr.ParamByName("PSTCODPROG").SetAsString(FKey.gStCodProg);
    FQryGnProgr.Open();
    // A code the master does not hold would log under an empty program: refuse it.
    if (FQryGnProgr.Eof())
      throw Exception(std::string(kProgramaNoEncontrado) + " Código: '" + FKey.gStCodProg + "'");
    // The code as the master holds it, trimmed, replaces the one passed in. It is copied out
    // before the closer shuts the query at the end of this block.
    FKey.gStCodProg = Trim(FQryGnProgr.FieldByName("COD_PROG").AsString());
  }

  FKey.gDtFecProc = pDtFecProc;
  FKey.gInRmtLogP = pInSessionID;
  FKey.gInRmtThrd = pInThreadID;
  const std::string& driver = pDataBase.DriverName();
  // These two texts vary with the driver, so they are set again at each full InicLog, after the
  // connection is known.
  SetSql(FQryUpdGnDloge, GnDlogeAppendSql(driver));
  SetSql(FQryGnDlogeIns, GnDlogeInsertSql(driver));
  FBoInsertCarriesRmtErro = InsertCarriesRmtErro(driver);
  // Set last, so a first InicLog that raises leaves the log unprepared and the writers keep
  // refusing.
  FBoPreparado = true;
}

void TErrorLog::SetDataBase(SDatabase& pDataBase) {
  // No pointer of our own to compare with: a freed connection unbinds the queries, and a new
  // one may be given its address.
  for (SQuery* query : {&FQryGnProgr, &FQryGnDlogeCount, &FQryUpdGnDloge, &FQryGnDlogeIns})
    query->SetConnection(&pDataBase);
  FCache.SetConnection(&pDataBase);
}

// Starts a new round on the existing key and connection. It does not mark the log as prepared, so
// it cannot stand in for the first full InicLog, and rows pending in the cache are left there.
void TErrorLog::InicLog() {
  FBoCacheLogErrores = false;
  FBoIndErro = false;
  FList.Reset();
}

void TErrorLog::InicLogCache(std::string_view pStNomProg, int16_t pSmCodigoEmpresa,
                             int32_t pInSessionID, SDatabase& pDataBase,
                             std::string_view pStCodUsua, TDateTime pDtFecProc,
                             std::string_view pStSqlQbe, int32_t pInThreadID) {
  InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua, pDtFecProc, pStSqlQbe,
          pInThreadID);
  // This must follow InicLog, which turns cache mode off. If InicLog raises, the mode stays off.
  FBoCacheLogErrores = true;
}

void TErrorLog::GrabarLog(const Variant& pVaCodigo, std::string_view pStMenErro) {
  if (!FBoPreparado) throw Exception(kSinInicLog);
  const std::string mensaje = DepurarMensajeError(pStMenErro);
  // Raised before the write, so the flag stays set even when the database refuses the entry.
  FBoIndErro = true;
  Write(EntradaConCodigo(pVaCodigo, mensaje), true);
}

void TErrorLog::GrabarLogQ2(std::string_view pStMenErro) {
  if (!FBoPreparado) throw Exception(kSinInicLog);
  const std::string mensaje = DepurarMensajeError(pStMenErro);
  FBoIndErro = true;
  // Without a code prefix and without the cut to the entry limit: the cleaned message goes on at
  // full length.
  Write(mensaje, false);
}

// Binds the five key markers shared by the count and the update, so that the update addresses the
// same key that was just counted.
void TErrorLog::SetKeyParams(SQuery& pQuery) {
  pQuery.ParamByName("PSM_COD_EMPR").SetAsSmallInt(FKey.gSmCodigoEmpresa);
  pQuery.ParamByName("PIN_RMT_LOGP").SetAsInteger(FKey.gInRmtLogP);
  pQuery.ParamByName("PST_COD_USUA").SetAsString(UpperCase(Trim(FKey.gStCodUsua)));
  pQuery.ParamByName("PST_COD_PROG").SetAsString(UpperCase(Trim(FKey.gStCodProg)));
  pQuery.ParamByName("PIN_RMT_THRD").SetAsInteger(FKey.gInRmtThrd);
}

// In cache mode each message becomes a row of its own. Otherwise a count of 0 leads to an insert
// and a count of 1 or more to an update. pBoCut applies to cached and inserted entries; the update
// binds the whole entry.
void TErrorLog::Write(const std::string& pStEntrada, bool pBoCut) {
  if (FBoCacheLogErrores) {
    // The values follow the declaration order of TLogRow, and the user code fills both ActUsua and
    // CodUsua. This branch lies outside the try, so an error from opening the cache reaches the
    // caller without the GrabarLog prefix.
    FCache.Add(TLogRow{FKey.gStCodUsua, Now(), FKey.gSmCodigoEmpresa, FKey.gInRmtLogP,
                       FKey.gStCodUsua, FKey.gStCodProg, FKey.gDtFecProc, FKey.gInRmtThrd,
                       pBoCut ? CortarEntrada(pStEntrada) : pStEntrada});
    return;
  }
  try {
    int64_t conteo = 0;
    {
      // The inner block closes the count query before the insert or update runs.
      TCloseOnExit closer(FQryGnDlogeCount);
      FQryGnDlogeCount.Close();
      SetKeyParams(FQryGnDlogeCount);
      FQryGnDlogeCount.Open();
      conteo = FQryGnDlogeCount.FieldByName("CONTEO").AsLargeInt();
    }
    if (conteo <= 0) {
      SQuery& ins = FQryGnDlogeIns;
      ins.Close();
      ins.ParamByName("PST_ACT_USUA").SetAsString(FKey.gStCodUsua);
      ins.ParamByName("PDT_ACT_HORA").SetAsDateTime(Now());
      ins.ParamByName("PST_ACT_ESTA").SetAsString("A");
      ins.ParamByName("PSM_COD_EMPR").SetAsSmallInt(FKey.gSmCodigoEmpresa);
      ins.ParamByName("PIN_RMT_LOGP").SetAsInteger(FKey.gInRmtLogP);
      ins.ParamByName("PST_COD_USUA").SetAsString(FKey.gStCodUsua);
      ins.ParamByName("PST_COD_PROG").SetAsString(FKey.gStCodProg);
      ins.ParamByName("PDT_FEC_PROC").SetAsDateTime(FKey.gDtFecProc);
      // Bound only when InicLog found that the driver's insert carries this marker.
      if (FBoInsertCarriesRmtErro) ins.ParamByName("PIN_RMT_ERRO").SetAsInteger(0);
      ins.ParamByName("PIN_RMT_THRD").SetAsInteger(FKey.gInRmtThrd);
      ins.ParamByName("PST_TXT_ERRO").SetAsString(pBoCut ? CortarEntrada(pStEntrada) : pStEntrada);
      ins.ExecSQL();
    } else {
      SQuery& upd = FQryUpdGnDloge;
      upd.Close();
      upd.ParamByName("PST_TXT_ERRO").SetAsString(pStEntrada);
      SetKeyParams(upd);
      upd.ExecSQL();
    }
  } catch (Exception& e) {
    // The same error goes on, its class and codes unchanged.
    e.AddPrefix(kPrefijoGrabarLog);
    throw;
  }
}

// Stamps the end time and nothing more: the start time is ignored and cached rows stay pending.
void TErrorLog::CerrarLog(TDateTime /*pDtHorInic*/, TDateTime& pDtHorFina) { pDtHorFina = Now(); }

}  // namespace velora
