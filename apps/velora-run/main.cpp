// velora-run: one integration run from the command line, through the same launch as the
// process form's Accept (TRunLaunch::BitBtnAceptaClick), with a terminal for the form.
//   VELORA_RUN_PASSWORD=... velora-run --company 1 --where COD_EMPL '<=' 100
//   velora-run --server 127.0.0.1:8711 --type 1 --errors errores.txt
// Without --server the run uses the in-process server (.NET identity, found by its ProgID) on
// the embedded suite database, $VELORA_ROOT/Datos/velora.db, unless VELORA_SERVER_CONFIG or
// VELORA_DB_DRIVER name another; with it, the remote server (DCOM identity) at that address.
// The program's settings are built once at start (connection_settings.h) and handed to the
// in-process server through its factory.
// The password comes from VELORA_RUN_PASSWORD, or a prompt without echo when standard input is
// a terminal; never from the command line.
// "runs" lists the user's past runs of the company, "show GUID" one of them (run registry).
// Exit codes: 0 the run succeeded, 1 the run ended with errors (cancelled too), 2 bad use or a
// run that could not start, 130 left at a second interrupt without waiting for the run.

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <velora/framework/application.h>
#include <velora/framework/client_statement.h>
#include <velora/framework/connection_settings.h>
#include <velora/framework/in_process_servers.h>
#include <velora/framework/message_box.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/framework/server_identities.h>
#include <velora/framework/session.h>
#include <velora/framework/tvsdbqbe.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/monitor/est_timer.h>
#include <velora/platform/files.h>
#include <velora/platform/settings_layers.h>
#include <velora/platform/text.h>
#include <velora/platform/text_file.h>
#include <velora/run/failed_rows.h>
#include <velora/run/run_launch.h>
#include <velora/run/tdtm_nmpidun.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "interrupts.h"
#include "run_options.h"
#include "terminal_view.h"

