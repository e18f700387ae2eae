#pragma once
// The server's own record of integration runs, one row per run GUID in SV_CORRI:
//   GUI_CORR   the run's GUID (key)       EST_CORR  "running", "succeeded", "failed", "cancelled"
//   COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG, TIP_CREA   who ran what (session as RMT_IPRO)
//   NRO_TOTA, NRO_CREA, NRO_EXIS, NRO_FALL   records in all, created, already present, failed
//   FEC_INIC, FEC_FINA   start and end (server time)      TXT_SALI  the exit text
//   HOS_SERV, PID_SERV   the host and process of the server that runs it (for the operator)
//   VEN_CORR   the end of the owner's lease (server time)
//   CAN_CORR   1 once its user asked to cancel it, on whatever server: the owner reads it at
//              each checkpoint
// A run is registered before its first record and finished after its last; each checkpoint
// writes its counts and renews its lease. Ownership is the lease alone: any server, at start
// and then periodically, marks failed the runs still "running" whose lease has lapsed (their
// owner died or lost the database) and ends their progress rows. Host and process decide
// nothing, so a reused process id (a server that is PID 1 in a container) keeps no run alive.

#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

#include <chrono>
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
  TDateTime LeaseEnd;  // set by Start and each Checkpoint
};

class VELORA_API TRunRegistry {
 public:
  // The lease a checkpoint gives its run: far longer than the slowest record.
  static constexpr std::chrono::seconds kDefaultLease{120};

  // Creates SV_CORRI when missing (SQLite or PostgreSQL), and its lease column in a table of an
  // earlier version.
  explicit TRunRegistry(SDatabase& pDatabase, std::chrono::seconds pLease = kDefaultLease);

  // A GUID that is already registered raises the database's key violation: one run per GUID.
  void Start(const TRunRow& pRow);
  void Finish(const std::string& pStGuid, TRunStatus pStatus, const TRunCounts& pCounts,
              TDateTime pDtEnd, const std::string& pStExitText);
  // The counts so far of a run that is still "running", and its lease renewed from pDtNow.
  // Answers whether a cancel of the run was asked for (RequestCancel).
  bool Checkpoint(const std::string& pStGuid, const TRunCounts& pCounts, TDateTime pDtNow);
  // Asks the server that runs the run to cancel it at its next checkpoint. Only the user who
  // started a run may cancel it.
  enum class TCancelRequest { Recorded, NotRunning, NotYours };
  TCancelRequest RequestCancel(const std::string& pStGuid, const std::string& pStUser);
  // Marks failed the runs left "running" whose lease lapsed before pDtNow, with the reason, and
  // ends their progress rows (GN_RGPRO) unless a newer run of the same key is running; answers
  // how many. Safe to call from any server at any time: a run whose owner renews it is never
  // touched.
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
  std::chrono::seconds FLease;
};

}  // namespace velora
