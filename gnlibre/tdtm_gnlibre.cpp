/*
 * Gives batch programs one object through which they reach the library's logging, run-file,
 * calendar, number and query units. Calendar, number and SQL text calls pass straight to free
 * functions and touch no member of the module. Logging and flags work on shared members instead:
 * InicLog fills the log key, which the error log and the flag log hold by reference, so it must
 * come before InicBanderas. Two connections are in play: the library's own for flag rows and
 * sequence numbers, and the caller's for log statements once InicLog or InicBanderas has bound it.
 * The error report draws on the same key, the client-side list and the title texts.
 */
#include <velora/gnlibre/tdtm_gnlibre.h>

#include <velora/framework/application.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/gnlibre/calendar/calendar.h>
#include <velora/gnlibre/calendar/date_texts.h>
#include <velora/gnlibre/calendar/stopwatch.h>
#include <velora/gnlibre/calendar/time_of_day.h>
#include <velora/gnlibre/errorlog/error_report.h>
#include <velora/gnlibre/errorlog/log_cleanup.h>
#include <velora/gnlibre/queries/dataset_lookup.h>
#include <velora/gnlibre/queries/geo_lookups.h>
#include <velora/gnlibre/queries/library_connection.h>
#include <velora/gnlibre/queries/query_reexec.h>
#include <velora/gnlibre/queries/sql_text.h>
#include <velora/gnlibre/runfiles/file_naming.h>
#include <velora/gnlibre/runfiles/sequence_numbers.h>
#include <velora/platform/exceptions.h>
#include <velora/report/exports.h>
#include <velora/report/report.h>

namespace velora {

// The two units held by pointer are created in the initializer list because the body already hangs
// a handler on the report. The connection, client list, error log and flag log come from their
// initializers in the header, in declaration order; each takes references to members declared
// before it, so that order must be kept.
TDtmGnLibre::TDtmGnLibre()
    : FGeoLookups(std::make_unique<queries::TGeoLookups>()),
      FErrorReport(std::make_unique<TErrorReport>()) {
  // Configuring opens nothing yet, which leaves time to install the handler below before the first
  // connect; a connect made earlier would miss its session settings.
  queries::ConfigureDBGnLibre(FDBGnLibre);
  // Capturing this is sound because the module can be neither copied nor moved, so its address
  // stays the same for as long as the connection can call back.
  FDBGnLibre.SetAfterConnect([this](SDatabase& pSender) { DBGnLibreAfterConnect(pSender); });
  // The log's queries live on the library connection until a caller's InicLog takes them over.
  FErrorLog.SetDataBase(FDBGnLibre);
  // The report asks for its texts by name while it is being prepared, so they are looked up at
  // that moment and not copied here. FErrorReport is declared last and thus destroyed first,
  // before the strings that the handler reads.
  FErrorReport->RptErrores().SetOnGetValue(
      [this](const std::string& VarName, Variant& Value) { RptErroresGetValue(VarName, Value); });
}

// Here, where the lookups are a complete type.
TDtmGnLibre::~TDtmGnLibre() = default;

// ---- Error log: database log, cached log, client-side list ----------------------------------

void TDtmGnLibre::InicLog(std::string_view pStNomProg, int16_t pSmCodigoEmpresa,
                          int32_t pInSessionID, SDatabase& pDataBase, std::string_view pStCodUsua,
                          TDateTime pDtFecProc, std::string_view pStSqlQbe, int32_t pInThreadID) {
  // The error log writes the key through its reference to this module, so gSmCodigoEmpresa,
  // gInRmtLogP and the rest change here as well, and the flag log sees the new values without a
  // further call.
  FErrorLog.InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua, pDtFecProc,
                    pStSqlQbe, pInThreadID);
}
// Takes no key and no connection: it resets state between runs, while the parameter overload is
// the one that prepares the log for a caller.
void TDtmGnLibre::InicLog() { FErrorLog.InicLog(); }
void TDtmGnLibre::InicLogCache(std::string_view pStNomProg, int16_t pSmCodigoEmpresa,
                               int32_t pInSessionID, SDatabase& pDataBase,
                               std::string_view pStCodUsua, TDateTime pDtFecProc,
                               std::string_view pStSqlQbe, int32_t pInThreadID) {
  // Entries collected in this mode reach the database when AplicarLogCache is called or, at the
  // latest, when the module is destroyed. Call AplicarLogCache while the caller's connection is
  // still alive.
  FErrorLog.InicLogCache(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua,
                         pDtFecProc, pStSqlQbe, pInThreadID);
}
void TDtmGnLibre::GrabarLog(const Variant& pVaCodigo, std::string_view pStMenErro) {
  // Where the entry goes depends on the last preparation: after InicLog to the bound connection,
  // after InicLogCache to the cache. A later InicBanderas moves the target connection too.
  FErrorLog.GrabarLog(pVaCodigo, pStMenErro);
}
void TDtmGnLibre::GrabarLogQ2(std::string_view pStMenErro) { FErrorLog.GrabarLogQ2(pStMenErro); }
// As nothing is raised, a caller that must know the outcome checks LogCachePendientes afterwards;
// a count above 0 means rows were left, and LogCacheUltimoError tells why.
void TDtmGnLibre::AplicarLogCache() noexcept { FErrorLog.AplicarLogCache(); }
void TDtmGnLibre::CerrarLog(TDateTime pDtHorInic, TDateTime& pDtHorFina) const {
  // A static function of TErrorLog, so it cannot touch this module's log: the cache, the flag and
  // the connection stay as they are. In cached mode AplicarLogCache is still needed.
  TErrorLog::CerrarLog(pDtHorInic, pDtHorFina);
}
void TDtmGnLibre::AbrirArchivoErrores(const std::filesystem::path& pPath) {
  gTxArcErro.Open(pPath);
}
void TDtmGnLibre::CerrarArchivoErrores() { gTxArcErro.Close(); }
// The text file is separate from the database log: InicLog does not open it, so
// AbrirArchivoErrores must have been called first.
void TDtmGnLibre::GrabarTitulo(std::string_view pStMenErro) { gTxArcErro.WriteTitle(pStMenErro); }
void TDtmGnLibre::GrabarLogCli(const Variant& pVaCodigo, std::string_view pStMenErro) {
  // Needs no connection. The list holds gBoIndErro by reference, the same flag the error log uses,
  // so both report through one variable.
  FClientErrorList.GrabarLogCli(pVaCodigo, pStMenErro);
}
void TDtmGnLibre::GrabarLogQ2Cli(std::string_view pStMenErro) {
  FClientErrorList.GrabarLogQ2Cli(pStMenErro);
}
void TDtmGnLibre::CopiarErrores(std::string_view pStErrores) {
  FClientErrorList.CopiarErrores(pStErrores);
}

