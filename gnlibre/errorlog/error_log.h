#pragma once
// The database error log of a process run: the log key, the statements on the caller's
// connection, and the writers of GN_DLOGE in plain mode (one row per log key, later entries
// appended to its text) and in cached mode (one row per entry, sent in batches).
//   log.InicLog("VNMPIDUN", 1, sessionId, db, "ADMIN", fecha, "", 0);
//   log.GrabarLog(Variant(int32_t{7}), "Falla");   // row text "<b>7:</b>  Falla"
//   log.GrabarLog(Variant(int32_t{8}), "Otra");    // same row, "\r\n<b>8:</b>  Otra" appended

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <velora/data/squery.h>
#include <velora/gnlibre/errorlog/cached_error_log.h>
#include <velora/gnlibre/errorlog/client_error_list.h>
#include <velora/gnlibre/errorlog/log_key.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>

namespace velora {

class SDatabase;

class VELORA_API TErrorLog {
 public:
  // pKey: the owner's log key, set by InicLog and read by every entry; pBoIndErro: the owner's
  // flag that an entry was recorded since the log was prepared.
  TErrorLog(TLogKey& pKey, bool& pBoIndErro, TClientErrorList& pList);
  // Pending cached rows are sent first (best effort): see the destructor's comment.
  ~TErrorLog();
  TErrorLog(const TErrorLog&) = delete;
  TErrorLog& operator=(const TErrorLog&) = delete;

  // Prepares the log of one caller on its connection: keeps a user code already held, takes
  // the program code (or the executable's name without ".exe") as the program master spells
  // it, and builds the statements for the connection's driver. A program code that is empty
  // or not in GN_PROGR raises "Error al iniciar Log de Errores: El código de programa no ha
  // sido encontrado en el maestro de programas." (followed by " Código: 'X'" for a code the
  // master does not hold); log number, thread, process date and
  // statements then stay those of the previous call. pStSqlQbe is accepted and not used.
  void InicLog(std::string_view pStNomProg, int16_t pSmCodigoEmpresa, int32_t pInSessionID,
               SDatabase& pDataBase, std::string_view pStCodUsua, TDateTime pDtFecProc,
               std::string_view pStSqlQbe, int32_t pInThreadID);
  // Ends cached mode, clears the error flag and empties the client-side list.
  void InicLog();
  // InicLog, then cached mode on.
  void InicLogCache(std::string_view pStNomProg, int16_t pSmCodigoEmpresa, int32_t pInSessionID,
                    SDatabase& pDataBase, std::string_view pStCodUsua, TDateTime pDtFecProc,
                    std::string_view pStSqlQbe, int32_t pInThreadID);

  // Records "<b>" code ":</b>  " message. Plain mode: inserts the key's row (text cut to 1024
  // characters) or appends the whole entry to it; failures of the family are raised again,
  // same class, with "Error GrabarLog: " in front. Cached mode: one cached row, cut to 1024.
  void GrabarLog(const Variant& pVaCodigo, std::string_view pStMenErro);
  // As GrabarLog with the cleaned message alone as entry, never cut.
  void GrabarLogQ2(std::string_view pStMenErro);

  // True once an eight-parameter InicLog has prepared the log; before that GrabarLog and
  // GrabarLogQ2 raise "Error GrabarLog: el log de errores no está preparado; llame primero a
  // InicLog ...".
  bool Preparado() const noexcept { return FBoPreparado; }
  // gBoCacheLogErrores: on from InicLogCache to the next InicLog of either form.
  bool CacheLogErrores() const noexcept { return FBoCacheLogErrores; }

  // Sends the pending cached rows; never raises (see TCachedErrorLog).
  void AplicarLogCache() noexcept { FCache.Flush(); }
  std::size_t LogCachePendientes() const noexcept { return FCache.PendingCount(); }
  const std::string& LogCacheUltimoError() const noexcept { return FCache.LastFlushError(); }

  // The end time of the run (now); flushes and closes nothing.
  static void CerrarLog(TDateTime pDtHorInic, TDateTime& pDtHorFina);

  // Binds every query of the log, the cache included, to pDataBase; log key and statements stay
  // as the last InicLog left them, and cached rows still pending go to pDataBase.
  void SetDataBase(SDatabase& pDataBase);
  // The connection the queries are bound to (null before the first InicLog or SetDataBase, and
  // once that connection has been freed).
  SDatabase* DataBase() const noexcept { return FQryGnDlogeCount.Connection(); }

 private:
  void Write(const std::string& pStEntrada, bool pBoCutOnInsert);
  void SetKeyParams(SQuery& pQuery);

  TLogKey& FKey;
  bool& FBoIndErro;
  bool FBoCacheLogErrores = false;  // gBoCacheLogErrores: cached mode is on
  bool FBoPreparado = false;        // an eight-parameter InicLog has built the statements
  TClientErrorList& FList;
  SQuery FQryGnProgr;
  SQuery FQryGnDlogeCount;
  SQuery FQryUpdGnDloge;
  SQuery FQryGnDlogeIns;
  bool FBoInsertCarriesRmtErro = false;
  TCachedErrorLog FCache;
};

}  // namespace velora
