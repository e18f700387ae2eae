/*
 * Maps driver names to connection factories in one process-wide registry and supplies the defaults
 * that drivers share: a cursor over a fully fetched result and the reading of SQLSTATEs from
 * exceptions. Names are put in upper case before they reach the map, and access to it is made
 * under the registry's lock. ConnectDriver copies the factory out and calls it with the lock
 * released.
 */
#include <velora/data/sdriver.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

#include <velora/data/pg_driver.h>
#include <velora/data/sqlite_driver.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

// The registry is process-wide and may be reached from several threads (one connection each).
struct TRegistry {
  std::mutex Lock;
  // Keys must be in upper case, or the lookups would miss them.
  std::map<std::string, TDriverFactory> Factories{{"SQLITE", ConnectSqlite},
                                                  {"PG", ConnectPostgres}};
};

TRegistry& Registry() {
  // Built on first use, so a registration made during static initialization elsewhere already
  // finds the built-in drivers.
  static TRegistry registry;
  return registry;
}

// The whole result in memory, handed out a part at a time.
class TResultCursor final : public TDriverCursor {
 public:
  explicit TResultCursor(TDriverResult pResult) : FResult(std::move(pResult)) {}

  TDriverResult Fetch(std::size_t pRows) override {
    TDriverResult part;
    part.HasRows = FResult.HasRows;
    part.Columns = FResult.Columns;
    // With 5 rows and pRows 2, successive calls give 2, 2, 1 and then 0 rows. Rows are moved out
    // but not erased, so the size stays 5 and FInNext alone marks the position.
    const std::size_t count = std::min(pRows, FResult.Rows.size() - FInNext);
    part.Rows.assign(
        std::make_move_iterator(FResult.Rows.begin() + static_cast<std::ptrdiff_t>(FInNext)),
        std::make_move_iterator(FResult.Rows.begin() +
                                static_cast<std::ptrdiff_t>(FInNext + count)));
    FInNext += count;
    return part;
  }

 private:
  TDriverResult FResult;
  std::size_t FInNext = 0;
};

}  // namespace

std::unique_ptr<TDriverCursor> TDriverStatement::OpenCursor(
    const std::vector<TDriverParam>& pParams) {
  return std::make_unique<TResultCursor>(Execute(pParams));
}

std::string SqlStateOf(const std::exception& pError) {
  const auto* error = dynamic_cast<const ESqlError*>(&pError);
  return error != nullptr ? error->SqlState() : std::string();
}

bool IsRetryableFailure(const std::exception& pError) noexcept {
  const auto* error = dynamic_cast<const ESqlError*>(&pError);
  if (error == nullptr) return false;
  const std::string& state = error->SqlState();
  // Any exception that is not an ESqlError, or has another state, counts as final.
  return state == "55P03" || state == "40001" || state == "40P01";
}

void RegisterDriver(std::string_view pStName, TDriverFactory pFactory) {
  TRegistry& registry = Registry();
  const std::lock_guard lock(registry.Lock);
  registry.Factories[UpperCase(pStName)] = std::move(pFactory);
}

bool UnregisterDriver(std::string_view pStName) {
  TRegistry& registry = Registry();
  const std::lock_guard lock(registry.Lock);
  return registry.Factories.erase(UpperCase(pStName)) > 0;
}

bool IsDriverRegistered(std::string_view pStName) {
  TRegistry& registry = Registry();
  const std::lock_guard lock(registry.Lock);
  return registry.Factories.count(UpperCase(pStName)) > 0;
}

std::unique_ptr<TDriverConnection> ConnectDriver(const TDatabaseSettings& pSettings) {
  TDriverFactory factory;
  {
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Lock);
    const auto found = registry.Factories.find(UpperCase(pSettings.DriverName));
    // Copied so that it can run after the lock is released: a slow connect holds up no other
    // thread, and a factory may use the registry without deadlocking on the non-recursive mutex.
    if (found != registry.Factories.end()) factory = found->second;
  }
  if (!factory) {
    throw EDatabaseError("Error al conectar: controlador '" + pSettings.DriverName +
                         "' no registrado");
  }
  return factory(pSettings);
}

TScopedDriverRegistration::TScopedDriverRegistration(std::string pStName, TDriverFactory pFactory)
    : FName(UpperCase(pStName)) {
  TRegistry& registry = Registry();
  const std::lock_guard lock(registry.Lock);
  // An unknown name gets an empty slot here, which leaves FPrevious empty and tells the destructor
  // to erase the entry.
  TDriverFactory& slot = registry.Factories[FName];
  FPrevious = std::move(slot);
  slot = std::move(pFactory);
}

// Registrations of the same name must end in reverse order. If A then B replace "PG" and A ends
// first, the original returns at once, and B's end puts A's factory back.
TScopedDriverRegistration::~TScopedDriverRegistration() {
  TRegistry& registry = Registry();
  const std::lock_guard lock(registry.Lock);
  if (FPrevious) {
    registry.Factories[FName] = std::move(FPrevious);
  } else {
    registry.Factories.erase(FName);
  }
}

}  // namespace velora
