#include <velora/data/sdriver.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/integration/embedded_business_system.h>

#include <system_error>
#include <utility>

namespace velora {
namespace {

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS BS_SOCIO ("
    " COD_SOCI TEXT NOT NULL PRIMARY KEY,"
    " NOM_SOCI TEXT NOT NULL, APE_SOCI TEXT NOT NULL, TEL_MOVI TEXT, BOX_MAIL TEXT,"
    " TIP_DOCU TEXT, NAC_IONA TEXT, DIR_RESI TEXT,"
    " PAI_RESI INTEGER, DTO_RESI INTEGER, MPI_RESI INTEGER,"
    " FEC_CREA TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%f', 'now')))",
    "CREATE TABLE IF NOT EXISTS BS_EMPLE ("
    " COD_EMPL TEXT NOT NULL, NRO_CONT TEXT NOT NULL,"
    " NOM_EMPL TEXT NOT NULL, APE_EMPL TEXT NOT NULL, COD_AREA INTEGER, COD_CARG TEXT,"
    " FEC_INGR REAL NOT NULL, SUE_BASI REAL, DIR_RESI TEXT, SEX_EMPL TEXT, TEL_TRAB TEXT,"
    " TEL_MOVI TEXT, BOX_MAIL TEXT,"
    " FEC_CREA TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%f', 'now')),"
    " PRIMARY KEY (COD_EMPL, NRO_CONT))",
};

TDatabaseSettings StoreSettings(const std::filesystem::path& pPath) {
  TDatabaseSettings settings;
  settings.DriverName = "SQLITE";
  settings.Database = pPath.string();
  return settings;
}

template <typename T>
Variant OrNull(const std::optional<T>& pValue) {
  return pValue ? Variant(*pValue) : Variant::Null();
}

Variant TextOrNull(const std::string& pStText) {
  return pStText.empty() ? Variant::Null() : Variant(pStText);
}

void Bind(SQuery& pQuery, const char* pStName, Variant pVaValue) {
  pQuery.ParamByName(pStName).SetValue(std::move(pVaValue));
}

template <typename T>
std::optional<T> Optional(SField& pField) {
  if (pField.IsNull()) return std::nullopt;
  if constexpr (std::is_same_v<T, double>) {
    return pField.AsFloat();
  } else if constexpr (std::is_same_v<T, TDateTime>) {
    return TDateTime(pField.AsFloat());
  } else {
    return static_cast<T>(pField.AsInteger());
  }
}

}  // namespace

TEmbeddedBusinessSystem::TEmbeddedBusinessSystem(std::filesystem::path pPath)
    : FPath(std::move(pPath)), FDatabase(StoreSettings(FPath)) {
  std::error_code error;
  if (FPath.has_parent_path()) std::filesystem::create_directories(FPath.parent_path(), error);
  try {
    FDatabase.Open();
    for (const char* statement : kSchema) FDatabase.ExecSQL(statement);
  } catch (const Exception& e) {
    throw EBusinessSystemError(
        "Error al abrir el sistema de negocio (" + FPath.string() + "): " + e.what(), false);
  }
}

TEmbeddedBusinessSystem::~TEmbeddedBusinessSystem() = default;

std::string TEmbeddedBusinessSystem::Describe() const {
  return "sistema de negocio embebido " + FPath.string();
}

SQuery& TEmbeddedBusinessSystem::Statement(std::unique_ptr<SQuery>& pQuery,
                                           std::initializer_list<const char*> pLines) {
  if (!pQuery) {
    pQuery = std::make_unique<SQuery>(&FDatabase);
    for (const char* line : pLines) pQuery->SQL().Add(line);
    pQuery->Prepare();
  }
  return *pQuery;
}

void TEmbeddedBusinessSystem::BeginGroup() {
  if (FBoGroupOpen) return;
  try {
    if (!FDatabase.InTransaction()) FDatabase.StartTransaction();
  } catch (const Exception& e) {
    throw EBusinessSystemError(
        "Error al iniciar un grupo en el sistema de negocio (" + FPath.string() + "): " + e.what(),
        IsRetryableFailure(e));
  }
  FBoGroupOpen = true;
}

EBusinessSystemError TEmbeddedBusinessSystem::CreateFailure(const std::string& pStWhat,
                                                            const Exception& pError) {
  // SQLite ends the whole transaction by itself on a full disk, an I/O error and the like: the
  // creates of the group before this one are gone too.
  const bool lost = FBoGroupOpen && !FDatabase.InTransaction();
  if (lost) FBoGroupOpen = false;
  return EBusinessSystemError(pStWhat + ": " + pError.what() +
                                  (lost ? " (el sistema de negocio deshizo el grupo abierto)" : ""),
                              IsRetryableFailure(pError), lost);
}

void TEmbeddedBusinessSystem::Commit() {
  if (!FBoGroupOpen) return;
  FBoGroupOpen = false;
  const std::string where =
      "Error al confirmar en el sistema de negocio (" + FPath.string() + "): ";
  if (!FDatabase.InTransaction()) {
    throw EBusinessSystemError(where + "la base de datos terminó el grupo por su cuenta", false,
                               true);
  }
  try {
    FDatabase.Commit();
  } catch (const Exception& e) {
    try {
      if (FDatabase.InTransaction()) FDatabase.Rollback();
    } catch (const Exception&) {
      // The transaction is gone either way; its failure is the one reported.
    }
    throw EBusinessSystemError(where + e.what(), IsRetryableFailure(e), true);
  }
}

TCreateOutcome TEmbeddedBusinessSystem::CreatePartner(const TBusinessPartner& pPartner) {
  BeginGroup();
  SQuery& query = Statement(
      FInsertPartner,
      {"INSERT INTO BS_SOCIO (COD_SOCI, NOM_SOCI, APE_SOCI, TEL_MOVI, BOX_MAIL, TIP_DOCU,"
       " NAC_IONA, DIR_RESI, PAI_RESI, DTO_RESI, MPI_RESI)",
       "VALUES (:PST_COD_SOCI, :PST_NOM_SOCI, :PST_APE_SOCI, :PST_TEL_MOVI, :PST_BOX_MAIL,"
       " :PST_TIP_DOCU, :PST_NAC_IONA, :PST_DIR_RESI, :PSM_PAI_RESI, :PSM_DTO_RESI,"
       " :PSM_MPI_RESI)",
       "ON CONFLICT (COD_SOCI) DO NOTHING"});
  Bind(query, "PST_COD_SOCI", Variant(pPartner.Code));
  Bind(query, "PST_NOM_SOCI", Variant(pPartner.Name));
  Bind(query, "PST_APE_SOCI", Variant(pPartner.Surname));
  Bind(query, "PST_TEL_MOVI", TextOrNull(pPartner.MobilePhone));
  Bind(query, "PST_BOX_MAIL", TextOrNull(pPartner.Email));
  Bind(query, "PST_TIP_DOCU", TextOrNull(pPartner.DocumentType));
  Bind(query, "PST_NAC_IONA", TextOrNull(pPartner.Nationality));
  Bind(query, "PST_DIR_RESI", TextOrNull(pPartner.Address));
  Bind(query, "PSM_PAI_RESI", OrNull(pPartner.Country));
  Bind(query, "PSM_DTO_RESI", OrNull(pPartner.Department));
  Bind(query, "PSM_MPI_RESI", OrNull(pPartner.Municipality));
  try {
    return query.ExecSQL() == 1 ? TCreateOutcome::Created : TCreateOutcome::AlreadyPresent;
  } catch (const Exception& e) {
    // A store that another connection holds locked clears on a later try; anything else is
    // about the record, or about the group when the database ended it.
    throw CreateFailure("Error al crear el socio de negocio " + pPartner.Code, e);
  }
}

TCreateOutcome TEmbeddedBusinessSystem::CreateEmployee(const TEmployeeHire& pHire) {
  BeginGroup();
  SQuery& query = Statement(
      FInsertEmployee,
      {"INSERT INTO BS_EMPLE (COD_EMPL, NRO_CONT, NOM_EMPL, APE_EMPL, COD_AREA, COD_CARG,"
       " FEC_INGR, SUE_BASI, DIR_RESI, SEX_EMPL, TEL_TRAB, TEL_MOVI, BOX_MAIL)",
       "VALUES (:PST_COD_EMPL, :PST_NRO_CONT, :PST_NOM_EMPL, :PST_APE_EMPL, :PIN_COD_AREA,"
       " :PST_COD_CARG, :PDO_FEC_INGR, :PDO_SUE_BASI, :PST_DIR_RESI, :PST_SEX_EMPL,"
       " :PST_TEL_TRAB, :PST_TEL_MOVI, :PST_BOX_MAIL)",
       "ON CONFLICT (COD_EMPL, NRO_CONT) DO NOTHING"});
  Bind(query, "PST_COD_EMPL", Variant(pHire.Code));
  Bind(query, "PST_NRO_CONT", Variant(pHire.Contract));
  Bind(query, "PST_NOM_EMPL", Variant(pHire.Name));
  Bind(query, "PST_APE_EMPL", Variant(pHire.Surname));
  Bind(query, "PIN_COD_AREA", OrNull(pHire.Area));
  Bind(query, "PST_COD_CARG", TextOrNull(pHire.Position));
  // The day count itself: the store keeps the exact instant, whatever the locale.
  Bind(query, "PDO_FEC_INGR", pHire.HireDate ? Variant(pHire.HireDate->Value()) : Variant::Null());
  Bind(query, "PDO_SUE_BASI", OrNull(pHire.BaseSalary));
  Bind(query, "PST_DIR_RESI", TextOrNull(pHire.Address));
  Bind(query, "PST_SEX_EMPL", TextOrNull(pHire.Sex));
  Bind(query, "PST_TEL_TRAB", TextOrNull(pHire.WorkPhone));
  Bind(query, "PST_TEL_MOVI", TextOrNull(pHire.MobilePhone));
  Bind(query, "PST_BOX_MAIL", TextOrNull(pHire.Email));
  try {
    return query.ExecSQL() == 1 ? TCreateOutcome::Created : TCreateOutcome::AlreadyPresent;
  } catch (const Exception& e) {
    throw CreateFailure("Error al crear el empleado " + pHire.Code + "/" + pHire.Contract, e);
  }
}

std::optional<TBusinessPartner> TEmbeddedBusinessSystem::FindPartner(const std::string& pStCode) {
  SQuery query(&FDatabase);
  query.SQL().Add(
      "SELECT COD_SOCI, NOM_SOCI, APE_SOCI, TEL_MOVI, BOX_MAIL, TIP_DOCU, NAC_IONA, DIR_RESI,"
      " PAI_RESI, DTO_RESI, MPI_RESI FROM BS_SOCIO WHERE COD_SOCI = :PST_COD_SOCI");
  Bind(query, "PST_COD_SOCI", Variant(pStCode));
  query.Open();
  if (query.IsEmpty()) return std::nullopt;
  TBusinessPartner partner;
  partner.Code = query.FieldByName("COD_SOCI").AsString();
  partner.Name = query.FieldByName("NOM_SOCI").AsString();
  partner.Surname = query.FieldByName("APE_SOCI").AsString();
  partner.MobilePhone = query.FieldByName("TEL_MOVI").AsString();
  partner.Email = query.FieldByName("BOX_MAIL").AsString();
  partner.DocumentType = query.FieldByName("TIP_DOCU").AsString();
  partner.Nationality = query.FieldByName("NAC_IONA").AsString();
  partner.Address = query.FieldByName("DIR_RESI").AsString();
  partner.Country = Optional<int16_t>(query.FieldByName("PAI_RESI"));
  partner.Department = Optional<int16_t>(query.FieldByName("DTO_RESI"));
  partner.Municipality = Optional<int16_t>(query.FieldByName("MPI_RESI"));
  return partner;
}

std::optional<TEmployeeHire> TEmbeddedBusinessSystem::FindEmployee(const std::string& pStCode,
                                                                   const std::string& pStContract) {
  SQuery query(&FDatabase);
  query.SQL().Add(
      "SELECT COD_EMPL, NRO_CONT, NOM_EMPL, APE_EMPL, COD_AREA, COD_CARG, FEC_INGR, SUE_BASI,"
      " DIR_RESI, SEX_EMPL, TEL_TRAB, TEL_MOVI, BOX_MAIL FROM BS_EMPLE");
  query.SQL().Add("WHERE COD_EMPL = :PST_COD_EMPL AND NRO_CONT = :PST_NRO_CONT");
  Bind(query, "PST_COD_EMPL", Variant(pStCode));
  Bind(query, "PST_NRO_CONT", Variant(pStContract));
  query.Open();
  if (query.IsEmpty()) return std::nullopt;
  TEmployeeHire hire;
  hire.Code = query.FieldByName("COD_EMPL").AsString();
  hire.Contract = query.FieldByName("NRO_CONT").AsString();
  hire.Name = query.FieldByName("NOM_EMPL").AsString();
  hire.Surname = query.FieldByName("APE_EMPL").AsString();
  hire.Area = Optional<int32_t>(query.FieldByName("COD_AREA"));
  hire.Position = query.FieldByName("COD_CARG").AsString();
  hire.HireDate = Optional<TDateTime>(query.FieldByName("FEC_INGR"));
  hire.BaseSalary = Optional<double>(query.FieldByName("SUE_BASI"));
  hire.Address = query.FieldByName("DIR_RESI").AsString();
  hire.Sex = query.FieldByName("SEX_EMPL").AsString();
  hire.WorkPhone = query.FieldByName("TEL_TRAB").AsString();
  hire.MobilePhone = query.FieldByName("TEL_MOVI").AsString();
  hire.Email = query.FieldByName("BOX_MAIL").AsString();
  return hire;
}

int64_t TEmbeddedBusinessSystem::PartnerCount() {
  SQuery query(&FDatabase);
  query.SQL().Add("SELECT COUNT(*) AS N FROM BS_SOCIO");
  query.Open();
  return query.FieldByName("N").AsLargeInt();
}

int64_t TEmbeddedBusinessSystem::EmployeeCount() {
  SQuery query(&FDatabase);
  query.SQL().Add("SELECT COUNT(*) AS N FROM BS_EMPLE");
  query.Open();
  return query.FieldByName("N").AsLargeInt();
}

}  // namespace velora
