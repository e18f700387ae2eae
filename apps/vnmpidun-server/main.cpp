// vnmpidun-server: the reference application server on the network (JSON-RPC 2.0 over HTTP at
// POST /rpc), serving the suite database to the module's clients.
//   vnmpidun-server --sqlite /var/lib/velora/suite.db
//   vnmpidun-server --listen 127.0.0.1:8711 --config /etc/velora/vnmpidun-server.ini
// Settings, the later winning: the environment (VELORA_DB_*, VELORA_SERVER_*), the INI file of
// --config ([Database], [Server] and [Listen], see the README), the options. The database
// password comes only from VELORA_DB_PASSWORD or the libpq password file.
// It prints "vnmpidun-server: escuchando en HOST:PORT" on standard output once it listens and
// logs every call to standard error. SIGTERM or SIGINT: no new calls, running integration runs
// are cancelled after their current record (recorded cancelled, with the reason), running calls
// get the grace time (--grace, default 30 s) to end; exit 0 when they did, 1 when some were cut
// short.
// Exit codes: 0 stopped cleanly, 1 failure, 2 bad arguments.

#include <signal.h>
#include <sys/stat.h>
#include <velora/platform/ini_file.h>
#include <velora/platform/text.h>
#include <velora/server/integration/active_runs.h>
#include <velora/server/rpc/rpc_endpoint.h>
#include <velora/server/server_host.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Uso: vnmpidun-server [--listen HOST:PUERTO] [--config ARCHIVO.ini]\n"
    "                     [--sqlite ARCHIVO | --pg CONNINFO] [--grace SEGUNDOS]\n"
    "       vnmpidun-server --version | --help\n"
    "\n"
    "Sirve la base de la suite a los clientes del módulo (JSON-RPC sobre HTTP, POST /rpc).\n"
    "Escucha en 127.0.0.1:8711 si no se indica otra dirección; el puerto 0 elige uno libre.\n"
    "La contraseña de la base se toma de VELORA_DB_PASSWORD o del archivo de contraseñas de\n"
    "PostgreSQL, nunca de la línea de órdenes.\n";

constexpr const char* kDefaultListen = "127.0.0.1:8711";
constexpr int kDefaultGraceSeconds = 30;

int Usage(std::string_view pStProblem) {
  if (!pStProblem.empty()) std::cerr << "vnmpidun-server: " << pStProblem << "\n\n";
  std::cerr << kUsage;
  return 2;
}

struct TListen {
  std::string Host;
  uint16_t Port = 0;
};

// "HOST:PORT" or "[IPV6]:PORT".
std::optional<TListen> ParseListen(std::string_view pStText) {
  const std::size_t colon = pStText.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string host(pStText.substr(0, colon));
  const std::string port(pStText.substr(colon + 1));
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return std::nullopt;
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int value = std::stoi(port);
  if (value > 65535) return std::nullopt;
  return TListen{host, static_cast<uint16_t>(value)};
}

std::optional<int> WholeNumber(std::string_view pStText) {
  if (pStText.empty() || pStText.size() > 9 ||
      pStText.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stoi(std::string(pStText));
}

}  // namespace

int main(int argc, char** argv) {
  // What the program creates (databases, the business store, error lists) holds names,
  // contacts and password hashes: readable by its owner only.
  ::umask(077);
  std::string listenText = kDefaultListen;
  std::string config;
  std::optional<std::pair<std::string, std::string>> database;  // driver, target
  std::optional<int> grace;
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
    if (i + 1 >= argc) return Usage("falta el valor de " + std::string(option));
    const std::string value = argv[++i];
    if (option == "--listen") {
      listenText = value;
    } else if (option == "--config") {
      config = value;
    } else if (option == "--sqlite") {
      database = std::pair{std::string("SQLITE"), value};
    } else if (option == "--pg") {
      if (velora::ConnInfoHoldsPassword(value))
        return Usage("la cadena de conexión no debe llevar la contraseña; use VELORA_DB_PASSWORD");
      database = std::pair{std::string("PG"), value};
    } else if (option == "--grace") {
      grace = WholeNumber(value);
      if (!grace) return Usage("--grace espera segundos");
    } else {
      return Usage("opción desconocida: " + std::string(option));
    }
  }

  velora::TServerSettings settings = velora::TServerSettings::FromEnvironment();
  velora::TRpcEndpointSettings endpointSettings;
  int graceSeconds = kDefaultGraceSeconds;
  try {
    if (!config.empty()) {
      if (!std::filesystem::exists(config)) return Usage("no existe el archivo " + config);
      settings = velora::TServerSettings::FromIni(config);
      const velora::TIniFile ini(config);
      const std::string listen = ini.ReadString("Listen", "Address", "");
      if (!listen.empty()) listenText = listen;
      const auto number = [&](const char* pStKey) {
        return WholeNumber(ini.ReadString("Listen", pStKey, ""));
      };
      if (auto v = number("Grace")) graceSeconds = *v;
      if (auto v = number("MaxConnections")) endpointSettings.Http.MaxConnections = *v;
      if (auto v = number("MaxConnectionsPerAddress"))
        endpointSettings.Http.MaxConnectionsPerAddress = *v;
      if (auto v = number("MaxRequestBytes")) endpointSettings.Http.MaxRequestBytes = *v;
      if (auto v = number("IdleTimeout"))
        endpointSettings.Http.IdleTimeout = std::chrono::seconds(*v);
    }
  } catch (const std::exception& e) {
    std::cerr << "vnmpidun-server: " << e.what() << "\n";
    return 1;
  }
  if (grace) graceSeconds = *grace;
  if (database) {
    settings.Database.DriverName = database->first;
    if (database->first == "SQLITE") {
      settings.Database.Database = database->second;
    } else {
      settings.Database.ConnInfo = database->second;
    }
  }
  if (settings.Database.DriverName.empty())
    return Usage("falta la base de datos (--sqlite, --pg, --config o VELORA_DB_DRIVER)");
  const std::optional<TListen> listen = ParseListen(listenText);
  if (!listen) return Usage("dirección de escucha inválida: " + listenText);
  endpointSettings.Http.Host = listen->Host;
  endpointSettings.Http.Port = listen->Port;
  endpointSettings.StopGrace = std::chrono::seconds(graceSeconds);

  // The signals are taken by this thread alone: block them before any other thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    velora::TServerHost host(settings);
    if (velora::UpperCase(settings.Database.DriverName) == "PG" && settings.ReadOnlyRole.empty()) {
      std::cerr << "vnmpidun-server: aviso: sin ReadOnlyRole, las sentencias de los clientes "
                   "corren con el rol de la conexión (véase el README)\n";
    }
    velora::TRpcEndpoint endpoint(host, endpointSettings);
    std::cerr << "vnmpidun-server: " << settings.Database.Describe() << "\n";
    const std::string where =
        (listen->Host.find(':') != std::string::npos ? "[" + listen->Host + "]" : listen->Host) +
        ":" + std::to_string(endpoint.Port());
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
