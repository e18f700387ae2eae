#pragma once
// The command line of velora-run, read into the run's choices. Bad use raises EUsage with the
// message to show; nothing here touches the session or a server.
//   velora-run --company 1 --type 0 --where NOM_EMPL LIKE 'ANA%' --errors errores.txt
//   velora-run --server 127.0.0.1:8711 --where COD_EMPL '<=' 100 --where BOX_MAIL 'IS NULL'

#include <velora/framework/tvsdbqbe.h>
#include <velora/platform/exceptions.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velora {

class EUsage : public Exception {
 public:
  using Exception::Exception;
};

struct TRunOptions {
  std::string Server;  // empty: the in-process server on the embedded suite database
  int16_t Company = 1;
  std::string User = "ADMIN";
  int32_t Type = 0;  // 0 business partner, 1 employee
  std::vector<TQbeCondicion> Conditions;
  std::filesystem::path ErrorsFile;  // empty: the error list goes to standard error
  std::filesystem::path ReportFile;  // empty: no error report; ".pdf" or ".txt" otherwise
  bool Help = false;
};

extern const char* const kRunUsage;

// The arguments after the program's name. --where takes a column, an operator and a value;
// "IS NULL" and "IS NOT NULL" take no value. Raises EUsage for an unknown option, a missing
// or empty value, a report file that ends neither in .pdf nor in .txt, a company that is no 16-bit integer, a type other than 0 or 1, a server
// that is neither HOST:PORT nor an http(s) URL, and for a password given as an option.
TRunOptions ParseRunOptions(std::span<char* const> pArgs);

}  // namespace velora
