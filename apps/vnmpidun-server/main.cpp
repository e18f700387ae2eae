// vnmpidun-server: the reference application server on the network (JSON-RPC 2.0 over HTTP at
// POST /rpc), serving the suite database to the module's clients.
//   vnmpidun-server --sqlite /var/lib/velora/suite.db
//   vnmpidun-server --listen 127.0.0.1:8711 --config /etc/velora/vnmpidun-server.ini
// Settings, the later winning key by key: the defaults, the INI file of --config ([Database],
// [Server], [Listen] and [BusinessSystem], see the README), the environment (VELORA_DB_*,
// VELORA_SERVER_*, VELORA_LISTEN_*, VELORA_BS_*), the options. A value that cannot be read stops
// the server at start, named with where it came from and the form it takes.
// The database password comes only from VELORA_DB_PASSWORD or the libpq password file.
// It prints "vnmpidun-server: escuchando en HOST:PORT" on standard output once it listens and
// logs every call to standard error. SIGTERM or SIGINT: no new calls, running integration runs
// are cancelled after their current record (recorded cancelled, with the reason), running calls
// get the grace time (--grace, default 30 s) to end; exit 0 when they did, 1 when some were cut
// short.
// Exit codes: 0 stopped cleanly, 1 failure, 2 bad arguments.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <velora/data/sql_dialect.h>
#include <velora/platform/settings_layers.h>
#include <velora/integration/active_runs.h>
#include <velora/rpc/rpc_endpoint.h>
#include <velora/server/server_host.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Uso: vnmpidun-server [--listen HOST:PUERTO] [--config ARCHIVO.ini]\n"
    "                     [--sqlite ARCHIVO | --pg CONNINFO] [--grace SEGUNDOS]\n"
    "                     [--tls-cert ARCHIVO.pem --tls-key ARCHIVO.pem [--tls-client-ca ARCHIVO.pem]]\n"
    "       vnmpidun-server --version | --help\n"
    "\n"
    "Sirve la base de la suite a los clientes del módulo (JSON-RPC sobre HTTP, POST /rpc).\n"
    "Escucha en 127.0.0.1:8711 si no se indica otra dirección; el puerto 0 elige uno libre.\n"
    "Fuera de la propia máquina solo escucha con TLS (--tls-cert y --tls-key), o detrás de un\n"
    "proxy inverso que lo termine ([Listen] BehindTlsProxy=1).\n"
    "La contraseña de la base se toma de VELORA_DB_PASSWORD o del archivo de contraseñas de\n"
    "PostgreSQL, nunca de la línea de órdenes.\n";

int Usage(std::string_view pStProblem) {
  if (!pStProblem.empty()) std::cerr << "vnmpidun-server: " << pStProblem << "\n\n";
  std::cerr << kUsage;
  return 2;
}

