/*
 * Records each message of a run in a text file and as a row of GN_DLOGF. InicBanderas sets up the
 * query, the log key, the numbering request and the file; GenerarBandera then uses all four, and
 * CerrarBanderas lets go of the query and the file. The open flag and the query pointer together
 * hold the state.
 */
#include <velora/gnlibre/runfiles/flag_file.h>

#include <string>

#include <velora/gnlibre/errorlog/log_entry.h>
#include <velora/gnlibre/runfiles/sequence_numbers.h>
#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>

namespace velora::runfiles {

std::string_view GnDlogfInsertSql() noexcept {
  return "INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA,                      "
         "COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG,                      "
         "FEC_PROC, RMT_FLAG, TXT_FLAG )               "
         "VALUES(:PSTACT_USUA, :PDTACT_HORA,                      "
         ":PSTACT_ESTA, :PSMCOD_EMPR,                      "
         ":PINRMT_LOGP,                                    "
         ":PSTCOD_USUA, :PSTCOD_PROG,                      "
         ":PDTFEC_PROC, :PINRMT_FLAG,                      "
         ":PSTTXT_FLAG ) ";
}

// Both arguments are kept as references, so the key and the connection must outlive this object.
TFlagLog::TFlagLog(TLogKey& pKey, SDatabase& pDBGnLibre) noexcept
    : FKey(pKey), FDBGnLibre(pDBGnLibre) {}

void TFlagLog::InicBanderas(const std::filesystem::path& pStArchivoBanderas,
                            std::string_view pStCodUsua, TDateTime pDtFecProc) {
  const std::filesystem::path folder = pStArchivoBanderas.parent_path();
  if (!folder.empty()) ForceDirectories(folder);  // a failure shows when the file is opened

  FQrTemporalB = std::make_unique<SQuery>(&FDBGnLibre);
  FQrTemporalB->SetName("gQrTemporalB");

  // The key belongs to the owner and is not cleared by CerrarBanderas, so codes filled in here
  // stay for a later run.
  if (FKey.gStCodProg.empty()) FKey.gStCodProg = ProgramCodeFromExecutable(ExecutableFileName());
  if (FKey.gStCodUsua.empty()) FKey.gStCodUsua = std::string(pStCodUsua);
  FKey.gDtFecProc = pDtFecProc;
  // ReadSequenceRequest reads these by position: company, table, column.
  FDataIB =
      Variant::ArrayOf({Variant(FKey.gSmCodigoEmpresa), Variant("GN_DLOGF"), Variant("RMT_FLAG")});

  // Cleared first so that, if a restart fails to open its file, GenerarBandera refuses to write.
  FBoBanderasAbierto = false;
  FTxArcBand.Open(pStArchivoBanderas, TTextFileMode::Replace);
  FBoBanderasAbierto = true;
}

void TFlagLog::GenerarBandera(std::string_view pStMenBand) {
  if (!FBoBanderasAbierto || !FQrTemporalB)
    throw Exception("Error GenerarBandera: las banderas no han sido iniciadas (InicBanderas)");
  FTxArcBand.WriteLine(pStMenBand);

  SQuery& query = *FQrTemporalB;
  query.Close();
  query.SQL().SetText(GnDlogfInsertSql());
  query.ParamByName("PSTACT_USUA").SetAsString(FKey.gStCodUsua);
  query.ParamByName("PDTACT_HORA").SetAsDateTime(Now());
  query.ParamByName("PSTACT_ESTA").SetAsString("A");
  query.ParamByName("PSMCOD_EMPR").SetAsSmallInt(FKey.gSmCodigoEmpresa);
  query.ParamByName("PINRMT_LOGP").SetAsInteger(FKey.gInRmtLogP);
  query.ParamByName("PSTCOD_USUA").SetAsString(FKey.gStCodUsua);
  query.ParamByName("PSTCOD_PROG").SetAsString(FKey.gStCodProg);
  query.ParamByName("PDTFEC_PROC").SetAsDateTime(FKey.gDtFecProc);
  // Outside a transaction GenerarRMT commits its counter before this insert runs, so a failed
  // insert leaves a gap: if number 12 is lost, the next flag gets 13. Inside one, the counter
  // update belongs to the caller's transaction.
  query.ParamByName("PINRMT_FLAG").SetAsInteger(GenerarRMT(FDBGnLibre, FDataIB));
  query.ParamByName("PSTTXT_FLAG").SetAsString(pStMenBand);
  query.ExecSQL();
}

void TFlagLog::CerrarBanderas(TDateTime /*pDtHorInic*/, TDateTime /*pDtHorFina*/) {
  // The query is tested, not the open flag, so a run whose file could not be opened can still be
  // ended.
  if (!FQrTemporalB)
    throw Exception("Error CerrarBanderas: las banderas no han sido iniciadas (InicBanderas)");
  // Idle even when the close fails: the system has released the file either way.
  const bool wasOpen = FBoBanderasAbierto;
  FBoBanderasAbierto = false;
  FQrTemporalB.reset();
  if (wasOpen) FTxArcBand.Close();
}

}  // namespace velora::runfiles
