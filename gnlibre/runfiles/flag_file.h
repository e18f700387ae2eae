#pragma once
// Flags of a batch run: each message becomes one line of the run's flag text file and one row
// of GN_DLOGF, numbered per company by GenerarRMT over GN_DLOGF.RMT_FLAG. The rows carry the
// run identity of the error log (company, log number, user, program, process date), read at
// every flag.
//   flags.InicBanderas("/var/velora/run/banderas.txt", db, "ADMIN", fecha);
//   flags.GenerarBandera("Empleado 15 sin contrato");
//   flags.CerrarBanderas(inicio, fin);

#include <filesystem>
#include <memory>
#include <string_view>

#include <velora/data/squery.h>
#include <velora/gnlibre/errorlog/log_key.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/text_file.h>
#include <velora/platform/variant.h>

namespace velora {
class SDatabase;
}  // namespace velora

namespace velora::runfiles {

// The insert of one flag row into GN_DLOGF, the suite's text as it stands; every value is a
// bound parameter (:PSTACT_USUA, :PDTACT_HORA, ... :PSTTXT_FLAG).
VELORA_API std::string_view GnDlogfInsertSql() noexcept;

// The flag log of one library module. Idle until InicBanderas, then Recording until
// CerrarBanderas; GenerarBandera outside Recording and CerrarBanderas while Idle raise an
// Exception naming the operation, and change nothing.
class VELORA_API TFlagLog {
 public:
  // pKey: the owner's log key, read at every flag; pDBGnLibre: the library connection that
  // numbers and stores the rows.
  TFlagLog(TLogKey& pKey, SDatabase& pDBGnLibre) noexcept;
  TFlagLog(const TFlagLog&) = delete;
  TFlagLog& operator=(const TFlagLog&) = delete;

  // Creates the file's folder (and its parents; a failure shows when the file is opened), keeps
  // a program and user code already held (an empty program code becomes the executable's name
  // without ".exe"), replaces the process date, takes the current company for the numbering and
  // opens the file, replacing an earlier one of the same name. A second call while Recording
  // starts the run again with the new file.
  void InicBanderas(const std::filesystem::path& pStArchivoBanderas, std::string_view pStCodUsua,
                    TDateTime pDtFecProc);
  // Writes the message as one line, then inserts its row with the next flag number. A failed
  // write raises EInOutError and inserts nothing; a database failure leaves the line written.
  void GenerarBandera(std::string_view pStMenBand);
  // Closes the file (EInOutError when the close fails) and releases the flag query. The times
  // are accepted and not used.
  void CerrarBanderas(TDateTime pDtHorInic, TDateTime pDtHorFina);

  bool BanderasAbierto() const noexcept { return FBoBanderasAbierto; }
  // The sequence request of the run: [company, "GN_DLOGF", "RMT_FLAG"]; unassigned before the
  // first InicBanderas.
  const Variant& DataIB() const noexcept { return FDataIB; }

 private:
  TLogKey& FKey;
  SDatabase& FDBGnLibre;
  TTextFile FTxArcBand{"archivo de banderas"};
  bool FBoBanderasAbierto = false;
  std::unique_ptr<SQuery> FQrTemporalB;
  Variant FDataIB;
};

}  // namespace velora::runfiles