// ---- Run files: output file naming ---------------------------------------------------------

std::string TDtmGnLibre::GenerarSecuenciaArchivo(std::string_view pStFileName,
                                                 bool pBoUseExist) const {
  // This overload returns the name; the one below hands it back through pStArchivoError and takes
  // the extension apart from the name.
  return runfiles::GenerarSecuenciaArchivo(pStFileName, pBoUseExist);
}
void TDtmGnLibre::GenerarSecuenciaArchivo(std::string_view pStFileName, std::string_view pStFileExt,
                                          std::string& pStArchivoError) const {
  runfiles::GenerarSecuenciaArchivo(pStFileName, pStFileExt, pStArchivoError);
}
bool TDtmGnLibre::ArchivoenUso(std::string_view pStFileName) const {
  // The answer holds for the moment of the call: another process may open or release the file
  // right after, so opening it must still handle failure.
  return runfiles::ArchivoenUso(pStFileName);
}

// ---- Run files: flags -------------------------------------------------------------------------

// The module's queries follow the caller to pDataBase; the flag rows go to DBGnLibre.
void TDtmGnLibre::InicBanderas(const std::filesystem::path& pStArchivoBanderas,
                               SDatabase& pDataBase, std::string_view pStCodUsua,
                               TDateTime pDtFecProc) {
  // The flag rows carry the log's company and log number: without InicLog they would carry 0.
  if (!FErrorLog.Preparado())
    throw Exception(
        "Error InicBanderas: el log de errores no está preparado; llame primero a InicLog (las "
        "banderas llevan la empresa y el número de log que este fija)");
  // Bound after the check above, so a refused call leaves the log on its former connection. It
  // comes before the flag file is opened, so if that step raises, the log already points to
  // pDataBase.
  FErrorLog.SetDataBase(pDataBase);
  // pDataBase is not passed on: the flag log was given FDBGnLibre at construction and keeps
  // writing its rows there.
  FFlagLog.InicBanderas(pStArchivoBanderas, pStCodUsua, pDtFecProc);
}
void TDtmGnLibre::GenerarBandera(std::string_view pStMenBand) {
  FFlagLog.GenerarBandera(pStMenBand);
}
void TDtmGnLibre::CerrarBanderas(TDateTime pDtHorInic, TDateTime pDtHorFina) {
  FFlagLog.CerrarBanderas(pDtHorInic, pDtHorFina);
}

