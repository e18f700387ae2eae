#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/integration/embedded_business_system.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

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

constexpr const char* kInsertPartner[] = {
    "INSERT INTO BS_SOCIO (COD_SOCI, NOM_SOCI, APE_SOCI, TEL_MOVI, BOX_MAIL, TIP_DOCU,"
    " NAC_IONA, DIR_RESI, PAI_RESI, DTO_RESI, MPI_RESI)",
    "VALUES (:PST_COD_SOCI, :PST_NOM_SOCI, :PST_APE_SOCI, :PST_TEL_MOVI, :PST_BOX_MAIL,"
    " :PST_TIP_DOCU, :PST_NAC_IONA, :PST_DIR_RESI, :PSM_PAI_RESI, :PSM_DTO_RESI,"
    " :PSM_MPI_RESI)",
    "ON CONFLICT (COD_SOCI) DO NOTHING"};

constexpr const char* kInsertEmployee[] = {
    "INSERT INTO BS_EMPLE (COD_EMPL, NRO_CONT, NOM_EMPL, APE_EMPL, COD_AREA, COD_CARG,"
    " FEC_INGR, SUE_BASI, DIR_RESI, SEX_EMPL, TEL_TRAB, TEL_MOVI, BOX_MAIL)",
    "VALUES (:PST_COD_EMPL, :PST_NRO_CONT, :PST_NOM_EMPL, :PST_APE_EMPL, :PIN_COD_AREA,"
    " :PST_COD_CARG, :PDO_FEC_INGR, :PDO_SUE_BASI, :PST_DIR_RESI, :PST_SEX_EMPL,"
    " :PST_TEL_TRAB, :PST_TEL_MOVI, :PST_BOX_MAIL)",
    "ON CONFLICT (COD_EMPL, NRO_CONT) DO NOTHING"};

// Opening a fresh file while other connections create it can meet a lock that SQLite does not
// wait for (the switch to WAL, a schema read overtaken by another's write); it clears at once.
constexpr int kOpenTries = 40;

std::string StoreKey(const std::filesystem::path& pPath) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(pPath, error);
  return (error ? std::filesystem::absolute(pPath, error) : canonical).lexically_normal().string();
}

}  // namespace