namespace velora {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitRunErrors = 1;
constexpr int kExitUsage = 2;

constexpr const char* kProgram = "VNmPidun";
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

std::string Password(const std::string& pStUser, const TEnvironment& pEnvironment) {
  if (std::optional<std::string> given = pEnvironment.Get("VELORA_RUN_PASSWORD")) return *given;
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
void RegisterInProcessServer(TConnectionSettings& pSettings) {
  if (FindInProcessServer(kServerNameNet, pSettings)) return;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::filesystem::path> candidates;
  if (!error) candidates.push_back(self.parent_path() / VELORA_RUN_INSTALLED_INPROC);
  candidates.emplace_back(VELORA_RUN_BUILD_INPROC);
  for (const std::filesystem::path& candidate : candidates) {
    if (std::filesystem::is_regular_file(candidate, error)) {
      pSettings.InProcServers =
          std::string(kServerNameNet) + "=" + candidate.lexically_normal().string();
      return;
    }
  }
  throw EUsage(
      "no se encontró la biblioteca del servidor en proceso (libvelora_inproc.so); "
      "regístrela en VELORA_INPROC_SERVERS");
}

// The embedded suite database, unless the server's settings name a database of their own;
// and the server's call log off the terminal, where it would break into the progress bar,
// unless VELORA_INPROC_LOG asks for it. Both go to the in-process server as options.
void UseEmbeddedServer(TConnectionSettings& pSettings) {
  TSettingsSources& sources = pSettings.Sources;
  if (!sources.Environment.Get("VELORA_INPROC_LOG"))
    sources.Options.push_back({"InProc", "Log", "off", "velora-run (registro de llamadas)"});
  if (!sources.IniFile.empty() || sources.Environment.Get("VELORA_DB_DRIVER")) return;
  const std::filesystem::path database =
      ResolvePathNoCase(pSettings.SuiteRoot / "Datos" / "velora.db");
  std::error_code error;
  if (!std::filesystem::is_regular_file(database, error))
    throw EUsage("no existe la base de la suite " + database.string() +
                 "; créela con velora-demodb --default");
  const std::string name = "velora-run (base de la suite)";
  sources.Options.push_back({"Database", "Driver", "SQLITE", name});
  sources.Options.push_back({"Database", "Database", database.string(), name});
}

// The session globals the host would hand over, and the form's connection.
void SetUpSession(const TRunOptions& pOptions, const std::string& pStPassword,
                  SDCOMConnection& pConnection) {
  TSession& session = Session();
  const bool remote = !pOptions.Server.empty();
  session.gStProtocolo = remote ? "DCOM" : kNetProtocol;
  session.gStParSrv = pOptions.Server;
  WriteServerIdentities(session);
  session.gStAliasCnx = "VELORA";
  session.gStCodiUsua = pOptions.User;
  session.gStPassUsua = pStPassword;
  session.gStCodiEmpr = std::to_string(pOptions.Company);
  session.gStNombProg = kProgram;
  session.gStDirIP = "127.0.0.1";
  // One number per user and company: the next run's start deletes this run's error log, and
  // the run registry keeps the history.
  session.gInSessionID = pOptions.Session.value_or(RunSessionId(pOptions.User, pOptions.Company));
  Application().SetTag(pOptions.Company);
  if (remote) {
    pConnection.SetComputerName(pOptions.Server);
    pConnection.WriteServerGUID(kServerGUID);
    pConnection.WriteServerName(kServerName);
  } else {
    pConnection.SetComputerName("");
    pConnection.SetServerGUID(kServerGUIDNet);
    pConnection.SetServerName(kServerNameNet);
    pConnection.SetPublicKeyToken(kPublicKeyToken);
  }
  pConnection.Open();
}

// The list of the creation type narrowed to the company, then the user's conditions through
// the query-by-example button, opened with its count only: the run needs the statement and
// the number of rows, never the rows themselves.
SClientDataSet& SelectEmployees(TDtmNmPidun& pDtm, TVSDBQbe& pQbe, const TRunOptions& pOptions) {
  SClientDataSet& dataset = pOptions.Type == 0 ? pDtm.CdsNmPidun() : pDtm.CdsContr();
  dataset.SetPacketRecords(0);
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
  std::vector<std::string> entries;
  for (const std::string& entry : SessionLogEntries(pConnection, CurrentCompany(),
                                                    Session().gInSessionID, Session().gStNombProg))
    entries.push_back(EntryText(entry));
  return entries;
}

// The caller's runs of the company from the run registry (Ejecuciones): the latest ones, or
// the one of pStGuid.
Variant Runs(SDCOMConnection& pConnection, const std::string& pStGuid, int32_t pInLimit) {
  Variant request = Variant::ArrayOf(
      {Variant(static_cast<int32_t>(CurrentCompany())), Variant(pStGuid), Variant(pInLimit)});
  Variant answer;
  Variant text(std::string{});
  if (pConnection.AppServer().Call("Ejecuciones", request, answer, text).AsInteger() != 0)
    throw Exception(text.AsString());
  return answer;
}

// Whether pStGuid is the latest run of this session, whose error list the log still holds.
bool IsLatestOfSession(SDCOMConnection& pConnection, const std::string& pStGuid) {
  const Variant runs = Runs(pConnection, "", 200);
  for (std::size_t i = 0; i < runs.ArrayLength(); ++i) {
    if (runs[i][9].AsInteger() == Session().gInSessionID) return runs[i][0].AsString() == pStGuid;
  }
  return false;
}

nlohmann::json RunJson(const Variant& pRun) {
  return {{"guid", pRun[0].AsString()},
          {"state", pRun[1].AsString()},
          {"total", pRun[2].AsInteger()},
          {"created", pRun[3].AsInteger()},
          {"already_present", pRun[4].AsInteger()},
          {"failed", pRun[5].AsInteger()},
          {"start", pRun[6].AsString()},
          {"end", pRun[7].IsNull() ? "" : pRun[7].AsString()},
          {"exit_text", pRun[8].AsString()},
          {"session", pRun[9].AsInteger()},
          {"type", pRun[10].AsInteger()}};
}

int ListRuns(SDCOMConnection& pConnection, const TRunOptions& pOptions) {
  const Variant runs = Runs(pConnection, "", 50);
  if (pOptions.Json) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < runs.ArrayLength(); ++i) list.push_back(RunJson(runs[i]));
    std::cout << list.dump(2) << "\n";
    return kExitOk;
  }
  if (runs.ArrayLength() == 0)
    std::cout << "No hay ejecuciones de " << pOptions.User << " en la empresa " << pOptions.Company
              << ".\n";
  for (std::size_t i = 0; i < runs.ArrayLength(); ++i) {
    const Variant& run = runs[i];
    std::cout << run[0].AsString() << "  " << run[6].AsString() << "  " << run[1].AsString() << "  "
              << run[2].AsInteger() << " registros, " << run[3].AsInteger() << " creados, "
              << run[4].AsInteger() << " ya existentes, " << run[5].AsInteger() << " con errores\n";
  }
  return kExitOk;
}