// ---- Run files: sequence numbers ----------------------------------------------------------------

int32_t TDtmGnLibre::GenerarRMT(const Variant& pDataIn) {
  // Runs on the library's connection, so a rollback on a different connection of the caller does
  // not give the number back. With a stored counter of 41 and a column maximum of 39 the result is
  // 42; with a maximum of 50, or no counter and 50, it is 51.
  return runfiles::GenerarRMT(FDBGnLibre, pDataIn);
}

// ---- Calendar: calendar arithmetic -----------------------------------------------------------

bool TDtmGnLibre::EsBisiesto(uint16_t Year) const noexcept { return calendar::EsBisiesto(Year); }
// The calendar:: prefix is essential here and in the other wrappers that share a name with their
// free function: a plain Year would find this member and call itself without end.
uint16_t TDtmGnLibre::Year(TDateTime pTDFecha) const { return calendar::Year(pTDFecha); }
uint16_t TDtmGnLibre::Month(TDateTime pTDFecha) const { return calendar::Month(pTDFecha); }
uint16_t TDtmGnLibre::Day(TDateTime pTDFecha) const { return calendar::Day(pTDFecha); }
TDateTime TDtmGnLibre::EneroPrimero(TDateTime pDTFecha) const {
  return calendar::EneroPrimero(pDTFecha);
}
TDateTime TDtmGnLibre::DiciembreUltimo(TDateTime pDTFecha) const {
  return calendar::DiciembreUltimo(pDTFecha);
}
TDateTime TDtmGnLibre::PrimerDiaDelMes(TDateTime pDTFecha) const {
  return calendar::PrimerDiaDelMes(pDTFecha);
}
TDateTime TDtmGnLibre::UltimoDiaDelMes(TDateTime pDTFecha) const {
  return calendar::UltimoDiaDelMes(pDTFecha);
}
void TDtmGnLibre::ValidarLimFecCalComInic(uint16_t& pWoYear, uint16_t& pWoMonth,
                                          uint16_t& pWoDay) const noexcept {
  // The three parts are passed by reference so that they can be adjusted in place; being noexcept,
  // the call has no way to report a bad date by exception.
  calendar::ValidarLimFecCalComInic(pWoYear, pWoMonth, pWoDay);
}
void TDtmGnLibre::ValidarLimFecCalCom(uint16_t& pWoYear, uint16_t& pWoMonth,
                                      uint16_t& pWoDay) const noexcept {
  calendar::ValidarLimFecCalCom(pWoYear, pWoMonth, pWoDay);
}
TDateTime TDtmGnLibre::EncodeDateC(int16_t pSmAno, int16_t pSmMes, int16_t pSmDia) const {
  return calendar::EncodeDateC(pSmAno, pSmMes, pSmDia);
}
TDateTime TDtmGnLibre::SumaAFecha(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                                  bool pBoAjusteUnDia) const {
  // The amount is a signed 16-bit value, so a larger int is cut before it gets here: 40000 arrives
  // as -25536. Split bigger amounts over several calls.
  return calendar::SumaAFecha(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia);
}
TDateTime TDtmGnLibre::SumaAFechaComerc(int16_t pSmCantidad, char32_t pChUnidad, TDateTime pTDFecha,
                                        bool pBoAjusteUnDia, char32_t pChTipoCalen) const {
  return calendar::SumaAFechaComerc(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia, pChTipoCalen);
}
int16_t TDtmGnLibre::DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                               std::string_view pStTipoDeCalentario) const {
  // The 16-bit result can express at most 32767 days, a little under 90 years; keep spans within
  // that.
  return calendar::DiasEntre(pDTFechaIni, pDTFechaFin, pStTipoDeCalentario);
}
int16_t TDtmGnLibre::DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                     std::string_view pStTipoDeCalentario) const {
  return calendar::DiasEntreConsol(pDTFechaIni, pDTFechaFin, pStTipoDeCalentario);
}

