#pragma once
// TDtmGnLibre, the general library data module shared by the suite's batch processes. The
// methods keep the suite's names; each subsystem's work is done by the units of its folder
// (runfiles/, calendar/, numbers/, ...), and the pure ones are free functions usable alone.
//
// One block per subsystem below; a new subsystem adds its own block.

#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/gnlibre/errorlog/client_error_list.h>
#include <velora/gnlibre/errorlog/error_log.h>
#include <velora/gnlibre/errorlog/error_text_file.h>
#include <velora/gnlibre/errorlog/log_key.h>
#include <velora/gnlibre/numbers/formatting.h>
#include <velora/gnlibre/numbers/rounding.h>
#include <velora/gnlibre/runfiles/flag_file.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

class SClientDataSet;
class SDCOMConnection;
class TErrorReport;
namespace queries {
class TGeoLookups;
}
namespace report {
class TReport;
}

// The module's log key (gSmCodigoEmpresa, gStCodUsua, gStCodProg, gDtFecProc, gInRmtLogP,
// gInRmtThrd) is its TLogKey part: callers read and set those fields on the module itself, and
// the error log and the flag log share the same key by reference.
class VELORA_API TDtmGnLibre : public TLogKey {
 public:
  // Sets up the library connection DBGnLibre from the installation; it connects on first use.
  TDtmGnLibre();
  // Cached log rows still pending are sent first (best effort, never raising); rows that
  // cannot be sent are reported on standard error with their number.
  ~TDtmGnLibre();
  // One module per loaded library: the units hold references into it.
  TDtmGnLibre(const TDtmGnLibre&) = delete;
  TDtmGnLibre& operator=(const TDtmGnLibre&) = delete;
  TDtmGnLibre(TDtmGnLibre&&) = delete;
  TDtmGnLibre& operator=(TDtmGnLibre&&) = delete;

  // ---- Error log: database log, cached log, client-side list (errorlog/) -------------------
  // The log key (TLogKey above) and the error flag are set by InicLog; the process form and
  // the flag files also set and read them directly. Cached mode (gBoCacheLogErrores) is the
  // error log's own.
  bool gBoIndErro = false;
  // The error text file of GrabarTitulo; see AbrirArchivoErrores.
  TErrorTextFile gTxArcErro;
  // Report texts, set by callers only.
  std::string gStTituloRpt;
  std::string gStRptDefinicion;

  // The log key, for the units that share it.
  TLogKey& LogKey() noexcept { return *this; }
  // The connection of the log's statements: DBGnLibre until the first InicLog with parameters
  // or InicBanderas, then the caller's connection given there (null once the caller has freed
  // it); every direct statement of the module runs on it.
  SDatabase* LogDataBase() const noexcept { return FErrorLog.DataBase(); }

  // Prepares the log of one caller on pDataBase; pStSqlQbe is accepted and not used. A
  // program code that is empty or not in GN_PROGR raises "Error al iniciar Log de Errores: El
  // código de programa no ha sido encontrado en el maestro de programas.".
  //   lib.InicLog("VNMPIDUN", 1, sessionId, db, "ADMIN", fecha, "", 0);
  void InicLog(std::string_view pStNomProg, int16_t pSmCodigoEmpresa, int32_t pInSessionID,
               SDatabase& pDataBase, std::string_view pStCodUsua, TDateTime pDtFecProc,
               std::string_view pStSqlQbe, int32_t pInThreadID);
  // Clears the error flag and cached mode and empties the client-side list.
  void InicLog();
  // InicLog, then every entry goes to the cache until the next InicLog.
  void InicLogCache(std::string_view pStNomProg, int16_t pSmCodigoEmpresa, int32_t pInSessionID,
                    SDatabase& pDataBase, std::string_view pStCodUsua, TDateTime pDtFecProc,
                    std::string_view pStSqlQbe, int32_t pInThreadID);
  // Records "<b>" code ":</b>  " message; plain-mode failures carry "Error GrabarLog: ".
  void GrabarLog(const Variant& pVaCodigo, std::string_view pStMenErro);
  // Records the message alone, never cut.
  void GrabarLogQ2(std::string_view pStMenErro);
  // Sends the pending cached rows; never raises: rows that fail stay pending.
  void AplicarLogCache() noexcept;
  std::size_t LogCachePendientes() const noexcept { return FErrorLog.LogCachePendientes(); }
  // The failure of the last flush ("" when it stored every row).
  const std::string& LogCacheUltimoError() const noexcept {
    return FErrorLog.LogCacheUltimoError();
  }
  // The end time of the run (now); flushes and closes nothing.
  void CerrarLog(TDateTime pDtHorInic, TDateTime& pDtHorFina) const;
  // Opens gTxArcErro for appending (created when missing; a file already open is closed
  // first); EInOutError when it cannot be opened. The file is closed by CerrarArchivoErrores
  // (EInOutError when the system reports a failed close), by the next AbrirArchivoErrores or
  // with the module.
  void AbrirArchivoErrores(const std::filesystem::path& pPath);
  void CerrarArchivoErrores();
  // Writes "text " as one line of gTxArcErro; EInOutError when it is not open or the write
  // fails.
  void GrabarTitulo(std::string_view pStMenErro);

