#pragma once
// TDtmNmPidun, the employee data module: the two lists from which the user picks the people of
// a run, both client datasets of the application server read through the process form's
// connection. CdsNmPidun (provider "DtsPNmPidun") lists the employees, CdsContr (provider
// "DtsPContr") the employees with their contracts; each carries its statement as command text
// and as SQL lines, and the persistent fields that fix its columns, types, sizes and labels.
//   auto& dtm = Application().CreateComponent<TDtmNmPidun>("DtmNmPidun");
//   dtm.SetRemoteServer(&form.DCOMCnction);             // when the form is created
//   dtm.SetCaptionHook([&](const std::string& c) { form.TbsRegistros.SetCaption(c); });
//   dtm.CdsNmPidun().Open();                            // caption "Empleados a Procesar (25)"
//
// Both lists are read in packets of kListPacketRecords rows (the grid fetches more as it
// scrolls); the caption counts the whole list by the server's count, not by the rows held.
//
// The module also carries the report engine's PDF and plain-text export filters, which the
// error report's preview and a headless run use.

#include <velora/framework/client_statement.h>  // the datasets' statements
#include <velora/framework/sclient_dataset.h>
#include <velora/platform/api.h>
#include <velora/platform/component.h>
#include <velora/report/exports.h>

#include <cstdint>
#include <functional>
#include <string>

namespace velora {

class SDCOMConnection;

// Rows per packet of the two lists.
inline constexpr int32_t kListPacketRecords = 500;

class VELORA_API TDtmNmPidun : public TComponent {
 public:
  using TCaptionHook = std::function<void(const std::string& pStCaption)>;

  TDtmNmPidun();

  SClientDataSet& CdsNmPidun() noexcept { return *FCdsNmPidun; }
  SClientDataSet& CdsContr() noexcept { return *FCdsContr; }

  // The export filters: progress shown, no overwrite prompt, image quality 95, print, modify,
  // copy and annotate allowed (PDF); no frames, no empty lines, UTF-8, empty columns deleted
  // (text). Their other settings are the engine's defaults.
  report::TPdfExport frxPDFExport;
  report::TSimpleTextExport frxSimpleTextExport;

  // Binds both datasets to the form's connection (null unbinds).
  void SetRemoteServer(SDCOMConnection* pConnection);
  // Where CdsNmPidunAfterOpen writes the caption of the form's first tab; the form fills it in.
  // Without one the caption goes nowhere.
  void SetCaptionHook(TCaptionHook pHook) { FCaptionHook = std::move(pHook); }

  // After CdsNmPidun opens: the caption "Empleados a Procesar (<record count of CdsNmPidun>)",
  // whatever dataset it is given; the count is that of the whole list (TotalRecordCount).
  void CdsNmPidunAfterOpen(SClientDataSet& DataSet);

 private:
  SClientDataSet* FCdsNmPidun;
  SClientDataSet* FCdsContr;
  TCaptionHook FCaptionHook;
};

}  // namespace velora