// ---- Calendar: stopwatches and elapsed time -------------------------------------------------

TDateTime TDtmGnLibre::Cronometro(uint8_t pByCronometro, char32_t pChAccion) {
  // Not const, although no member changes: the stopwatch state lives in the calendar unit. Two
  // callers using the same stopwatch number therefore overwrite each other's start, even through
  // different module instances.
  return calendar::Cronometro(pByCronometro, pChAccion);
}
void TDtmGnLibre::IniciarCronometro(uint8_t pByCronometro) {
  calendar::IniciarCronometro(pByCronometro);
}
TDateTime TDtmGnLibre::GetTiempoCronometro(uint8_t pByCronometro) {
  return calendar::GetTiempoCronometro(pByCronometro);
}
TDateTime TDtmGnLibre::SumaATiempo(int16_t pSmCantidad, char32_t pChUnidad,
                                   TDateTime pTDTiempo) const {
  return calendar::SumaATiempo(pSmCantidad, pChUnidad, pTDTiempo);
}
std::string TDtmGnLibre::TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) const {
  return calendar::TimeEllapsed(pDtHorInic, pDtHorFina);
}

// ---- Calendar: server date and date texts ---------------------------------------------------

std::string TDtmGnLibre::FechaServidor(TDateTime pDTFecha) const {
  return calendar::FechaServidor(pDTFecha);
}
std::string TDtmGnLibre::FormatearFecha(TDateTime pTDFecha, std::string_view pStFormato) const {
  return calendar::FormatearFecha(pTDFecha, pStFormato);
}
bool TDtmGnLibre::EsFecha(const Variant& pVrFecha) const { return calendar::EsFecha(pVrFecha); }
std::string TDtmGnLibre::NombreMes(int16_t pSmMes, char32_t pChTipo) const {
  return calendar::NombreMes(pSmMes, pChTipo);
}

// ---- Numbers: rounding ----------------------------------------------------------------------

long double TDtmGnLibre::RedondearValor(long double pNumeroARedondear, int32_t pNumeroDeRedondeo,
                                        TTipoRedondeo pTipoRedondeo) const {
  // The value stays long double in both directions, so this layer adds no narrowing before or
  // after the rounding.
  return numbers::RedondearValor(pNumeroARedondear, pNumeroDeRedondeo, pTipoRedondeo);
}
long double TDtmGnLibre::RedondearFloat(long double pExNumero, int16_t pSmPotenciaDiez) const {
  return numbers::RedondearFloat(pExNumero, pSmPotenciaDiez);
}
long double TDtmGnLibre::RedondearVenez(long double pExNumero) const {
  return numbers::RedondearVenez(pExNumero);
}
long double TDtmGnLibre::FormatearFloat(std::string_view pStFormato, long double pExNumero) const {
  // Returns a number although it takes a format; for text use FormatFloatDef or FormatearNumero.
  return numbers::FormatearFloat(pStFormato, pExNumero);
}

// ---- Numbers: number and text formatting ----------------------------------------------------

bool TDtmGnLibre::EsNumero(const Variant& pVrNumero) const { return numbers::EsNumero(pVrNumero); }
std::string TDtmGnLibre::FormatFloatDef(std::string_view Format, const Variant& Value,
                                        long double Default) const {
  return numbers::FormatFloatDef(Format, Value, Default);
}
std::string TDtmGnLibre::FStFormatearFlotante(long double PExValFlot) const {
  return numbers::FStFormatearFlotante(PExValFlot);
}
std::string TDtmGnLibre::CorregirLongitud(int16_t pSmLongitud, std::string_view pStCadena,
                                          char32_t pChTruncamiento, char32_t pChRelleno,
                                          char32_t pChJustificacion) const {
  // Fill and mode arguments are char32_t, so one argument holds a whole code point: ñ fits in one,
  // while it takes two bytes in UTF-8 text.
  return numbers::CorregirLongitud(pSmLongitud, pStCadena, pChTruncamiento, pChRelleno,
                                   pChJustificacion);
}
std::string TDtmGnLibre::FormatearNumero(long double pExNumero, std::string_view pStSeparador,
                                         int16_t pSmDecimales) const {
  return numbers::FormatearNumero(pExNumero, pStSeparador, pSmDecimales);
}
TArrayPalabras TDtmGnLibre::SepararPalabras(std::string_view pStFrase) const {
  return numbers::SepararPalabras(pStFrase);
}
TArrayVar TDtmGnLibre::IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                                       const Variant& pVrRango2Izq,
                                       const Variant& pVrRango2Der) const {
  // The order is left and right of the first range, then left and right of the second. All four
  // have the same type, so a swapped pair compiles without complaint.
  return numbers::IntersecRangNum(pVrRango1Izq, pVrRango1Der, pVrRango2Izq, pVrRango2Der);
}