  // The client-side error list (null before the first InicLog or entry) and its writers.
  TClientDataSet* CdsRptErrores() noexcept { return FClientErrorList.CdsRptErrores(); }
  void GrabarLogCli(const Variant& pVaCodigo, std::string_view pStMenErro);
  void GrabarLogQ2Cli(std::string_view pStMenErro);
  // Appends the TEX_EROR of every row of an XML data packet; EDatabaseError, before any entry,
  // for a packet that cannot be read.
  void CopiarErrores(std::string_view pStErrores);

  // ---- Error log: the error report (errorlog/error_report.h) ------------------------------
  // Makes pQryGnEmpre the report's company ("QryGnEmpre"), fetches the run's server log into
  // QryGnDloge on pQryGnEmpre's connection (provider "DtsPGnDloge"; PSM_COD_EMPR
  // gSmCodigoEmpresa, PIN_RMT_LOGP pInSessionID, PST_COD_PROG without a value), prepares
  // RptErrores anew and shows it in the program's report viewer, the preview window that
  // report::InstallPreviewViewer (report/preview/) sets up. pBoCliente is accepted and not used. A failed
  // fetch propagates and nothing is shown; so does a program without a viewer.
  void GenerarRptError(int32_t pInSessionID, SClientDataSet& pQryGnEmpre, bool pBoCliente);
  // The same without a window: writes the prepared report to pPath, as PDF when it ends in
  // ".pdf" and as plain text when it ends in ".txt" (any other ending raises an Exception).
  //   lib.GenerarRptError(sessionId, company, false, "/tmp/errores.pdf");
  void GenerarRptError(int32_t pInSessionID, SClientDataSet& pQryGnEmpre, bool pBoCliente,
                       const std::filesystem::path& pPath);
  // The report's value handler: "gStCodUsua", "gStNomProg" (the program code),
  // "gStTituloReporte" (gStTituloRpt, or "Reporte Errores" when that is empty or blanks) and
  // "gStRptDefinicion", matched exactly; any other name leaves Value untouched.
  void RptErroresGetValue(const std::string& VarName, Variant& Value) const;
  report::TReport& RptErrores() noexcept;
  SClientDataSet& QryGnDloge() noexcept;

  // ---- Run files: output file naming (runfiles/file_naming.h) ------------------------------
  std::string GenerarSecuenciaArchivo(std::string_view pStFileName, bool pBoUseExist) const;
  void GenerarSecuenciaArchivo(std::string_view pStFileName, std::string_view pStFileExt,
                               std::string& pStArchivoError) const;
  bool ArchivoenUso(std::string_view pStFileName) const;

  // ---- Run files: flags (runfiles/flag_file.h) ---------------------------------------------
  // One run at a time, after InicLog (whose company and log number the rows carry; before it
  // InicBanderas raises "Error InicBanderas: el log de errores no está preparado; ..."):
  // InicBanderas, GenerarBandera any number of times, CerrarBanderas. Each flag is a line of
  // the file (which InicBanderas replaces) and a row of GN_DLOGF on DBGnLibre, numbered by
  // GenerarRMT. InicBanderas binds the error log's queries to pDataBase: later GrabarLog
  // entries go there. GenerarBandera or CerrarBanderas outside a run raise an Exception.
  //   lib.InicBanderas("/var/velora/run/banderas.txt", db, "ADMIN", fecha);
  void InicBanderas(const std::filesystem::path& pStArchivoBanderas, SDatabase& pDataBase,
                    std::string_view pStCodUsua, TDateTime pDtFecProc);
  void GenerarBandera(std::string_view pStMenBand);
  void CerrarBanderas(TDateTime pDtHorInic, TDateTime pDtHorFina);
  bool BanderasAbierto() const noexcept { return FFlagLog.BanderasAbierto(); }

