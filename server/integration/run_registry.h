#pragma once
// The server's own record of integration runs, one row per run GUID in SV_CORRI:
//   GUI_CORR   the run's GUID (key)       EST_CORR  "running", "succeeded", "failed", "cancelled"
//   COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, TIP_CREA   who ran what (session as RMT_IPRO)
//   NRO_TOTA, NRO_CREA, NRO_EXIS, NRO_FALL   records in all, created, already present, failed
//   FEC_INIC, FEC_FINA   start and end (server time)      TXT_SALI  the exit text
//   HOS_SERV, PID_SERV   the host and process of the server that runs it
// A run is registered before its first record and finished after its last. A server that
// starts marks as failed every run still "running" whose process on this host is gone: no one
// is left to finish it. (Runs of another host, or of a process that still lives, stay.)

#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velora {

enum class TRunStatus { Running, Succeeded, Failed, Cancelled };
VELORA_API const char* RunStatusText(TRunStatus pStatus) noexcept;

struct TRunCounts {
  int32_t Total = 0;
  int32_t Created = 0;
  int32_t AlreadyPresent = 0;
  int32_t Failed = 0;
  int32_t Done() const noexcept { return Created + AlreadyPresent + Failed; }
};

struct TRunRow {
  std::string Guid;
  int16_t Company = 0;
  int32_t SessionId = 0;
  std::string User;
  std::string Program;
  int32_t CreationType = 0;
  TRunStatus Status = TRunStatus::Running;
  TRunCounts Counts;
  TDateTime Start;
  std::optional<TDateTime> End;
  std::string ExitText;
  std::string ServerHost;  // set by Start
  int64_t ServerProcess = 0;
};

class VELORA_API TRunRegistry {
 public:
  // Creates SV_CORRI when missing (SQLite or PostgreSQL).
  explicit TRunRegistry(SDatabase& pDatabase);

  // A GUID that is already registered raises the database's key violation: one run per GUID.
  void Start(const TRunRow& pRow);
  void Finish(const std::string& pStGuid, TRunStatus pStatus, const TRunCounts& pCounts,
              TDateTime pDtEnd, const std::string& pStExitText);
  // Marks the runs left "running" by a process of this host that is gone as failed; answers
  // how many. Safe to call from any server object: a living process's runs are never touched.
  int64_t FailAbandoned(TDateTime pDtNow);
  std::optional<TRunRow> Find(const std::string& pStGuid);
  // The latest run (by start) of a company, session, user and program.
  std::optional<TRunRow> Latest(int16_t pSmCompany, int32_t pInSessionId,
                                const std::string& pStUser, const std::string& pStProgram);
  // The runs of a user in a company, the latest first, at most pInLimit.
  std::vector<TRunRow> OfUser(int16_t pSmCompany, const std::string& pStUser, int pInLimit);

 private:
  std::optional<TRunRow> FirstRow(SQuery& pQuery);

  SDatabase& FDatabase;
};

}  // namespace velora
