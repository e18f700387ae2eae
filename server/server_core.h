#pragma once
// What every method and provider of the reference server works with: the settings, the
// connections for the server's own statements, the read-only runner for the statements that
// clients send, and the sessions. A handler is only ever called with a TCallContext, which the
// host builds after it has found the caller's live session.

#include <velora/protocol/app_server.h>
#include <velora/platform/api.h>
#include <velora/server/connection_pool.h>
#include <velora/integration/pending_run_ends.h>
#include <velora/integration/run_sweeper.h>
#include <velora/server/readonly_runner.h>
#include <velora/server/server_settings.h>
#include <velora/server/session_table.h>
#include <velora/server/sign_in_guard.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

class VELORA_API TServerCore {
 public:
  explicit TServerCore(TServerSettings pSettings);

  const TServerSettings& Settings() const noexcept { return FSettings; }
  // Connections for the server's own statements (fixed texts, bound values).
  TConnectionPool& Pool() noexcept { return FPool; }
  TReadOnlyRunner& Runner() noexcept { return FRunner; }
  TSessionTable& Sessions() noexcept { return FSessions; }
  // The sign-in failures and password checks of this server.
  TSignInGuard& SignIns() noexcept { return FSignIns; }
  // Ends of runs that could not be written yet; the run sweeper writes them first.
  TPendingRunEnds& PendingRunEnds() noexcept { return FPendingRunEnds; }

 private:
  TServerSettings FSettings;
  TConnectionPool FPool;
  TReadOnlyRunner FRunner;
  TSessionTable FSessions;
  TSignInGuard FSignIns;
  TPendingRunEnds FPendingRunEnds;
  TRunSweeper FRunSweeper;  // last: its thread uses the pool and the pending ends
};

// Whether the sessions live in the database, for every server on it (PostgreSQL), or in the
// server's memory (SQLite: one server per file).
VELORA_API bool SharesSessions(const TServerSettings& pSettings);

// The pool limits of the settings: MaxDatabaseConnections, BusyWait.
VELORA_API TPoolLimits PoolLimits(const TServerSettings& pSettings);

struct TCallContext {
  TServerCore& Core;
  const std::string& Token;
  const TServerSession& Session;
};

// Raises EAppServerError kErrInvalidParams "<method>: se esperaban N argumentos" unless the
// call has exactly pInCount arguments.
VELORA_API void RequireArgCount(std::string_view pStMethod, const std::vector<Variant>& pArgs,
                                std::size_t pInCount);
// Raises EAppServerError kErrServer when the session's user may not work in the company.
VELORA_API void RequireCompany(const TCallContext& pContext, int64_t pInCompany);
// The element of a request array, or EAppServerError kErrInvalidParams naming what is missing.
VELORA_API const Variant& RequestItem(std::string_view pStMethod, const Variant& pVaRequest,
                                      std::size_t pIndex);

}  // namespace velora