// One connection per file and process, shared by every TEmbeddedBusinessSystem on it; its
// lock guards the connection, the prepared statements and the members' group counts.
class TEmbeddedStore {
 public:
  TEmbeddedStore(std::filesystem::path pPath, int pInGroupSize)
      : FPath(std::move(pPath)),
        FGroupSize(static_cast<std::size_t>(std::max(pInGroupSize, 1))),
        FDatabase(StoreSettings(FPath)) {
    std::error_code error;
    if (FPath.has_parent_path()) std::filesystem::create_directories(FPath.parent_path(), error);
    for (int attempt = 1;; ++attempt) {
      try {
        FDatabase.Open();
        // The write lock first, so that the check of the schema and its creation are one step.
        FDatabase.StartTransaction();
        for (const char* statement : kSchema) FDatabase.ExecSQL(statement);
        FDatabase.Commit();
        return;
      } catch (const Exception& e) {
        FDatabase.Close();
        if (!IsRetryableFailure(e) || attempt == kOpenTries) {
          throw EBusinessSystemError(
              "Error al abrir el sistema de negocio (" + FPath.string() + "): " + e.what(), false);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5 * attempt, 50)));
    }
  }

  static std::shared_ptr<TEmbeddedStore> Shared(const std::filesystem::path& pPath,
                                                int pInGroupSize) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<TEmbeddedStore>> stores;
    const std::string key = StoreKey(pPath);
    const std::lock_guard lock(mutex);
    std::erase_if(stores, [](const auto& pEntry) { return pEntry.second.expired(); });
    if (auto open = stores[key].lock()) return open;
    auto store = std::make_shared<TEmbeddedStore>(pPath, pInGroupSize);
    stores[key] = store;
    return store;
  }

  // pStKey is the natural key, unique across both tables; pValues are the insert's parameters
  // in the order of its markers, made before the lock is taken; pWhat() names the create in
  // messages, built only when one is raised.
  template <typename TWhat>
  TCreateOutcome Create(TEmbeddedBusinessSystem& pMember, bool pBoEmployee,
                        const std::string& pStKey, const TWhat& pWhat,
                        std::vector<Variant>& pValues) {
    const std::lock_guard lock(FMutex);
    if (pMember.FLost) ThrowLost(pMember, pWhat());
    // Bound once: a second attempt sends the same values.
    SQuery& query = pBoEmployee ? Statement(FInsertEmployee, kInsertEmployee)
                                : Statement(FInsertPartner, kInsertPartner);
    SParams& params = query.Params();
    for (std::size_t i = 0; i < pValues.size(); ++i) params[i].SetValue(std::move(pValues[i]));
    // Found present through another run's create still open: that create is made durable
    // first, so that "present" stays true whatever becomes of the other run; when it cannot
    // be, the person is absent again and is created here.
    for (int attempt = 1;; ++attempt) {
      if (Insert(pMember, query, pWhat)) {
        FOpenKeys.emplace(pStKey, &pMember);
        if (pMember.FInOpen++ == 0) FMembers.push_back(&pMember);
        if (++FInOpenCreates >= FGroupSize) {
          CommitOpen();
          if (pMember.FLost) ThrowLost(pMember, pWhat());
        }
        return TCreateOutcome::Created;
      }
      const auto open = FOpenKeys.find(pStKey);
      if (attempt > 1 || open == FOpenKeys.end() || open->second == &pMember) {
        return TCreateOutcome::AlreadyPresent;
      }
      CommitOpen();
      if (pMember.FLost) ThrowLost(pMember, pWhat());
      if (!FLastLoss) return TCreateOutcome::AlreadyPresent;
    }
  }

  void Commit(TEmbeddedBusinessSystem& pMember) {
    const std::lock_guard lock(FMutex);
    const std::string where = "Error al confirmar en el sistema de negocio (" + FPath.string() + ")";
    if (pMember.FInOpen > 0) CommitOpen();
    if (pMember.FLost) ThrowLost(pMember, where);
    pMember.FInDurable = 0;
  }

  // A member that goes with creates not committed takes the open transaction with it.
  void Leave(TEmbeddedBusinessSystem& pMember) noexcept {
    const std::lock_guard lock(FMutex);
    if (pMember.FInOpen == 0) return;
    try {
      if (FDatabase.InTransaction()) FDatabase.Rollback();
    } catch (const Exception&) {
      // The transaction is gone either way.
    }
    Lose("otra ejecución terminó sin confirmar su grupo");
  }

  template <typename TRead>
  auto Read(TRead pRead) {
    const std::lock_guard lock(FMutex);
    SQuery query(&FDatabase);
    return pRead(query);
  }

 private:
  template <std::size_t N>
  SQuery& Statement(std::unique_ptr<SQuery>& pQuery, const char* const (&pLines)[N]) {
    if (!pQuery) {
      auto query = std::make_unique<SQuery>(&FDatabase);
      for (const char* line : pLines) query->SQL().Add(line);
      query->Prepare();
      pQuery = std::move(query);
    }
    return *pQuery;
  }

  // Runs the bound insert in the open transaction (beginning one); true when it stored the row.
  template <typename TWhat>
  bool Insert(TEmbeddedBusinessSystem& pMember, SQuery& pQuery, const TWhat& pWhat) {
    if (!FDatabase.InTransaction()) {
      try {
        FDatabase.StartTransaction();
      } catch (const Exception& e) {
        throw EBusinessSystemError("Error al iniciar un grupo en el sistema de negocio (" +
                                       FPath.string() + "): " + e.what(),
                                   IsRetryableFailure(e));
      }
    }
    try {
      return pQuery.ExecSQL() == 1;
    } catch (const Exception& e) {
      // SQLite ends the whole transaction by itself on a full disk, an I/O error and the like:
      // the creates of the group before this one are gone too, this run's and the others'.
      if (!FDatabase.InTransaction()) {
        pMember.FLost = e.what();
        Lose(e.what());
        ThrowLost(pMember, pWhat());
      }
      throw EBusinessSystemError(pWhat() + ": " + e.what(), IsRetryableFailure(e));
    }
  }

  // Commits the open transaction for every member in it; when it cannot, they have lost it.
  void CommitOpen() {
    FLastLoss = false;
    if (!FDatabase.InTransaction()) {
      Lose("la base de datos terminó el grupo por su cuenta");
      return;
    }
    try {
      FDatabase.Commit();
    } catch (const Exception& e) {
      try {
        if (FDatabase.InTransaction()) FDatabase.Rollback();
      } catch (const Exception&) {
        // The transaction is gone either way; its failure is the one reported.
      }
      Lose(e.what());
      return;
    }
    for (TEmbeddedBusinessSystem* member : FMembers) {
      member->FInDurable += member->FInOpen;
      member->FInOpen = 0;
    }
    FMembers.clear();
    FOpenKeys.clear();
    FInOpenCreates = 0;
  }

  void Lose(const std::string& pStReason) {
    for (TEmbeddedBusinessSystem* member : FMembers) {
      if (!member->FLost) member->FLost = pStReason;
      member->FInOpen = 0;
    }
    FMembers.clear();
    FOpenKeys.clear();
    FInOpenCreates = 0;
    FLastLoss = true;
  }

  // Reports the loss to the member, once, with what of its group was stored before it.
  [[noreturn]] static void ThrowLost(TEmbeddedBusinessSystem& pMember, const std::string& pStWhat) {
    const std::string reason = *pMember.FLost;
    const std::size_t kept = pMember.FInDurable;
    pMember.FLost.reset();
    pMember.FInDurable = 0;
    pMember.FInOpen = 0;
    throw EBusinessSystemError(
        pStWhat + ": " + reason + " (el sistema de negocio deshizo el grupo abierto)", false, true,
        kept);
  }

  const std::filesystem::path FPath;
  const std::size_t FGroupSize;
  std::mutex FMutex;
  SDatabase FDatabase;
  std::unique_ptr<SQuery> FInsertPartner;
  std::unique_ptr<SQuery> FInsertEmployee;
  std::vector<TEmbeddedBusinessSystem*> FMembers;  // those with creates in the open transaction
  // The keys the open transaction created, and by whom.
  std::unordered_map<std::string, const TEmbeddedBusinessSystem*> FOpenKeys;
  std::size_t FInOpenCreates = 0;
  bool FLastLoss = false;  // the last CommitOpen lost the transaction
};

