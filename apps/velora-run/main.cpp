// velora-run: one integration run from the command line, through the same launch as the
// process form's Accept (TRunLaunch::BitBtnAceptaClick), with a terminal for the form.
//   VELORA_RUN_PASSWORD=... velora-run --company 1 --where COD_EMPL '<=' 100
//   velora-run --server 127.0.0.1:8711 --type 1 --errors errores.txt
// Without --server the run uses the in-process server (.NET identity, found by its ProgID) on
// the embedded suite database, $VELORA_ROOT/Datos/velora.db, unless VELORA_SERVER_CONFIG or
// VELORA_DB_DRIVER name another; with it, the remote server (DCOM identity) at that address.
// The password comes from VELORA_RUN_PASSWORD, or a prompt without echo when standard input is
// a terminal; never from the command line.
// Exit codes: 0 the run succeeded, 1 the run ended with errors, 2 bad use or a failure before
// the run started.

#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <velora/framework/application.h>
#include <velora/framework/client_statement.h>
#include <velora/framework/in_process_servers.h>
#include <velora/framework/message_box.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/framework/session.h>
#include <velora/framework/tvsdbqbe.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/monitor/est_timer.h>
#include <velora/platform/suite_config.h>
#include <velora/platform/text.h>
#include <velora/platform/text_file.h>
#include <velora/run/run_launch.h>
#include <velora/run/tdtm_nmpidun.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "run_options.h"
#include "terminal_view.h"