int ShowRun(SDCOMConnection& pConnection, const TRunOptions& pOptions) {
  const Variant run = Runs(pConnection, pOptions.Guid, 1)[0];
  const bool listed = IsLatestOfSession(pConnection, pOptions.Guid);
  const std::vector<std::string> errors =
      listed ? ErrorList(pConnection) : std::vector<std::string>{};
  if (pOptions.Json) {
    nlohmann::json json = RunJson(run);
    json["errors"] = errors;
    json["errors_kept"] = listed;
    std::cout << json.dump(2) << "\n";
    return kExitOk;
  }
  std::cout << "Ejecución " << run[0].AsString() << "\n"
            << "  Estado: " << run[1].AsString() << "\n"
            << "  Registros: " << run[2].AsInteger() << ", creados " << run[3].AsInteger()
            << ", ya existentes " << run[4].AsInteger() << ", con errores " << run[5].AsInteger()
            << "\n"
            << "  Inicio: " << run[6].AsString()
            << (run[7].IsNull() ? std::string() : "  Fin: " + run[7].AsString()) << "\n"
            << "  Sesión: " << run[9].AsInteger() << ", tipo de creación " << run[10].AsInteger()
            << "\n"
            << "  Salida: " << run[8].AsString() << "\n";
  if (!listed) {
    std::cout << "Su lista de errores ya no se conserva: la reemplazó una ejecución posterior de "
                 "la sesión.\n";
  } else if (!errors.empty()) {
    std::cout << "Errores:\n";
    for (const std::string& entry : errors) std::cout << "  " << entry << "\n";
  }
  return kExitOk;
}

