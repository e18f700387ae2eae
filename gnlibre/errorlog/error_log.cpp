#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/gnlibre/errorlog/error_log.h>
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

TErrorLog::TErrorLog(TLogState pState, TClientErrorList& pList) : FState(pState), FList(pList) {
  FQryGnProgr.SetName("QryGnProgr");
  FQryGnDlogeCount.SetName("QryGnDlogeCount");
  FQryUpdGnDloge.SetName("QryUpdGnDloge");
  FQryGnDlogeIns.SetName("QryGnDlogeIns");
  SetSql(FQryGnProgr, GnProgrSelectSql());
  SetSql(FQryGnDlogeCount, GnDlogeCountSql());
}

void TErrorLog::InicLog(std::string_view pStNomProg, int16_t pSmCodigoEmpresa, int32_t pInSessionID,
                        SDatabase& pDataBase, std::string_view pStCodUsua, TDateTime pDtFecProc,
                        std::string_view /*pStSqlQbe*/, int32_t pInThreadID) {
  FState.gBoCacheLogErrores = false;
  if (Trim(FState.gStCodUsua).empty()) FState.gStCodUsua = std::string(pStCodUsua);
  FState.gStCodProg = std::string(pStNomProg);
  FState.gSmCodigoEmpresa = pSmCodigoEmpresa;
  FState.gBoIndErro = false;
  FList.Reset();

  SetDataBase(pDataBase);

  if (Trim(FState.gStCodProg).empty())
    FState.gStCodProg = ProgramCodeFromExecutable(ExecutableFileName());
  if (Trim(FState.gStCodProg).empty()) throw Exception(kProgramaNoEncontrado);
  {
    TCloseOnExit closer(FQryGnProgr);
    FQryGnProgr.Close();
    FQryGnProgr.ParamByName("PSTCODPROG").SetAsString(FState.gStCodProg);
    FQryGnProgr.Open();
    // A code the master does not hold would log under an empty program: refuse it.
    if (FQryGnProgr.Eof()) throw Exception(kProgramaNoEncontrado);
    FState.gStCodProg = Trim(FQryGnProgr.FieldByName("COD_PROG").AsString());
  }

  FState.gDtFecProc = pDtFecProc;
  FState.gInRmtLogP = pInSessionID;
  FState.gInRmtThrd = pInThreadID;
  const std::string& driver = pDataBase.DriverName();
  SetSql(FQryUpdGnDloge, GnDlogeAppendSql(driver));
  SetSql(FQryGnDlogeIns, GnDlogeInsertSql(driver));
  FBoInsertCarriesRmtErro = InsertCarriesRmtErro(driver);
}

void TErrorLog::SetDataBase(SDatabase& pDataBase) {
  // No pointer of our own to compare with: a freed connection unbinds the queries, and a new
  // one may be given its address.
  for (SQuery* query : {&FQryGnProgr, &FQryGnDlogeCount, &FQryUpdGnDloge, &FQryGnDlogeIns})
    query->SetConnection(&pDataBase);
  FCache.SetConnection(&pDataBase);
}

void TErrorLog::InicLog() {
  FState.gBoCacheLogErrores = false;
  FState.gBoIndErro = false;
  FList.Reset();
}

void TErrorLog::InicLogCache(std::string_view pStNomProg, int16_t pSmCodigoEmpresa,
                             int32_t pInSessionID, SDatabase& pDataBase,
                             std::string_view pStCodUsua, TDateTime pDtFecProc,
                             std::string_view pStSqlQbe, int32_t pInThreadID) {
  InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua, pDtFecProc, pStSqlQbe,
          pInThreadID);
  FState.gBoCacheLogErrores = true;
}

void TErrorLog::GrabarLog(const Variant& pVaCodigo, std::string_view pStMenErro) {
  const std::string mensaje = DepurarMensajeError(pStMenErro);
  FState.gBoIndErro = true;
  Write(EntradaConCodigo(pVaCodigo, mensaje), true);
}

void TErrorLog::GrabarLogQ2(std::string_view pStMenErro) {
  const std::string mensaje = DepurarMensajeError(pStMenErro);
  FState.gBoIndErro = true;
  Write(mensaje, false);
}

void TErrorLog::SetKeyParams(SQuery& pQuery) {
  pQuery.ParamByName("PSM_COD_EMPR").SetAsSmallInt(FState.gSmCodigoEmpresa);
  pQuery.ParamByName("PIN_RMT_LOGP").SetAsInteger(FState.gInRmtLogP);
  pQuery.ParamByName("PST_COD_USUA").SetAsString(UpperCase(Trim(FState.gStCodUsua)));
  pQuery.ParamByName("PST_COD_PROG").SetAsString(UpperCase(Trim(FState.gStCodProg)));
  pQuery.ParamByName("PIN_RMT_THRD").SetAsInteger(FState.gInRmtThrd);
}

void TErrorLog::Write(const std::string& pStEntrada, bool pBoCut) {
  if (FState.gBoCacheLogErrores) {
    FCache.Add(TLogRow{FState.gStCodUsua, Now(), FState.gSmCodigoEmpresa, FState.gInRmtLogP,
                       FState.gStCodUsua, FState.gStCodProg, FState.gDtFecProc, FState.gInRmtThrd,
                       pBoCut ? CortarEntrada(pStEntrada) : pStEntrada});
    return;
  }
  try {
    int64_t conteo = 0;
    {
      TCloseOnExit closer(FQryGnDlogeCount);
      FQryGnDlogeCount.Close();
      SetKeyParams(FQryGnDlogeCount);
      FQryGnDlogeCount.Open();
      conteo = FQryGnDlogeCount.FieldByName("CONTEO").AsLargeInt();
    }
    if (conteo <= 0) {
      SQuery& ins = FQryGnDlogeIns;
      ins.Close();
      ins.ParamByName("PST_ACT_USUA").SetAsString(FState.gStCodUsua);
      ins.ParamByName("PDT_ACT_HORA").SetAsDateTime(Now());
      ins.ParamByName("PST_ACT_ESTA").SetAsString("A");
      ins.ParamByName("PSM_COD_EMPR").SetAsSmallInt(FState.gSmCodigoEmpresa);
      ins.ParamByName("PIN_RMT_LOGP").SetAsInteger(FState.gInRmtLogP);
      ins.ParamByName("PST_COD_USUA").SetAsString(FState.gStCodUsua);
      ins.ParamByName("PST_COD_PROG").SetAsString(FState.gStCodProg);
      ins.ParamByName("PDT_FEC_PROC").SetAsDateTime(FState.gDtFecProc);
      if (FBoInsertCarriesRmtErro) ins.ParamByName("PIN_RMT_ERRO").SetAsInteger(0);
      ins.ParamByName("PIN_RMT_THRD").SetAsInteger(FState.gInRmtThrd);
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

void TErrorLog::CerrarLog(TDateTime /*pDtHorInic*/, TDateTime& pDtHorFina) { pDtHorFina = Now(); }

}  // namespace velora
