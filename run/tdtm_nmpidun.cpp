/*
 * Sets up two client datasets, one of employees and one of employees with their contracts, so that
 * a caller has only to bind a connection and open them. The constructor does the whole
 * configuration, and both lists go through the same steps, except that the employee list also gets
 * an after-open handler. That handler turns the server's row total into a caption for the hook, so
 * the hook has to be in place before the open whose caption it is to receive.
 */
#include <velora/run/tdtm_nmpidun.h>

namespace velora {

namespace {

// Clears first, so the dataset ends up with just these lines whatever it held before. The pointer
// carries no length: pInCount must not exceed the array's, which is why the callers take it with
// std::size.
void SetStatement(SClientDataSet& pDataset, const char* const* pLines, std::size_t pInCount) {
  pDataset.SQL().Clear();
  for (std::size_t i = 0; i < pInCount; ++i) pDataset.SQL().Add(pLines[i]);
}

// Text fields without a size in the field list take the platform's default of 20 characters.
void DefineEmployeeFields(SClientDataSet& pDataset) {
  // Text columns give their size here, while numeric ones pass 0.
  pDataset.AddPersistentField({"COD_EMPL", TFieldType::Float, 0, "Identificación", true});
  pDataset.AddPersistentField({"NOM_EMPL", TFieldType::String, 40, "Nombre"});
  pDataset.AddPersistentField({"APE_EMPL", TFieldType::String, 40, "Apellidos"});
  pDataset.AddPersistentField({"TEL_MOVI", TFieldType::String, 20, "Teéfono Movil"});
  pDataset.AddPersistentField({"BOX_MAIL", TFieldType::String, 250, "eMail"});
  pDataset.AddPersistentField({"TIP_DOCU", TFieldType::FixedChar, 1, "Tipo Documento"});
  pDataset.AddPersistentField({"PAI_RESI", TFieldType::SmallInt, 0, "País"});
  pDataset.AddPersistentField({"DTO_RESI", TFieldType::SmallInt, 0, "Departamento"});
  pDataset.AddPersistentField({"MPI_RESI", TFieldType::SmallInt, 0, "Municipio"});
  pDataset.AddPersistentField({"NAC_IONA", TFieldType::FixedChar, 1, "Nacionalidad"});
  pDataset.AddPersistentField({"DIR_RESI", TFieldType::String, 100, "Dirección"});
}

// Unlike the employee fields, each entry also gives a qualified name: the field stays NOM_EMPL,
// its qualified name is B.NOM_EMPL.
void DefineContractFields(SClientDataSet& pDataset) {
  pDataset.AddPersistentField(
      {"COD_EMPL", TFieldType::Float, 0, "Identificación", true, "A.COD_EMPL"});
  pDataset.AddPersistentField(
      {"NRO_CONT", TFieldType::FixedChar, 12, "Cotnrato", true, "A.NRO_CONT"});
  pDataset.AddPersistentField(
      {"COD_AREA", TFieldType::Integer, 0, "Código de Área", false, "A.COD_AREA"});
  pDataset.AddPersistentField({"COD_CARG", TFieldType::FixedChar, 6, "Cargo", false, "A.COD_CARG"});
  pDataset.AddPersistentField(
      {"FEC_INGR", TFieldType::DateTime, 0, "Fecha de Ingreso", false, "A.FEC_INGR"});
  pDataset.AddPersistentField(
      {"SUE_BASI", TFieldType::Float, 0, "Sueldo Básico", false, "A.SUE_BASI"});
  pDataset.AddPersistentField({"NOM_EMPL", TFieldType::String, 40, "Nombre", false, "B.NOM_EMPL"});
  pDataset.AddPersistentField(
      {"APE_EMPL", TFieldType::String, 40, "Apellido", false, "B.APE_EMPL"});
  pDataset.AddPersistentField(
      {"DIR_RESI", TFieldType::String, 100, "Dirección", false, "B.DIR_RESI"});
  pDataset.AddPersistentField({"SEX_EMPL", TFieldType::FixedChar, 1, "Sexo", false, "B.SEX_EMPL"});
  pDataset.AddPersistentField(
      {"TEL_TRAB", TFieldType::String, 20, "Teléfono Trabajo", false, "B.TEL_TRAB"});
  pDataset.AddPersistentField(
      {"TEL_MOVI", TFieldType::String, 20, "Teléfono Móvil", false, "B.TEL_MOVI"});
  pDataset.AddPersistentField({"BOX_MAIL", TFieldType::String, 250, "eMail", false, "B.BOX_MAIL"});
}

}  // namespace

// Both datasets are created as components of this module; the members are plain pointers to them,
// and nothing here deletes them.
TDtmNmPidun::TDtmNmPidun()
    : FCdsNmPidun(&CreateComponent<SClientDataSet>("CdsNmPidun")),
      FCdsContr(&CreateComponent<SClientDataSet>("CdsContr")) {
  FCdsNmPidun->SetProviderName("DtsPNmPidun");
  SetStatement(*FCdsNmPidun, kEmployeeStatementLines, std::size(kEmployeeStatementLines));
  FCdsNmPidun->SetCompany(0);
  FCdsNmPidun->SetSAuditFields(false);
  FCdsNmPidun->SetPacketRecords(kListPacketRecords);
  DefineEmployeeFields(*FCdsNmPidun);
  // The handler captures this, so the module has to be alive whenever the dataset opens.
  FCdsNmPidun->SetAfterOpen([this](SClientDataSet& pDataSet) { CdsNmPidunAfterOpen(pDataSet); });

  FCdsContr->SetProviderName("DtsPContr");
  SetStatement(*FCdsContr, kContractStatementLines, std::size(kContractStatementLines));
  FCdsContr->SetCompany(0);
  FCdsContr->SetSAuditFields(false);
  FCdsContr->SetPacketRecords(kListPacketRecords);
  DefineContractFields(*FCdsContr);
}

void TDtmNmPidun::SetRemoteServer(SDCOMConnection* pConnection) {
  FCdsNmPidun->SetRemoteServer(pConnection);
  FCdsContr->SetRemoteServer(pConnection);
}

// Takes the server's total: with 1200 employees and packets of 500 the caption says 1200. The test
// is needed because calling an empty std::function throws.
void TDtmNmPidun::CdsNmPidunAfterOpen(SClientDataSet&) {
  if (FCaptionHook)
    FCaptionHook("Empleados a Procesar (" + std::to_string(FCdsNmPidun->TotalRecordCount()) +
                 ")");
}

}  // namespace velora
