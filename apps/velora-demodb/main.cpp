// velora-demodb: creates the suite's tables and fills a demonstration database.
//   velora-demodb --sqlite /tmp/velora-demo.db
//   velora-demodb --default      # the library's embedded default, $VELORA_ROOT/Datos/velora.db
//   PGPASSFILE=~/.pgpass velora-demodb --pg "host=db1 dbname=velora user=app"
// The PostgreSQL password comes from PGPASSFILE (or ~/.pgpass), PGPASSWORD or VELORA_DB_PASSWORD,
// never from the command line. Exit codes: 0 done, 1 failure, 2 bad arguments.
// It also creates the application server's demo user ADMIN (user type "A", every demo
// company): its password comes from VELORA_DEMO_PASSWORD, or is generated and printed once on
// standard output; only its Argon2id hash is stored.

#include <libpq-fe.h>
#include <sys/stat.h>

#include <velora/data/database_settings.h>
#include <velora/data/schema/demo_data.h>
#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/platform/settings_layers.h>
#include <velora/platform/suite_config.h>
#include <velora/platform/text.h>
#include <velora/server/password_hash.h>
#include <velora/server/server_users.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <libpq-fe.h>
namespace {

constexpr const char* kUsage =
    "Uso: velora-demodb --sqlite ARCHIVO\n"
    "     velora-demodb --default\n"
    "     velora-demodb --pg CONNINFO\n"
    "\n"
    "Crea las tablas de la suite y llena una base de demostración (empresas, empleados,\n"
    "contratos, programas, países y división política). La base debe estar vacía.\n"
    "--default la crea en la base SQLite por omisión de la biblioteca,\n"
    "$VELORA_ROOT/Datos/velora.db (VELORA_ROOT por omisión: /opt/velora).\n"
    "La contraseña de PostgreSQL se toma de PGPASSFILE (o ~/.pgpass), PGPASSWORD o\n"
    "VELORA_DB_PASSWORD, nunca de la línea de órdenes.\n"
    "Crea el usuario ADMIN del servidor de aplicaciones con la contraseña de\n"
    "VELORA_DEMO_PASSWORD, o con una generada que se muestra una sola vez.\n";

int Usage(std::string_view pStProblem) {
  if (!pStProblem.empty()) std::cerr << "velora-demodb: " << pStProblem << "\n\n";
  std::cerr << kUsage;
  return 2;
}

// What libpq finds wrong in a connection text; empty when it reads it.
std::string ConnInfoProblem(const std::string& pStConnInfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(pStConnInfo.c_str(), &error);
  if (options != nullptr) {
    PQconninfoFree(options);
    return {};
  }
  std::string problem = error != nullptr ? error : "sin memoria";
  PQfreemem(error);
  while (!problem.empty() && (problem.back() == '\n' || problem.back() == ' ')) problem.pop_back();
  return problem;
}

// The demo user of the application server, in every demo company. Answers the password when
// it was generated here (to be shown once), empty when it was given (VELORA_DEMO_PASSWORD).
std::string CreateDemoUser(velora::SDatabase& pDatabase,
                           const std::optional<std::string>& pGivenPassword) {
  const std::string password = pGivenPassword.value_or(velora::RandomHex(12));
  velora::TServerUser user{"ADMIN", "A", {}};
  velora::SQuery companies(&pDatabase);
  companies.SQL().SetText("SELECT COD_EMPR FROM GN_EMPRE ORDER BY COD_EMPR");
  companies.Open();
  for (; !companies.Eof(); companies.Next())
    user.Companies.push_back(companies.Fields()[0].AsSmallInt());
  velora::CreateServerSchema(pDatabase);
  velora::SaveServerUser(pDatabase, user, password);
  return pGivenPassword ? std::string() : password;
}

}  // namespace

int main(int argc, char** argv) {
  // What the program creates (databases, the business store, error lists) holds names,
  // contacts and password hashes: readable by its owner only.
  ::umask(077);
  const velora::TEnvironment environment = velora::TEnvironment::OfProcess();
  if (argc < 2) return Usage("faltan argumentos");
  const std::string_view option = argv[1];
  if (option == "--help" || option == "-h") {
    if (argc != 2) return Usage("sobran argumentos");
    std::cout << kUsage;
    return 0;
  }
  // The option decides how many arguments follow; an unknown one is named whatever follows it.
  const int arguments = option == "--default" ? 0 : 1;
  if (option != "--sqlite" && option != "--pg" && option != "--default")
    return Usage("opción desconocida: " + std::string(option));
  if (argc - 2 != arguments)
    return Usage(argc - 2 < arguments ? "faltan argumentos" : "sobran argumentos");
  const std::string target = arguments > 0 ? argv[2] : std::string();
  if (arguments > 0 && target.empty()) return Usage("el destino está vacío");

  velora::TDatabaseSettings settings;
  if (option == "--sqlite") {
    settings.DriverName = "SQLITE";
    settings.Database = target;
  } else if (option == "--default") {
    const std::filesystem::path file = velora::SuiteDatabaseFile(environment);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);  // a failure shows at the open
    settings.DriverName = "SQLITE";
    settings.Database = file.string();
  } else {
    if (velora::ConnInfoHoldsPassword(target))
      return Usage(
          "la cadena de conexión no debe llevar la contraseña; use PGPASSFILE o "
          "VELORA_DB_PASSWORD");
    // A text libpq cannot read would otherwise be dropped and the local socket used instead.
    if (const std::string problem = ConnInfoProblem(target); !problem.empty())
      return Usage("la cadena de conexión no es válida: " + problem);
    settings.DriverName = "PG";
    settings.ConnInfo = target;
    settings.Password = environment.Get("VELORA_DB_PASSWORD").value_or("");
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
    const std::string generated = CreateDemoUser(database, environment.Get("VELORA_DEMO_PASSWORD"));
    if (generated.empty()) {
      std::cerr
          << "velora-demodb: usuario ADMIN creado con la contraseña de VELORA_DEMO_PASSWORD\n";
    } else {
      std::cout << "velora-demodb: usuario ADMIN, contraseña " << generated
                << " (se muestra esta única vez)" << std::endl;
    }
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