namespace velora {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitRunErrors = 1;
constexpr int kExitUsage = 2;

constexpr const char* kProgram = "VNmPidun";
// The identities of the two servers, as the suite registers them.
constexpr const char* kDcomGuid = "{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}";
constexpr const char* kDcomName = "VNmPidun.VNmPidunDmr";
constexpr const char* kNetGuid = "{A47C0E92-5B3D-4E16-8F2A-9D61B3C8E0F5}";
constexpr const char* kNetName = "VNmPidunBD.VNmPidun";
constexpr const char* kNetToken = "a1f07b93c25e6d48";
constexpr const char* kNetProtocol = "NET";

// The terminal's settings before the prompt, for the interrupt handler too.
termios gSavedTerminal{};

// An interrupt at the prompt gives the terminal its echo back before the program ends.
extern "C" void RestoreEchoAndStop(int pInSignal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
  signal(pInSignal, SIG_DFL);
  raise(pInSignal);
}

// Restores the terminal's echo however the prompt ends.
class TEchoOff {
 public:
  TEchoOff() {
    if (tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return;
    termios quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    FOldInt = signal(SIGINT, RestoreEchoAndStop);
    FOldTerm = signal(SIGTERM, RestoreEchoAndStop);
    FBoChanged = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~TEchoOff() {
    if (FBoChanged) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    if (FOldInt != SIG_ERR) signal(SIGINT, FOldInt);
    if (FOldTerm != SIG_ERR) signal(SIGTERM, FOldTerm);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  bool FBoChanged = false;
  sighandler_t FOldInt = SIG_ERR;
  sighandler_t FOldTerm = SIG_ERR;
};

std::string Password(const std::string& pStUser) {
  if (const char* given = std::getenv("VELORA_RUN_PASSWORD"); given && *given) return given;
  if (!isatty(STDIN_FILENO))
    throw EUsage("falta la contraseña: defina VELORA_RUN_PASSWORD (la entrada no es una terminal)");
  std::cerr << "Contraseña de " << pStUser << ": " << std::flush;
  std::string password;
  {
    const TEchoOff quiet;
    std::getline(std::cin, password);
  }
  std::cerr << "\n";
  if (password.empty()) throw EUsage("falta la contraseña");
  return password;
}

// The in-process library beside this program when installed (lib/ next to bin/), else the one
// of the build tree; a registration of the suite's (environment or Textos.ini) comes first.
void RegisterInProcessServer() {
  if (FindInProcessServer(kNetName)) return;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::filesystem::path> candidates;
  if (!error) candidates.push_back(self.parent_path() / VELORA_RUN_INSTALLED_INPROC);
  candidates.emplace_back(VELORA_RUN_BUILD_INPROC);
  for (const std::filesystem::path& candidate : candidates) {
    if (std::filesystem::is_regular_file(candidate, error)) {
      const std::string entry = std::string(kNetName) + "=" + candidate.lexically_normal().string();
      setenv("VELORA_INPROC_SERVERS", entry.c_str(), 1);
      return;
    }
  }
  throw EUsage(
      "no se encontró la biblioteca del servidor en proceso (libvelora_inproc.so); "
      "regístrela en VELORA_INPROC_SERVERS");
}

// The embedded suite database, unless the server's settings name a database of their own.
void UseEmbeddedDatabase() {
  const auto set = [](const char* pStName) {
    const char* value = std::getenv(pStName);
    return value != nullptr && *value != '\0';
  };
  if (set("VELORA_SERVER_CONFIG") || set("VELORA_DB_DRIVER")) return;
  const std::filesystem::path database = SuiteDatabaseFile();
  std::error_code error;
  if (!std::filesystem::is_regular_file(database, error))
    throw EUsage("no existe la base de la suite " + database.string() +
                 "; créela con velora-demodb --default");
  setenv("VELORA_DB_DRIVER", "SQLITE", 1);
  setenv("VELORA_DB_DATABASE", database.c_str(), 1);
}

// A session identifier of this run alone: the server registers progress and errors under it
// and the cleanup deletes by it.
int32_t NewSessionId() {
  std::random_device device;
  return static_cast<int32_t>(std::uniform_int_distribution<int32_t>(1, INT32_MAX)(device));
}

// The session globals the host would hand over, and the form's connection.
void SetUpSession(const TRunOptions& pOptions, const std::string& pStPassword,
                  SDCOMConnection& pConnection) {
  TSession& session = Session();
  const bool remote = !pOptions.Server.empty();
  session.gStProtocolo = remote ? "DCOM" : kNetProtocol;
  session.gStParSrv = pOptions.Server;
  session.gStServerGUID = kDcomGuid;
  session.gStServerName = kDcomName;
  session.gStServerGUIDNet = kNetGuid;
  session.gStServerNameNet = kNetName;
  session.gStPublicKeyToken = kNetToken;
  session.gStAliasCnx = "VELORA";
  session.gStCodiUsua = pOptions.User;
  session.gStPassUsua = pStPassword;
  session.gStCodiEmpr = std::to_string(pOptions.Company);
  session.gStNombProg = kProgram;
  session.gStDirIP = "127.0.0.1";
  session.gInSessionID = NewSessionId();
  Application().SetTag(pOptions.Company);
  if (remote) {
    pConnection.SetComputerName(pOptions.Server);
    pConnection.WriteServerGUID(kDcomGuid);
    pConnection.WriteServerName(kDcomName);
  } else {
    pConnection.SetComputerName("");
    pConnection.SetServerGUID(kNetGuid);
    pConnection.SetServerName(kNetName);
    pConnection.SetPublicKeyToken(kNetToken);
  }
  pConnection.Open();
}

// The list of the creation type narrowed to the company, then the user's conditions through
// the query-by-example button, opened.
SClientDataSet& SelectEmployees(TDtmNmPidun& pDtm, TVSDBQbe& pQbe, const TRunOptions& pOptions) {
  SClientDataSet& dataset = pOptions.Type == 0 ? pDtm.CdsNmPidun() : pDtm.CdsContr();
  const std::string company = std::to_string(pOptions.Company);
  dataset.SQL().Add(pOptions.Type == 0 ? "WHERE COD_EMPR = " + company
                                       : "AND A.COD_EMPR = " + company);
  pQbe.SetDataset(&dataset);
  pQbe.SetAbrirDataset(true);
  pQbe.Inicializar(Session().gBoUsuaAudi);
  pQbe.Consultar(pOptions.Conditions);
  return dataset;
}

// The run's error-log entries, "<b>" tags removed, one a line.
std::vector<std::string> ErrorList(SDCOMConnection& pConnection) {
  SClientDataSet log;
  log.SetRemoteServer(&pConnection);
  log.SetProviderName("DtsPGnDloge");
  log.CreateParam("PSM_COD_EMPR", ftSmallint).SetAsSmallInt(CurrentCompany());
  log.CreateParam("PIN_RMT_LOGP", ftInteger).SetAsInteger(Session().gInSessionID);
  log.CreateParam("PST_COD_PROG", ftString).SetAsString(Session().gStNombProg);
  log.Open();
  std::vector<std::string> entries;
  for (log.First(); !log.Eof(); log.Next()) {
    const std::string text =
        ReplaceText(ReplaceText(log.FieldByName("TXT_ERRO").AsString(), "<b>", ""), "</b>", "");
    // A cached row holds several entries, one a line.
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!Trim(line).empty()) entries.push_back(std::move(line));
      start = end + 1;
    }
  }
  return entries;
}

void WriteErrorList(const std::vector<std::string>& pEntries, const TRunOptions& pOptions) {
  if (pOptions.ErrorsFile.empty()) {
    for (const std::string& entry : pEntries) std::cerr << entry << "\n";
    return;
  }
  TTextFile file("archivo de la lista de errores");
  file.Open(pOptions.ErrorsFile, TTextFileMode::Replace);
  for (const std::string& entry : pEntries) file.WriteLine(entry);
  file.Close();
  if (!pEntries.empty())
    std::cout << "Lista de errores: " << pOptions.ErrorsFile.string() << " (" << pEntries.size()
              << ")\n";
}

// The error report of the run (GenerarRptError without a window), with the company record
// that the process form would take from the host: name, tax number and logo.
void WriteReport(TDtmGnLibre& pLibrary, SDCOMConnection& pConnection, const TRunOptions& pOptions) {
  SClientDataSet company;
  company.SetRemoteServer(&pConnection);
  company.SetProviderName("DtsPTemporal");
  company.SetCommandText(std::string(kCompanyStatement) +
                         "WHERE COD_EMPR = " + std::to_string(CurrentCompany()));
  company.Open();
  pLibrary.GenerarRptError(Session().gInSessionID, company, false, pOptions.ReportFile);
  std::cout << "Reporte de errores: " << pOptions.ReportFile.string() << "\n";
}

// Whether the error list can be written is known before the run: a bad path is bad use, not
// a run that ended with errors after everyone was integrated. Opening to append leaves an
// existing list as it is until the run replaces it.
void CheckErrorsFile(const TRunOptions& pOptions) {
  if (pOptions.ErrorsFile.empty()) return;
  TTextFile file("archivo de la lista de errores");
  file.Open(pOptions.ErrorsFile, TTextFileMode::Append);
  file.Close();
}

int Run(const TRunOptions& pOptions) {
  CheckErrorsFile(pOptions);
  if (pOptions.Server.empty()) {
    RegisterInProcessServer();
    UseEmbeddedDatabase();
    // The server's call log would break into the progress bar; VELORA_INPROC_LOG=stderr (or
    // any other value but "off") shows it.
    setenv("VELORA_INPROC_LOG", "off", 0);
  }
  const std::string password = Password(pOptions.User);

  TTerminalView view(std::cout, isatty(STDOUT_FILENO) != 0);
  MessageBoxes().SetPresenter(&view);
  SDCOMConnection connection;
  TDtmGnLibre library;
  auto& dtm = Application().CreateComponent<TDtmNmPidun>("DtmNmPidun");
  TVSDBQbe qbe;
  int status = kExitOk;
  try {
    SetUpSession(pOptions, password, connection);
    dtm.SetRemoteServer(&connection);
    library.gSmCodigoEmpresa = CurrentCompany();
    library.gStCodUsua = Session().gStCodiUsua;
    library.gStCodProg = Session().gStNombProg;
    SClientDataSet& dataset = SelectEmployees(dtm, qbe, pOptions);
    TRunLaunch launch(connection, library, dataset, dtm.CdsNmPidun(), dtm.CdsContr(), view);
    view.Attach(connection, launch);
    launch.BitBtnAceptaClick(pOptions.Type);
    status = view.EndedWithErrors() ? kExitRunErrors : kExitOk;
  } catch (const std::exception& e) {
    std::cout << std::flush;
    std::cerr << "velora-run: " << e.what() << "\n";
    status = view.Waited() ? kExitRunErrors : kExitUsage;
  }
  if (view.Waited()) {
    try {
      WriteErrorList(ErrorList(connection), pOptions);
    } catch (const std::exception& e) {
      std::cerr << "velora-run: no se pudo escribir la lista de errores: " << e.what() << "\n";
      status = kExitRunErrors;
    }
    if (!pOptions.ReportFile.empty()) {
      try {
        WriteReport(library, connection, pOptions);
      } catch (const std::exception& e) {
        std::cerr << "velora-run: no se pudo escribir el reporte de errores: " << e.what() << "\n";
        status = kExitRunErrors;
      }
    }
  }
  // The monitor's timers call into this run's controls: they go first.
  LiberarEstado();
  MessageBoxes().SetPresenter(nullptr);
  Application().FreeComponent(dtm);
  return status;
}

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  velora::TRunOptions options;
  try {
    options = velora::ParseRunOptions(std::span<char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  } catch (const std::exception& e) {
    std::cerr << "velora-run: " << e.what() << "\n\n" << velora::kRunUsage;
    return velora::kExitUsage;
  }
  if (options.Help) {
    std::cout << velora::kRunUsage;
    return velora::kExitOk;
  }
  try {
    return velora::Run(options);
  } catch (const std::exception& e) {
    std::cerr << "velora-run: " << e.what() << "\n";
    return velora::kExitUsage;
  }
}