// Every connection is a descriptor: take the most the system allows this process.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // What the program creates (databases, the business store, error lists) holds names,
  // contacts and password hashes: readable by its owner only.
  ::umask(077);
  // The sources of the settings: the INI file of --config, the environment, and the options,
  // applied last, each option a key of its own.
  velora::TSettingsSources sources;
  sources.Environment = velora::TEnvironment::OfProcess();
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (option == "--version") {
      std::cout << "vnmpidun-server " << VELORA_VERSION << "\n";
      return 0;
    }
    const auto key = [&]() -> std::vector<std::pair<const char*, const char*>> {
      if (option == "--listen") return {{"Listen", "Address"}};
      if (option == "--grace") return {{"Listen", "Grace"}};
      if (option == "--tls-cert") return {{"Listen", "TlsCertificate"}};
      if (option == "--tls-key") return {{"Listen", "TlsKey"}};
      if (option == "--tls-client-ca") return {{"Listen", "TlsClientCa"}};
      if (option == "--sqlite") return {{"Database", "Driver"}, {"Database", "Database"}};
      if (option == "--pg") return {{"Database", "Driver"}, {"Database", "ConnInfo"}};
      return {};
    }();
    if (option != "--config" && key.empty())
      return Usage("opción desconocida: " + std::string(option));
    if (i + 1 >= argc) return Usage("falta el valor de " + std::string(option));
    const std::string value = argv[++i];
    if (option == "--config") {
      if (!std::filesystem::exists(value)) return Usage("no existe el archivo " + value);
      sources.IniFile = value;
      continue;
    }
    if (option == "--pg" && velora::ConnInfoHoldsPassword(value))
      return Usage("la cadena de conexión no debe llevar la contraseña; use VELORA_DB_PASSWORD");
    const std::string name(option);
    if (key.size() == 2) {
      // --sqlite FILE and --pg CONNINFO choose the driver as well.
      sources.Options.push_back({key[0].first, key[0].second, option == "--pg" ? "PG" : "SQLITE", name});
      sources.Options.push_back({key[1].first, key[1].second, value, name});
    } else {
      sources.Options.push_back({key[0].first, key[0].second, value, name});
    }
  }

  velora::TServerSettings settings;
  try {
    // A bad option is bad use (exit 2); a bad INI or environment value a failure.
    velora::TServerSettings::Load({{}, {}, sources.Options});
  } catch (const std::exception& e) {
    return Usage(e.what());
  }
  try {
    settings = velora::TServerSettings::Load(sources);
  } catch (const std::exception& e) {
    std::cerr << "vnmpidun-server: " << e.what() << "\n";
    return 1;
  }
  velora::THttpDaemonSettings& http = settings.Listen.Http;
  if (settings.Database.DriverName.empty())
    return Usage("falta la base de datos (--sqlite, --pg, --config o VELORA_DB_DRIVER)");
  try {
    settings.CheckListen();
  } catch (const std::exception& e) {
    std::cerr << "vnmpidun-server: " << e.what() << "\n";
    return 1;
  }
  const int graceSeconds = settings.Listen.GraceSeconds;
  velora::TRpcEndpointSettings endpointSettings;
  endpointSettings.Http = http;
  endpointSettings.StopGrace = std::chrono::seconds(graceSeconds);
  RaiseDescriptorLimit();

  // The signals are taken by this thread alone: block them before any other thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    velora::TServerHost host(settings);
    if (velora::DialectOf(settings.Database.DriverName) == velora::TSqlDialect::Postgres &&
        settings.ReadOnlyRole.empty()) {
      std::cerr << "vnmpidun-server: aviso: sin ReadOnlyRole, las sentencias de los clientes "
                   "corren con el rol de la conexión (véase el README)\n";
    }
    velora::TRpcEndpoint endpoint(host, endpointSettings);
    std::cerr << "vnmpidun-server: " << settings.Database.Describe() << "\n";
    const std::string where =
        (http.Host.find(':') != std::string::npos ? "[" + http.Host + "]" : http.Host) + ":" +
        std::to_string(endpoint.Port());
    std::cout << "vnmpidun-server: escuchando en " << where << std::endl;
    std::cerr << "vnmpidun-server: escuchando en " << where << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    std::cerr << "vnmpidun-server: señal " << received << ", se detiene (espera hasta "
              << graceSeconds << " s las llamadas en curso)" << std::endl;
    // A run would otherwise go on past the grace and be cut off "running": each stops after
    // its current record and is recorded cancelled with the reason.
    if (const std::size_t runs = velora::ActiveRuns().CancelAll("el servidor se detiene"))
      std::cerr << "vnmpidun-server: se cancelan " << runs << " ejecuciones en curso" << std::endl;
    if (!endpoint.Stop(std::chrono::seconds(graceSeconds))) {
      std::cerr << "vnmpidun-server: quedaron llamadas en curso al vencer la espera" << std::endl;
      std::_Exit(1);
    }
  } catch (const std::exception& e) {
    std::cerr << "vnmpidun-server: " << settings.Database.Scrub(e.what()) << "\n";
    return 1;
  }
  std::cerr << "vnmpidun-server: detenido" << std::endl;
  return 0;
}
