#include <velora/data/data_type.h>
#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/integration/embedded_business_system.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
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

// A create's values in the order of kInsertPartner's columns.
std::vector<Variant> InsertValues(const TBusinessPartner& pPartner) {
  return {Variant(pPartner.Code),           Variant(pPartner.Name),
          Variant(pPartner.Surname),        TextOrNull(pPartner.MobilePhone),
          TextOrNull(pPartner.Email),       TextOrNull(pPartner.DocumentType),
          TextOrNull(pPartner.Nationality), TextOrNull(pPartner.Address),
          OrNull(pPartner.Country),         OrNull(pPartner.Department),
          OrNull(pPartner.Municipality)};
}

// In the order of kInsertEmployee's columns. The hire date is the day count itself: the store
// keeps the exact instant, whatever the locale.
std::vector<Variant> InsertValues(const TEmployeeHire& pHire) {
  return {Variant(pHire.Code),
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
}

// The natural key, unique across both tables.
std::string NaturalKey(const TBusinessPartner& pPartner) { return "S" + pPartner.Code; }
std::string NaturalKey(const TEmployeeHire& pHire) {
  return "E" + pHire.Code + '\x1f' + pHire.Contract;
}

// What a create is called in the messages it raises.
std::string CreateText(const TBusinessPartner& pPartner) {
  return "Error al crear el socio de negocio " + pPartner.Code;
}
std::string CreateText(const TEmployeeHire& pHire) {
  return "Error al crear el empleado " + pHire.Code + "/" + pHire.Contract;
}

// The creates: table, columns in the order of the values (InsertValues) and then FEC_CREA,
// natural key.
struct TInsertText {
  const char* Table;
  const char* Columns;
  std::size_t Count;
  const char* Key;
};
constexpr TInsertText kInsertPartner{
    "BS_SOCIO",
    "COD_SOCI, NOM_SOCI, APE_SOCI, TEL_MOVI, BOX_MAIL, TIP_DOCU, NAC_IONA, DIR_RESI, PAI_RESI,"
    " DTO_RESI, MPI_RESI, FEC_CREA",
    12, "COD_SOCI"};
constexpr TInsertText kInsertEmployee{
    "BS_EMPLE",
    "COD_EMPL, NRO_CONT, NOM_EMPL, APE_EMPL, COD_AREA, COD_CARG, FEC_INGR, SUE_BASI, DIR_RESI,"
    " SEX_EMPL, TEL_TRAB, TEL_MOVI, BOX_MAIL, FEC_CREA",
    14, "COD_EMPL, NRO_CONT"};

// The time of a create as the tables' FEC_CREA default writes it (strftime('%Y-%m-%dT%H:%M:%f',
// 'now'): UTC to the millisecond. Given by the store, since SQLite's strftime cost about as
// much as the rest of the INSERT; the text up to the minute is made once a minute.
class TCreationClock {
 public:
  std::string Now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const int64_t minute = ms / 60000;
    if (minute != FMinute) {
      const std::time_t seconds = static_cast<std::time_t>(minute * 60);
      std::tm utc{};
      gmtime_r(&seconds, &utc);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:", &utc);
      FMinuteText = text;
      FMinute = minute;
    }
    const int64_t inMinute = ms % 60000;  // seconds and milliseconds, as SS.SSS
    std::string text = FMinuteText;
    text += static_cast<char>('0' + inMinute / 10000);
    text += static_cast<char>('0' + inMinute / 1000 % 10);
    text += '.';
    text += static_cast<char>('0' + inMinute / 100 % 10);
    text += static_cast<char>('0' + inMinute / 10 % 10);
    text += static_cast<char>('0' + inMinute % 10);
    return text;
  }

 private:
  int64_t FMinute = -1;
  std::string FMinuteText;
};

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

  // Creates pRecords in order under one hold of the lock, appending their outcomes; the first
  // that raises ends it (IBusinessSystem::CreatePartners). Their values are made before the
  // lock is taken.
  template <typename TRecord>
  void CreateMany(TEmbeddedBusinessSystem& pMember, std::span<const TRecord* const> pRecords,
                  std::vector<TCreateOutcome>& pOutcomes) {
    std::vector<TPreparedCreate> creates;
    creates.reserve(pRecords.size());
    for (const TRecord* record : pRecords) {
      TPreparedCreate& create = creates.emplace_back();
      create.Key = NaturalKey(*record);
      for (Variant& value : InsertValues(*record)) {
        const TDataType type = DataTypeOfVariant(value.Type());
        create.Params.push_back({type, std::move(value)});
      }
      create.Params.push_back({ftString, Variant::Null()});  // FEC_CREA, given under the lock
    }
    // Declared after the creates, so that what they held is freed once the lock is given back.
    const std::lock_guard lock(FMutex);
    for (std::size_t i = 0; i < pRecords.size(); ++i) {
      pOutcomes.push_back(Create(pMember, *pRecords[i], creates[i]));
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
  // A create made ready before the lock is taken: the record's natural key and the insert's
  // parameters in the order of its markers.
  struct TPreparedCreate {
    std::string Key;
    std::vector<TDriverParam> Params;
  };

  // One create, under the lock; pCreate's parameters are swapped into the insert's.
  template <typename TRecord>
  TCreateOutcome Create(TEmbeddedBusinessSystem& pMember, const TRecord& pRecord,
                        TPreparedCreate& pCreate) {
    constexpr bool kEmployee = std::is_same_v<TRecord, TEmployeeHire>;
    const auto what = [&] { return CreateText(pRecord); };
    if (pMember.FLost) ThrowLost(pMember, what());
    // Bound once: a second attempt sends the same values.
    TInsert& insert = kEmployee ? Prepared(FInsertEmployee, kInsertEmployee)
                                : Prepared(FInsertPartner, kInsertPartner);
    insert.Params.swap(pCreate.Params);
    insert.Params.back().Value = Variant(FClock.Now());
    const std::string& key = pCreate.Key;
    // Found present through another run's create still open: that create is made durable
    // first, so that "present" stays true whatever becomes of the other run; when it cannot
    // be, the person is absent again and is created here.
    for (int attempt = 1;; ++attempt) {
      if (Insert(pMember, insert, what)) {
        FOpenKeys.emplace(std::move(pCreate.Key), &pMember);
        if (pMember.FInOpen++ == 0) FMembers.push_back(&pMember);
        if (++FInOpenCreates >= FGroupSize) {
          CommitOpen();
          if (pMember.FLost) ThrowLost(pMember, what());
        }
        return TCreateOutcome::Created;
      }
      const auto open = FOpenKeys.find(key);
      if (attempt > 1 || open == FOpenKeys.end() || open->second == &pMember) {
        return TCreateOutcome::AlreadyPresent;
      }
      CommitOpen();
      if (pMember.FLost) ThrowLost(pMember, what());
      if (!FLastLoss) return TCreateOutcome::AlreadyPresent;
    }
  }

  // A create's INSERT, prepared once and run through the driver itself, its values moved in
  // row after row. The store's connection stays open while the store lives, and the
  // statements go before it (the members' order).
  struct TInsert {
    std::unique_ptr<TDriverStatement> Statement;
    std::vector<TDriverParam> Params;
  };

  TInsert& Prepared(std::optional<TInsert>& pInsert, const TInsertText& pText) {
    if (!pInsert) {
      TDriverConnection& connection = FDatabase.DriverConnection();
      std::string sql = std::string("INSERT INTO ") + pText.Table + " (" + pText.Columns +
                        ") VALUES (";
      for (std::size_t i = 1; i <= pText.Count; ++i) {
        sql += (i > 1 ? ", " : "") + connection.Placeholder(i);
      }
      sql += std::string(") ON CONFLICT (") + pText.Key + ") DO NOTHING";
      pInsert = TInsert{connection.Prepare(sql, pText.Count),
                        std::vector<TDriverParam>(pText.Count)};
    }
    return *pInsert;
  }

  // Runs the bound insert in the open transaction (beginning one); true when it stored the row.
  template <typename TWhat>
  bool Insert(TEmbeddedBusinessSystem& pMember, TInsert& pInsert, const TWhat& pWhat) {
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
      return pInsert.Statement->Execute(pInsert.Params).RowsAffected == 1;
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
  std::optional<TInsert> FInsertPartner;
  std::optional<TInsert> FInsertEmployee;
  TCreationClock FClock;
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
  const TBusinessPartner* one = &pPartner;
  std::vector<TCreateOutcome> outcome;
  CreatePartners(std::span(&one, 1), outcome);
  return outcome.front();
}

TCreateOutcome TEmbeddedBusinessSystem::CreateEmployee(const TEmployeeHire& pHire) {
  const TEmployeeHire* one = &pHire;
  std::vector<TCreateOutcome> outcome;
  CreateEmployees(std::span(&one, 1), outcome);
  return outcome.front();
}

void TEmbeddedBusinessSystem::CreatePartners(std::span<const TBusinessPartner* const> pRecords,
                                             std::vector<TCreateOutcome>& pOutcomes) {
  FStore->CreateMany(*this, pRecords, pOutcomes);
}

void TEmbeddedBusinessSystem::CreateEmployees(std::span<const TEmployeeHire* const> pRecords,
                                              std::vector<TCreateOutcome>& pOutcomes) {
  FStore->CreateMany(*this, pRecords, pOutcomes);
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