// ---- Queries: query re-execution ------------------------------------------------------------

void TDtmGnLibre::ReConsultar(SQuery& pDtsConsulta, const std::vector<Variant>& pArValores) const {
  // Without forcing, a second call with the same values, say {1, "A"} twice, keeps the open result
  // and just returns to the first record. Rows changed in the database meanwhile are not seen;
  // pass true to the other overload for that.
  queries::ReConsultar(pDtsConsulta, pArValores, false);
}
void TDtmGnLibre::ReConsultar(SQuery& pDtsConsulta, const std::vector<Variant>& pArValores,
                              bool pBoForzar) const {
  queries::ReConsultar(pDtsConsulta, pArValores, pBoForzar);
}
void TDtmGnLibre::ReConsultar(SClientDataSet& pDtsConsulta,
                              const std::vector<Variant>& pArValores) const {
  queries::ReConsultar(pDtsConsulta, pArValores, false);
}
void TDtmGnLibre::ReConsultar(SClientDataSet& pDtsConsulta, const std::vector<Variant>& pArValores,
                              bool pBoForzar) const {
  queries::ReConsultar(pDtsConsulta, pArValores, pBoForzar);
}

// ---- Queries: SQL text helpers --------------------------------------------------------------

std::string TDtmGnLibre::SentenciaWhere(std::string_view pStCommandText) const {
  return queries::SentenciaWhere(pStCommandText);
}
std::string TDtmGnLibre::SentenciaWhere(const SClientDataSet& pQry) const {
  // Both overloads end in the same routine, so a dataset and its bare command text give the same
  // clause.
  return queries::SentenciaWhere(pQry.CommandText());
}
SClientDataSet* TDtmGnLibre::BuscarDataset(SClientDataSet& pDataset) const {
  // The application supplies the instances to search. The pointer is borrowed: it belongs to
  // whoever owns the dataset found and must not be deleted.
  return queries::BuscarDataset(pDataset, Application());
}
void TDtmGnLibre::VerOrden(SQuery& pQuery, std::string_view pStFiltro) const {
  queries::VerOrden(pQuery, pStFiltro);
}

// ---- Queries: library connection ------------------------------------------------------------

void TDtmGnLibre::DBGnLibreAfterConnect(SDatabase& /*Sender*/) {
  // Names the member instead of the sender, so even a direct call with another connection applies
  // the settings to the library's own.
  queries::DBGnLibreAfterConnect(FDBGnLibre);
}
// Read from configuration and not from a server, so it works before any connection is open and is
// only as current as that entry.
int16_t TDtmGnLibre::VersionMSSQL() const { return queries::VersionMSSQL(); }

void TDtmGnLibre::LimpiarLogErrores(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr,
                                    int32_t pInSessionID, std::string_view pStCodUsua,
                                    std::string_view pStCodProg) const {
  // Company, session, user and program come from the arguments, not from the module's log key, so
  // a run other than the current one can be cleaned. Rows still pending in the local cache are out
  // of its reach; a later flush would store them after the cleanup.
  errorlog::LimpiarLogErrores(pDcomCnction, pSmCodEmpr, pInSessionID, pStCodUsua, pStCodProg);
}

void TDtmGnLibre::LimpiarRegistroProc(SDCOMConnection& pDcomCnction, int16_t pSmCodEmpr,
                                      int32_t pInSessionID, std::string_view pStCodUsua,
                                      std::string_view pStCodProg) const {
  // Takes the same arguments in the same order as LimpiarLogErrores, but neither calls the other;
  // a caller wanting both cleanups makes both calls.
  errorlog::LimpiarRegistroProc(pDcomCnction, pSmCodEmpr, pInSessionID, pStCodUsua, pStCodProg);
}