  // ---- Run files: sequence numbers (runfiles/sequence_numbers.h) ---------------------------
  // The next number of a numbered column per company, on DBGnLibre:
  //   lib.GenerarRMT(Variant::ArrayOf({int16_t(1), "GN_DLOGF", "RMT_FLAG"}))  -> 42
  int32_t GenerarRMT(const Variant& pDataIn);

  // ---- Calendar: calendar arithmetic (calendar/calendar.h) ---------------------------------
  bool EsBisiesto(uint16_t Year) const noexcept;
  uint16_t Year(TDateTime pTDFecha) const;
  uint16_t Month(TDateTime pTDFecha) const;
  uint16_t Day(TDateTime pTDFecha) const;
  TDateTime EneroPrimero(TDateTime pDTFecha) const;
  TDateTime DiciembreUltimo(TDateTime pDTFecha) const;
  TDateTime PrimerDiaDelMes(TDateTime pDTFecha) const;
  TDateTime UltimoDiaDelMes(TDateTime pDTFecha) const;
  void ValidarLimFecCalComInic(uint16_t& pWoYear, uint16_t& pWoMonth,
                               uint16_t& pWoDay) const noexcept;
  void ValidarLimFecCalCom(uint16_t& pWoYear, uint16_t& pWoMonth, uint16_t& pWoDay) const noexcept;
  TDateTime EncodeDateC(int16_t pSmAno, int16_t pSmMes, int16_t pSmDia) const;
  TDateTime SumaAFecha(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                       bool pBoAjusteUnDia) const;
  TDateTime SumaAFechaComerc(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                             bool pBoAjusteUnDia, char32_t pChTipoCalen) const;
  int16_t DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                    std::string_view pStTipoDeCalentario) const;
  int16_t DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                          std::string_view pStTipoDeCalentario) const;

  // ---- Calendar: stopwatches and elapsed time (calendar/stopwatch.h, time_of_day.h) --------
  // The five stopwatches are module-wide: every instance shares them.
  TDateTime Cronometro(uint8_t pByCronometro, char32_t pChAccion);
  void IniciarCronometro(uint8_t pByCronometro);
  TDateTime GetTiempoCronometro(uint8_t pByCronometro);
  TDateTime SumaATiempo(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDTiempo) const;
  std::string TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) const;

  // ---- Calendar: server date and date texts (calendar/date_texts.h) ------------------------
  std::string FechaServidor(TDateTime pDTFecha) const;
  std::string FormatearFecha(TDateTime pTDFecha, std::string_view pStFormato) const;
  bool EsFecha(const Variant& pVrFecha) const;
  std::string NombreMes(int16_t pSmMes, char32_t pChTipo) const;

  // ---- Numbers: rounding (numbers/rounding.h) ----------------------------------------------
  long double RedondearValor(long double pNumeroARedondear, int32_t pNumeroDeRedondeo,
                             TTipoRedondeo pTipoRedondeo) const;
  long double RedondearFloat(long double pExNumero, int16_t pSmPotenciaDiez) const;
  long double RedondearVenez(long double pExNumero) const;
  long double FormatearFloat(std::string_view pStFormato, long double pExNumero) const;

  // ---- Numbers: number and text formatting (numbers/formatting.h) --------------------------
  bool EsNumero(const Variant& pVrNumero) const;
  std::string FormatFloatDef(std::string_view Format, const Variant& Value,
                             long double Default) const;
  std::string FStFormatearFlotante(long double PExValFlot) const;
  std::string CorregirLongitud(int16_t pSmLongitud, std::string_view pStCadena,
                               char32_t pChTruncamiento, char32_t pChRelleno,
                               char32_t pChJustificacion) const;
  std::string FormatearNumero(long double pExNumero, std::string_view pStSeparador,
                              int16_t pSmDecimales) const;
  TArrayPalabras SepararPalabras(std::string_view pStFrase) const;
  TArrayVar IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                            const Variant& pVrRango2Izq, const Variant& pVrRango2Der) const;

  // ---- Queries: query re-execution (queries/query_reexec.h) --------------------------------
  // Re-opens a query with positional values unless it is open with the same ones (or
  // pBoForzar), and leaves it on its first record.
  void ReConsultar(SQuery& pDtsConsulta, const std::vector<Variant>& pArValores) const;
  void ReConsultar(SQuery& pDtsConsulta, const std::vector<Variant>& pArValores,
                   bool pBoForzar) const;
  // The same for a client dataset of the application server.
  void ReConsultar(SClientDataSet& pDtsConsulta, const std::vector<Variant>& pArValores) const;
  void ReConsultar(SClientDataSet& pDtsConsulta, const std::vector<Variant>& pArValores,
                   bool pBoForzar) const;

  // ---- Queries: SQL text helpers (queries/sql_text.h) --------------------------------------
  // The WHERE clause of a client dataset's command text, or empty.
  std::string SentenciaWhere(std::string_view pStCommandText) const;
  std::string SentenciaWhere(const SClientDataSet& pQry) const;
  // The dataset's namesake in the instance of its owner that the application holds
  // (queries/dataset_lookup.h), or the dataset itself.
  SClientDataSet* BuscarDataset(SClientDataSet& pDataset) const;
  // Re-opens pQuery ordered by the column list pStFiltro (blank: unordered); anything but a
  // column list raises an Exception and leaves the query as it was.
  void VerOrden(SQuery& pQuery, std::string_view pStFiltro) const;

  // ---- Error log: cleanup on the application server (errorlog/log_cleanup.h) ---------------
  void LimpiarLogErrores(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                         std::string_view pStCodUsua, std::string_view pStCodProg) const;
  void LimpiarRegistroProc(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr, int32_t pInSessionID,
                           std::string_view pStCodUsua, std::string_view pStCodProg) const;

  // ---- Queries: geographic lookups (queries/geo_lookups.h) ---------------------------------
  void LocalQuerys(SDCOMConnection& DComConnection, const Variant& Pais, const Variant& Dpto,
                   const Variant& Mpio, const Variant& Loca, std::string& NomPais,
                   std::string& NomDpto, std::string& NomMpio, std::string& NomLoca);
  void DiviPol(SDCOMConnection& pDcomConexion, TClientDataSet& pDtsDestino,
               const std::vector<Variant>& pArValores,
               const std::vector<std::string>& pArCampos) const;
  SClientDataSet& QryPais() noexcept;
  SClientDataSet& QryDpto() noexcept;
  SClientDataSet& QryMpio() noexcept;
  SClientDataSet& QryLoca() noexcept;

  // ---- Queries: library connection (queries/library_connection.h) --------------------------
  // The library's own connection; the flags and the sequence numbers run on it.
  SDatabase& DBGnLibre() noexcept { return FDBGnLibre; }
  // After every connect of DBGnLibre: the session settings of its driver (MSSQL, ORA).
  // Sender is not used.
  void DBGnLibreAfterConnect(SDatabase& Sender);
  // Section "VERSION", key "MSSQL" of the suite's configuration file; 65 when missing.
  int16_t VersionMSSQL() const;

 private:
  // ---- Queries: library connection; Error log; Run files: flags --------------------------------
  // Declared first so that it is destroyed last: the error log sends its pending rows when it
  // goes, and they may be bound to this connection.
  SDatabase FDBGnLibre;
  TClientErrorList FClientErrorList{gBoIndErro};
  TErrorLog FErrorLog{LogKey(), gBoIndErro, FClientErrorList};
  runfiles::TFlagLog FFlagLog{LogKey(), FDBGnLibre};

  // ---- Queries: the lookup datasets, module-wide --------------------------------------------
  // Held by pointer so that this header names no framework type beyond a declaration.
  std::unique_ptr<queries::TGeoLookups> FGeoLookups;
  std::unique_ptr<TErrorReport> FErrorReport;
};

}  // namespace velora
