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
// The module also carries the report engine's PDF and plain-text export filters, which the
// error report's preview and a headless run use.

#include <velora/framework/sclient_dataset.h>
#include <velora/platform/api.h>
#include <velora/platform/component.h>
#include <velora/report/exports.h>

#include <functional>
#include <string>

namespace velora {

class SDCOMConnection;

// The statements of the two datasets, line by line as the datasets hold them.
inline constexpr const char* kEmployeeStatementLines[] = {
    "SELECT COD_EMPL,NOM_EMPL,APE_EMPL,", "TEL_MOVI,BOX_MAIL,TIP_DOCU,",
    "PAI_RESI,DTO_RESI,MPI_RESI,", "NAC_IONA,DIR_RESI", "FROM BI_EMPLE"};
inline constexpr const char* kContractStatementLines[] = {
    "SELECT A.COD_EMPL,A.NRO_CONT,A.COD_AREA,",
    "A.COD_CARG,A.FEC_INGR,A.SUE_BASI,",
    "B.NOM_EMPL,B.APE_EMPL,B.DIR_RESI,",
    "B.SEX_EMPL,B.TEL_TRAB,B.TEL_MOVI,",
    "B.BOX_MAIL",
    "FROM NM_CONTR A,BI_EMPLE B",
    "WHERE A.COD_EMPR = B.COD_EMPR",
    "AND A.COD_EMPL = B.COD_EMPL"};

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
  // whatever dataset it is given.
  void CdsNmPidunAfterOpen(SClientDataSet& DataSet);

 private:
  SClientDataSet* FCdsNmPidun;
  SClientDataSet* FCdsContr;
  TCaptionHook FCaptionHook;
};

}  // namespace velora
