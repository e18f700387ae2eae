#pragma once
// The error report RptErrores: the client-side list, then the run's server log, under a page
// header with the company's logo, name and tax number. The layout is built here; the report
// engine (report/) prepares and draws it.

#include <filesystem>
#include <string>

#include <velora/framework/sclient_dataset.h>
#include <velora/platform/variant.h>
#include <velora/report/report.h>

namespace velora {

// The layout of RptErrores: Letter, margins of 10 mm, the page header and footer, and the two
// body bands on "CdsRptErrores" and "QryGnDloge"; the header reads "QryGnEmpre".
report::TReportLayout ErrorReportLayout();

// The title the report prints: the caller's title, or "Reporte Errores" when it is empty or
// only blanks.
std::string ErrorReportTitle(const std::string& pStTituloRpt);

class TErrorReport {
 public:
  TErrorReport();
  SClientDataSet& QryGnDloge() noexcept { return FQryGnDloge; }
  report::TReport& RptErrores() noexcept { return FRptErrores; }

  // Steps 1 to 3 of the report: the company source, the server log of the run fetched on the
  // company dataset's connection, the report prepared anew. A failed fetch propagates and
  // leaves the pages prepared before untouched.
  void Prepare(int16_t pSmCodigoEmpresa, int32_t pInSessionID, SClientDataSet& pQryGnEmpre,
               TClientDataSet* pCdsRptErrores, const std::string& pStTitle);

 private:
  SClientDataSet FQryGnDloge;
  report::TReport FRptErrores;
};

}  // namespace velora
