#pragma once
// A report: its layout, the named data sources its bands and texts read, and the value handler
// that answers the variables of its texts. PrepareReport lays it out anew into pages of
// primitives; ShowReport hands it to the program's report viewer (the preview window).
//
//   TReport rpt;
//   rpt.Layout() = MyLayout();
//   rpt.SetDataSource("CdsRptErrores", lib.CdsRptErrores());
//   rpt.SetOnGetValue([](const std::string& name, Variant& value) { ... });
//   rpt.PrepareReport();
//   SaveAsPdf(rpt.Prepared(), "errores.pdf");

#include <functional>
#include <map>
#include <string>

#include <velora/platform/api.h>
#include <velora/platform/variant.h>
#include <velora/report/prepared_report.h>
#include <velora/report/report_layout.h>

namespace velora {
class TClientDataSet;
}

namespace velora::report {

class VELORA_API TReport {
 public:
  // Called for each variable a text names, with Value unassigned; a handler that leaves it so
  // prints nothing there.
  using TGetValue = std::function<void(const std::string& VarName, Variant& Value)>;

  TReportLayout& Layout() noexcept { return FLayout; }
  const TReportLayout& Layout() const noexcept { return FLayout; }
  // The title of the prepared report and its PDF; the layout's name when empty.
  std::string Title;

  // Binds a name to a dataset the caller owns (null unbinds). A band whose source is unbound
  // or closed prints no rows; a field of such a source prints nothing.
  void SetDataSource(const std::string& pStName, TClientDataSet* pDataSet);
  TClientDataSet* DataSource(const std::string& pStName) const;
  void SetOnGetValue(TGetValue pHandler) { FOnGetValue = std::move(pHandler); }

  // Discards the pages prepared before and prepares the report again; each master-data band's
  // data source is read from its first row to its last. The date and time of printing are
  // taken once, from Now().
  void PrepareReport();
  const TPreparedReport& Prepared() const noexcept { return FPrepared; }
  TPreparedReport& Prepared() noexcept { return FPrepared; }

  // Shows the prepared report in the program's viewer; raises an Exception when the program
  // installed none (a program without windows writes an export instead).
  void ShowReport();

 private:
  friend class TReportPreparer;
  TReportLayout FLayout;
  std::map<std::string, TClientDataSet*> FDataSources;
  TGetValue FOnGetValue;
  TPreparedReport FPrepared;
};

// The viewer of ShowReport: the preview library installs the preview window
// (report/preview/preview_window.h); tests may install their own. Empty uninstalls.
using TReportViewer = std::function<void(TReport&)>;
VELORA_API void SetReportViewer(TReportViewer pViewer);
VELORA_API bool HasReportViewer() noexcept;

}  // namespace velora::report