TEmbeddedBusinessSystem::TEmbeddedBusinessSystem(std::filesystem::path pPath, int pInGroupSize)
    : FPath(std::move(pPath)), FStore(TEmbeddedStore::Shared(FPath, pInGroupSize)) {}

TEmbeddedBusinessSystem::~TEmbeddedBusinessSystem() { FStore->Leave(*this); }

std::string TEmbeddedBusinessSystem::Describe() const {
  return "sistema de negocio embebido " + FPath.string();
}

void TEmbeddedBusinessSystem::Commit() { FStore->Commit(*this); }

TCreateOutcome TEmbeddedBusinessSystem::CreatePartner(const TBusinessPartner& pPartner) {
  // In the order of kInsertPartner's markers.
  std::vector<Variant> values{Variant(pPartner.Code),
                              Variant(pPartner.Name),
                              Variant(pPartner.Surname),
                              TextOrNull(pPartner.MobilePhone),
                              TextOrNull(pPartner.Email),
                              TextOrNull(pPartner.DocumentType),
                              TextOrNull(pPartner.Nationality),
                              TextOrNull(pPartner.Address),
                              OrNull(pPartner.Country),
                              OrNull(pPartner.Department),
                              OrNull(pPartner.Municipality)};
  return FStore->Create(
      *this, false, "S" + pPartner.Code,
      [&] { return "Error al crear el socio de negocio " + pPartner.Code; }, values);
}

TCreateOutcome TEmbeddedBusinessSystem::CreateEmployee(const TEmployeeHire& pHire) {
  // In the order of kInsertEmployee's markers. The hire date is the day count itself: the
  // store keeps the exact instant, whatever the locale.
  std::vector<Variant> values{
      Variant(pHire.Code),
      Variant(pHire.Contract),
      Variant(pHire.Name),
      Variant(pHire.Surname),
      OrNull(pHire.Area),
      TextOrNull(pHire.Position),
      pHire.HireDate ? Variant(pHire.HireDate->Value()) : Variant::Null(),
      OrNull(pHire.BaseSalary),
      TextOrNull(pHire.Address),
      TextOrNull(pHire.Sex),
      TextOrNull(pHire.WorkPhone),
      TextOrNull(pHire.MobilePhone),
      TextOrNull(pHire.Email)};
  return FStore->Create(
      *this, true, "E" + pHire.Code + '\x1f' + pHire.Contract,
      [&] { return "Error al crear el empleado " + pHire.Code + "/" + pHire.Contract; }, values);
}

std::optional<TBusinessPartner> TEmbeddedBusinessSystem::FindPartner(const std::string& pStCode) {
  return FStore->Read([&](SQuery& query) -> std::optional<TBusinessPartner> {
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
  });
}

std::optional<TEmployeeHire> TEmbeddedBusinessSystem::FindEmployee(const std::string& pStCode,
                                                                   const std::string& pStContract) {
  return FStore->Read([&](SQuery& query) -> std::optional<TEmployeeHire> {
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
  });
}

int64_t TEmbeddedBusinessSystem::PartnerCount() {
  return FStore->Read([](SQuery& query) {
    query.SQL().Add("SELECT COUNT(*) AS N FROM BS_SOCIO");
    query.Open();
    return query.FieldByName("N").AsLargeInt();
  });
}

int64_t TEmbeddedBusinessSystem::EmployeeCount() {
  return FStore->Read([](SQuery& query) {
    query.SQL().Add("SELECT COUNT(*) AS N FROM BS_EMPLE");
    query.Open();
    return query.FieldByName("N").AsLargeInt();
  });
}

}  // namespace velora
