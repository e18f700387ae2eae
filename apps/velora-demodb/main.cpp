// velora-demodb: creates the suite's tables and fills a demonstration database.
//   velora-demodb --sqlite /tmp/velora-demo.db
//   PGPASSFILE=~/.pgpass velora-demodb --pg "host=db1 dbname=velora user=app"
// The PostgreSQL password comes from PGPASSFILE (or ~/.pgpass), PGPASSWORD or VELORA_DB_PASSWORD,
// never from the command line. Exit codes: 0 done, 1 failure, 2 bad arguments.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include <velora/data/database_settings.h>
#include <velora/data/schema/demo_data.h>
#include <velora/data/sdatabase.h>
#include <velora/platform/text.h>

namespace {

constexpr const char* kUsage =
    "Uso: velora-demodb --sqlite ARCHIVO\n"
    "     velora-demodb --pg CONNINFO\n"
    "\n"
    "Crea las tablas de la suite y llena una base de demostración (empresas, empleados,\n"
    "contratos, programas, países y división política). La base debe estar vacía.\n"
    "La contraseña de PostgreSQL se toma de PGPASSFILE (o ~/.pgpass), PGPASSWORD o\n"
    "VELORA_DB_PASSWORD, nunca de la línea de órdenes.\n";

int Usage(std::string_view pStProblem) {
  if (!pStProblem.empty()) std::cerr << "velora-demodb: " << pStProblem << "\n\n";
  std::cerr << kUsage;
  return 2;
}

// A password written into the connection text, as a keyword or in the user part of a URI.
bool HoldsPassword(std::string_view pStConnInfo) {
  if (velora::ContainsText(pStConnInfo, "password")) return true;
  const std::size_t scheme = pStConnInfo.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string_view rest = pStConnInfo.substr(scheme + 3);
  const std::size_t at = rest.find('@');
  return at != std::string_view::npos && rest.substr(0, at).find(':') != std::string_view::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 3) return Usage(argc < 3 ? "faltan argumentos" : "sobran argumentos");
  const std::string_view option = argv[1];
  const std::string target = argv[2];
  if (target.empty()) return Usage("el destino está vacío");

  velora::TDatabaseSettings settings;
  if (option == "--sqlite") {
    settings.DriverName = "SQLITE";
    settings.Database = target;
  } else if (option == "--pg") {
    if (HoldsPassword(target))
      return Usage(
          "la cadena de conexión no debe llevar la contraseña; use PGPASSFILE o "
          "VELORA_DB_PASSWORD");
    settings.DriverName = "PG";
    settings.ConnInfo = target;
    if (const char* password = std::getenv("VELORA_DB_PASSWORD")) settings.Password = password;
  } else {
    return Usage("opción desconocida: " + std::string(option));
  }

  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  int64_t total = 0;
  try {
    velora::SDatabase database(settings);
    database.Open();
    std::cerr << "velora-demodb: " << settings.Describe() << "\n";
    velora::FillDemoData(
        database, velora::TDemoDataSize{}, [&](std::string_view pStTable, int64_t pInRows) {
          total += pInRows;
          char line[160];
          std::snprintf(line, sizeof line, "velora-demodb: %.*s: %lld filas (%.2f s)\n",
                        static_cast<int>(pStTable.size()), pStTable.data(),
                        static_cast<long long>(pInRows), seconds());
          std::cerr << line;
        });
  } catch (const std::exception& e) {
    std::cerr << "velora-demodb: " << settings.Scrub(e.what()) << "\n";
    return 1;
  }
  char line[160];
  std::snprintf(line, sizeof line,
                "velora-demodb: base de demostración lista: %lld filas en %.2f s\n",
                static_cast<long long>(total), seconds());
  std::cerr << line;
  return 0;
}