void TDtmGnLibre::GenerarRptError(int32_t pInSessionID, SClientDataSet& pQryGnEmpre,
                                  bool /*pBoCliente*/) {
  // The company comes from the log key and the session from the argument, so InicLog must have set
  // the right company first. The title is worked out now: a gStTituloRpt set later has no effect
  // on this report. CdsRptErrores may be null here if no InicLog or entry has created the list.
  FErrorReport->Prepare(gSmCodigoEmpresa, pInSessionID, pQryGnEmpre, CdsRptErrores(),
                        ErrorReportTitle(gStTituloRpt));
  // Reached only if the preparation succeeded, so a failed fetch never shows the previous run's
  // pages.
  FErrorReport->RptErrores().ShowReport();
}

void TDtmGnLibre::GenerarRptError(int32_t pInSessionID, SClientDataSet& pQryGnEmpre,
                                  bool /*pBoCliente*/, const std::filesystem::path& pPath) {
  // Same preparation as the viewer overload; keep the two calls alike so that window and file show
  // the same report.
  FErrorReport->Prepare(gSmCodigoEmpresa, pInSessionID, pQryGnEmpre, CdsRptErrores(),
                        ErrorReportTitle(gStTituloRpt));
  // Exports the prepared pages, so no viewer has to be installed. The ending of pPath is judged
  // here, after the fetch: a path ending in .csv raises only once the data has been read.
  report::ExportByExtension(FErrorReport->RptErrores().Prepared(), pPath);
}

// Called back by the report for each value it cannot resolve itself, through the handler set in
// the constructor. The names are those used in the report's layout and are case-sensitive, so
// renaming one means changing both sides. Note that gStNomProg is answered from gStCodProg, and
// that the title goes through the same ErrorReportTitle as in GenerarRptError, which keeps the
// fallback for a blank title identical.
void TDtmGnLibre::RptErroresGetValue(const std::string& VarName, Variant& Value) const {
  if (VarName == "gStCodUsua")
    Value = Variant(gStCodUsua);
  else if (VarName == "gStNomProg")
    Value = Variant(gStCodProg);
  else if (VarName == "gStTituloReporte")
    Value = Variant(ErrorReportTitle(gStTituloRpt));
  else if (VarName == "gStRptDefinicion")
    Value = Variant(gStRptDefinicion);
}

// The report object is created once in the constructor and not replaced, so the reference stays
// valid as long as the module, while its contents change with the next GenerarRptError.
report::TReport& TDtmGnLibre::RptErrores() noexcept { return FErrorReport->RptErrores(); }
SClientDataSet& TDtmGnLibre::QryGnDloge() noexcept { return FErrorReport->QryGnDloge(); }

// These accessors hand out the shared datasets themselves, not copies: a position or filter set by
// one caller is seen by the next.
SClientDataSet& TDtmGnLibre::QryPais() noexcept { return FGeoLookups->QryPais(); }
SClientDataSet& TDtmGnLibre::QryDpto() noexcept { return FGeoLookups->QryDpto(); }
SClientDataSet& TDtmGnLibre::QryMpio() noexcept { return FGeoLookups->QryMpio(); }
SClientDataSet& TDtmGnLibre::QryLoca() noexcept { return FGeoLookups->QryLoca(); }

void TDtmGnLibre::LocalQuerys(SDCOMConnection& DComConnection, const Variant& Pais,
                              const Variant& Dpto, const Variant& Mpio, const Variant& Loca,
                              std::string& NomPais, std::string& NomDpto, std::string& NomMpio,
                              std::string& NomLoca) {
  // Works on the module's shared lookup datasets, the ones QryPais and its siblings return, and
  // hands the names back through the four string references.
  FGeoLookups->LocalQuerys(DComConnection, Pais, Dpto, Mpio, Loca, NomPais, NomDpto, NomMpio,
                          NomLoca);
}

void TDtmGnLibre::DiviPol(SDCOMConnection& pDcomConexion, TClientDataSet& pDtsDestino,
                          const std::vector<Variant>& pArValores,
                          const std::vector<std::string>& pArCampos) const {
  // Unlike LocalQuerys it bypasses FGeoLookups: the function receives just the caller's
  // connection, target dataset and lists, so the module's lookup datasets are not passed to it.
  queries::DiviPol(pDcomConexion, pDtsDestino, pArValores, pArCampos);
}

}  // namespace velora
