#include <velora/server/server_core.h>

#include <velora/platform/clock.h>
#include <velora/platform/text.h>
#include <velora/integration/run_registry.h>

#include <algorithm>
#include <cstdio>

namespace velora {

TPoolLimits PoolLimits(const TServerSettings& pSettings) {
  TPoolLimits limits;
  limits.MaxOpen = static_cast<std::size_t>(pSettings.MaxDatabaseConnections);
  limits.Wait = std::chrono::milliseconds(pSettings.BusyWaitMs);
  limits.KeepIdle = std::min<std::size_t>(limits.MaxOpen, 8);
  return limits;
}

bool SharesSessions(const TServerSettings& pSettings) {
  return UpperCase(pSettings.Database.DriverName) == "PG";
}

TServerCore::TServerCore(TServerSettings pSettings)
    : FSettings(std::move(pSettings)),
      FPool(FSettings.Database, PoolLimits(FSettings)),
      FRunner(FSettings),
      FSessions(
          SharesSessions(FSettings)
              ? TSessionTable(FSettings.SessionIdleSeconds, FSettings.SessionLifetimeSeconds, FPool)
              : TSessionTable(FSettings.SessionIdleSeconds, FSettings.SessionLifetimeSeconds)),
      FSignIns(FSettings),
      FRunSweeper(
          [this] {
            TConnectionPool::TLease lease = FPool.Acquire();
            TRunRegistry registry(lease.Db(), std::chrono::seconds(FSettings.RunLeaseSeconds));
            // This server's own ends first: a run it finished is not failed as abandoned.
            FPendingRunEnds.WriteAll(registry);
            const int64_t failed = registry.FailAbandoned(Now());
            // A run whose server died ends here: the operator (and a test) hears of it.
            if (failed > 0)
              std::fprintf(stderr,
                           "vnmpidun: %lld ejecuciones abandonadas marcadas como fallidas"
                           " (concesión vencida)\n",
                           static_cast<long long>(failed));
            return failed;
          },
          std::chrono::seconds(FSettings.RunSweepSeconds),
          [this](const std::string& pStFailure) {
            std::fprintf(stderr,
                         "vnmpidun: no se pudieron revisar las ejecuciones abandonadas: %s\n",
                         FSettings.Database.Scrub(pStFailure).c_str());
          }) {
  // Runs whose server died are nobody's any more once their lease lapses: say so in their rows,
  // now and then every RunSweep seconds. Best effort: a database that cannot be reached now
  // fails the calls that need it, with their own messages.
  FRunSweeper.SweepNow();
}

void RequireArgCount(std::string_view pStMethod, const std::vector<Variant>& pArgs,
                     std::size_t pInCount) {
  if (pArgs.size() != pInCount) {
    throw EAppServerError(kErrInvalidParams,
                          std::string(pStMethod) + ": se esperaban " + std::to_string(pInCount) +
                              " argumentos y llegaron " + std::to_string(pArgs.size()));
  }
}

void RequireCompany(const TCallContext& pContext, int64_t pInCompany) {
  const std::vector<int16_t>& companies = pContext.Session.User.Companies;
  if (std::find(companies.begin(), companies.end(), pInCompany) == companies.end()) {
    throw EAppServerError(kErrServer, "el usuario " + pContext.Session.User.Code +
                                          " no tiene acceso a la empresa " +
                                          std::to_string(pInCompany));
  }
}

const Variant& RequestItem(std::string_view pStMethod, const Variant& pVaRequest,
                           std::size_t pIndex) {
  if (!pVaRequest.IsArray() || pVaRequest.ArrayLength() <= pIndex) {
    throw EAppServerError(
        kErrInvalidParams,
        std::string(pStMethod) + ": la solicitud no tiene el elemento " + std::to_string(pIndex));
  }
  return pVaRequest[pIndex];
}

}  // namespace velora
