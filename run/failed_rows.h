#pragma once
// The rows that failed in a run, read back from the session's error log, and the
// query-by-example condition that selects exactly those employees again: for re-running the
// failed rows (velora-run --rerun-failed, the form's "re-run the failed rows") and for
// exporting them. The error log holds the entries of the session's latest run only: the next
// run's start deletes them.
//   const auto entries = SessionLogEntries(cnx, company, session, "VNmPidun");
//   const auto codes = FailedEmployeeCodes(entries);          // {"1007", "1042"}
//   if (!codes.empty()) qbe.Consultar({FailedRowsCondition(codes)});

#include <velora/framework/sdcom_connection.h>
#include <velora/framework/tvsdbqbe.h>
#include <velora/platform/api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velora {

// The session's error-log entries (provider DtsPGnDloge), one per entry as written ("<b>"
// code ":</b>  " message, or the message alone), in the log's order; a row holding several
// entries (the cached log joins them by line breaks) gives each.
VELORA_API std::vector<std::string> SessionLogEntries(SDCOMConnection& pConnection,
                                                      int16_t pSmCompany, int32_t pInSessionId,
                                                      const std::string& pStProgram);

// The entry without its bold tags, as the error list shows it.
VELORA_API std::string EntryText(const std::string& pStEntry);

// The employee codes of the entries that name one (a whole number in bold before the colon),
// each once, in the order of their first entry. Entries of the run itself ("procesar") and
// without a code name no employee.
VELORA_API std::vector<std::string> FailedEmployeeCodes(const std::vector<std::string>& pEntries);

// COD_EMPL IN (the codes); pCodes must not be empty.
VELORA_API TQbeCondicion FailedRowsCondition(const std::vector<std::string>& pCodes);

}  // namespace velora
