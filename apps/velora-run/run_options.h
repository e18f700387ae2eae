#pragma once
// The command line of velora-run, read into the run's choices. Bad use raises EUsage with the
// message to show; nothing here touches the session or a server.
//   velora-run --company 1 --type 0 --where NOM_EMPL LIKE 'ANA%' --errors errores.txt
//   velora-run --server 127.0.0.1:8711 --where COD_EMPL '<=' 100 --where BOX_MAIL 'IS NULL'

#include <velora/framework/tvsdbqbe.h>
#include <velora/platform/exceptions.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velora {

class EUsage : public Exception {
 public:
  using Exception::Exception;
};

enum class TRunCommand {
  Run,   // one integration run (the default)
  Runs,  // "runs": the user's past runs of the company
  Show,  // "show GUID": one run and, while its error list is kept, its errors
};

struct TRunOptions {
  TRunCommand Command = TRunCommand::Run;
  std::string Guid;    // of "show"
  std::string Server;  // empty: the in-process server on the embedded suite database
  int16_t Company = 1;
  std::string User = "ADMIN";
  int32_t Type = 0;  // 0 business partner, 1 employee
  bool TypeGiven = false;
  std::vector<TQbeCondicion> Conditions;
  std::filesystem::path ErrorsFile;  // empty: the error list goes to standard error
  std::filesystem::path ReportFile;  // empty: no error report; ".pdf" or ".txt" otherwise
  std::string RerunFailed;           // a run's GUID: select the employees whose rows failed
  std::optional<int32_t> Session;    // empty: the number of the user and company
  bool Json = false;                 // a JSON summary on standard output
  bool DryRun = false;               // count the selection and stop
  bool Help = false;
  bool Version = false;
};

// The help: usage, options, the columns of each creation type, the environment.
std::string RunUsage();

// The session number of velora-run's runs for a user and company, the same every time, so
// that the start of a run deletes the error log of the previous one: from 1 to 2^31 - 1, a
// hash of the user code (upper case) and the company.
int32_t RunSessionId(const std::string& pStUser, int16_t pSmCompany);

// The arguments after the program's name: a command ("runs", "show GUID") or none for a run,
// and options. --where takes a column, an operator and a value; "IS NULL" and "IS NOT NULL"
// take no value, IN takes values separated by commas. Raises EUsage for an unknown option or
// command, a missing or empty value, a report file that ends neither in .pdf nor in .txt, a
// company that is no 16-bit integer, a type other than 0 or 1, a server that is neither
// HOST:PORT nor an http(s) URL, a GUID that is none, and for a password given as an option.
TRunOptions ParseRunOptions(std::span<char* const> pArgs);

}  // namespace velora