// The condition that selects exactly the employees whose rows failed in the run of pStGuid,
// which must be the latest of this session (its error list is the one kept); answers the
// run's creation type too. nullopt when no row failed.
std::optional<std::pair<TQbeCondicion, int32_t>> FailedRowsOf(SDCOMConnection& pConnection,
                                                              const std::string& pStGuid) {
  const Variant run = Runs(pConnection, pStGuid, 1)[0];
  if (!IsLatestOfSession(pConnection, pStGuid))
    throw EUsage("la lista de errores de la ejecución " + pStGuid +
                 " ya no se conserva: la reemplazó una ejecución posterior de la sesión");
  const std::vector<std::string> codes = FailedEmployeeCodes(SessionLogEntries(
      pConnection, CurrentCompany(), Session().gInSessionID, Session().gStNombProg));
  if (codes.empty()) return std::nullopt;
  return std::pair{FailedRowsCondition(codes), run[10].AsInteger()};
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
  company.SetCommandText(
      std::string(kCompanyStatement) + " WHERE COD_EMPR = " +
      std::to_string(CurrentCompany()));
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

void WriteJsonSummary(const TRunReport& pReport, const std::vector<std::string>& pErrors,
                      int pInStatus) {
  const Variant& out = pReport.DataOut;
  const bool counts = out.IsArray() && out.ArrayLength() >= 6;
  nlohmann::json json = {{"guid", pReport.Guid},
                         {"result", pReport.Resultado},
                         {"state", counts ? out[5].AsString()
                                          : std::string(pReport.NotStarted() ? "not_started" : "")},
                         {"processed", pReport.Processed},
                         {"total", counts ? out[1].AsInteger() : pReport.Total},
                         {"created", counts ? out[2].AsInteger() : 0},
                         {"already_present", counts ? out[3].AsInteger() : 0},
                         {"failed", counts ? out[4].AsInteger() : 0},
                         {"error", pReport.Error},
                         {"log", counts ? out[0].AsString() : std::string()},
                         {"errors", pErrors},
                         {"exit_status", pInStatus}};
  std::cout << json.dump(2) << "\n" << std::flush;
}

int Run(TRunOptions pOptions, TConnectionSettings pSettings) {
  CheckErrorsFile(pOptions);
  if (pOptions.Server.empty()) {
    RegisterInProcessServer(pSettings);
    UseEmbeddedServer(pSettings);
  }
  const std::string password = Password(pOptions.User, pSettings.Sources.Environment);
  // Every connection of the run (the worker thread's too) goes by these settings.
  Session().gConnection = std::move(pSettings);

  // With --json, standard output holds the JSON document alone.
  std::ostream& human = pOptions.Json ? std::cerr : std::cout;
  TTerminalView view(human, isatty(pOptions.Json ? STDERR_FILENO : STDOUT_FILENO) != 0);
  MessageBoxes().SetPresenter(&view);
  SDCOMConnection connection;
  TDtmGnLibre library;
  auto& dtm = Application().CreateComponent<TDtmNmPidun>("DtmNmPidun");
  TVSDBQbe qbe;
  int status = kExitOk;
  bool ran = false;
  std::optional<TRunLaunch> launch;
  try {
    SetUpSession(pOptions, password, connection);
    if (pOptions.Command == TRunCommand::Runs) {
      status = ListRuns(connection, pOptions);
    } else if (pOptions.Command == TRunCommand::Show) {
      status = ShowRun(connection, pOptions);
    } else {
      bool nothingFailed = false;
      if (!pOptions.RerunFailed.empty()) {
        if (const auto failed = FailedRowsOf(connection, pOptions.RerunFailed)) {
          pOptions.Conditions.push_back(failed->first);
          if (!pOptions.TypeGiven) pOptions.Type = failed->second;
        } else {
          nothingFailed = true;
        }
      }
      if (nothingFailed) {
        human << "La ejecución " << pOptions.RerunFailed << " no tiene filas con errores.\n";
        if (pOptions.Json) std::cout << nlohmann::json{{"selected", 0}}.dump() << "\n";
      } else {
        dtm.SetRemoteServer(&connection);
        library.gSmCodigoEmpresa = CurrentCompany();
        library.gStCodUsua = Session().gStCodiUsua;
        library.gStCodProg = Session().gStNombProg;
        SClientDataSet& dataset = SelectEmployees(dtm, qbe, pOptions);
        if (pOptions.DryRun) {
          const int64_t selected = dataset.Active() ? dataset.TotalRecordCount() : 0;
          human << "Empleados seleccionados: " << selected << "\n";
          if (pOptions.Json) std::cout << nlohmann::json{{"selected", selected}}.dump() << "\n";
        } else {
          launch.emplace(connection, library, dataset, dtm.CdsNmPidun(), dtm.CdsContr(), view);
          view.Attach(connection, *launch);
          InstallRunInterrupts();
          ran = true;
          launch->BitBtnAceptaClick(pOptions.Type);
          const TRunReport& report = launch->LastRun();
          status = report.NotStarted()        ? kExitUsage
                   : report.EndedWithErrors() ? kExitRunErrors
                                              : kExitOk;
        }
      }
    }
  } catch (const std::exception& e) {
    human << std::flush;
    std::cerr << "velora-run: " << e.what() << "\n";
    status =
        view.Waited() && !(launch && launch->LastRun().NotStarted()) ? kExitRunErrors : kExitUsage;
  }
  std::vector<std::string> errors;
  if (view.Waited()) {
    try {
      errors = ErrorList(connection);
      WriteErrorList(errors, pOptions);
    } catch (const std::exception& e) {
      std::cerr << "velora-run: no se pudo escribir la lista de errores: " << e.what() << "\n";
      if (status == kExitOk) status = kExitRunErrors;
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
  if (pOptions.Json && ran && launch) WriteJsonSummary(launch->LastRun(), errors, status);
  // The monitor's timers call into this run's controls: they go first.
  LiberarEstado();
  MessageBoxes().SetPresenter(nullptr);
  Application().FreeComponent(dtm);
  return status;
}

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  // What the program creates (databases, the business store, error lists) holds names,
  // contacts and password hashes: readable by its owner only.
  ::umask(077);
  velora::TRunOptions options;
  try {
    options = velora::ParseRunOptions(std::span<char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  } catch (const std::exception& e) {
    std::cerr << "velora-run: " << e.what() << "\n(velora-run --help muestra el uso)\n";
    return velora::kExitUsage;
  }
  if (options.Help) {
    std::cout << velora::RunUsage();
    return velora::kExitOk;
  }
  if (options.Version) {
    std::cout << "velora-run " << VELORA_VERSION << "\n";
    return velora::kExitOk;
  }
  try {
    // The program's settings, every value checked before anything runs.
    velora::TConnectionSettings settings =
        velora::TConnectionSettings::Load({{}, velora::TEnvironment::OfProcess(), {}});
    return velora::Run(options, std::move(settings));
  } catch (const std::exception& e) {
    std::cerr << "velora-run: " << e.what() << "\n";
    return velora::kExitUsage;
  }
}
