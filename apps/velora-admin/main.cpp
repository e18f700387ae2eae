// velora-admin: the operator's administration of the application server's users, on the
// server's database, with the server's own hashing and sign-in rules.
//   velora-admin --sqlite /var/lib/velora/velora.db user add ANA --type U --companies 1,2
//   velora-admin --config /etc/velora/vnmpidun-server.ini user unlock ADMIN
//   printf '%s\n' "$CLAVE" | velora-admin user passwd ANA      # from a script
// The database comes from --sqlite, --pg or the [Database] section of --config, else from
// VELORA_DB_* (as vnmpidun-server). Passwords are read without echo from the terminal (twice),
// or as one line of standard input when it is no terminal; never from the command line.
// Exit codes: 0 done, 1 failure, 2 bad use.

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <velora/data/sdatabase.h>
#include <velora/data/sql_dialect.h>
#include <velora/platform/clock.h>
#include <velora/platform/date_format.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/parse.h>
#include <velora/platform/text.h>
#include <velora/platform/settings_layers.h>
#include <velora/server/server_settings.h>
#include <velora/server/server_users.h>
#include <velora/server/user_admin.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs a single user order per process. main gathers the options that stand before the word user
// into settings sources, loads the database settings from them, opens the database and makes sure
// the server schema is there, then hands the remaining words to UserCommand. That function checks
// the words, reads a password where the order needs one, and calls the server library for the
// lookup or change. Failures travel as exceptions up to main, which alone turns them into exit
// codes, so the type thrown decides between 1 and 2.
constexpr const char* kUsage =
    "Uso: velora-admin [--config ARCHIVO.ini | --sqlite ARCHIVO | --pg CONNINFO] user ORDEN\n"
    "       velora-admin --version | --help\n"
    "\n"
    "Administra los usuarios del servidor de aplicaciones (tablas VS_USUAR y VS_USEMP).\n"
    "Órdenes:\n"
    "  user add CODIGO [--type TIPO] [--companies 1,2]   crea el usuario y pide su contraseña\n"
    "  user passwd CODIGO        nueva contraseña (también desbloquea y habilita)\n"
    "  user unlock CODIGO        borra los intentos fallidos y el bloqueo\n"
    "  user disable CODIGO       ninguna contraseña lo deja entrar (passwd lo habilita)\n"
    "  user companies CODIGO 1,2 las empresas en que trabaja\n"
    "  user list                 los usuarios, sus empresas, bloqueo y estado\n"
    "La contraseña se pide sin eco dos veces en una terminal, o se lee como una línea de la\n"
    "entrada estándar cuando no es una terminal; nunca como argumento.\n"
    "La base: --sqlite, --pg (la contraseña de VELORA_DB_PASSWORD o PGPASSFILE), la sección\n"
    "[Database] de --config, o VELORA_DB_* del entorno.\n"
    "Salida: 0 hecho, 1 falla, 2 uso incorrecto.\n";

// Marks a mistake in how the program was called, including an empty or mismatched password. main
// answers it with the usage text and exit code 2, while other exceptions give 1, so throw this
// type only for what the caller can correct on the command line or at the prompt.
class EUsage : public velora::Exception {
 public:
  using Exception::Exception;
};

// Restores the terminal's echo however the prompt ends.
class TEchoOff {
 public:
  TEchoOff() {
    // When the terminal's settings can't be read, FBoChanged stays false and the destructor leaves
    // the terminal alone, since FSaved then holds nothing worth restoring.
    if (tcgetattr(STDIN_FILENO, &FSaved) != 0) return;
    termios quiet = FSaved;
    // Only ECHO is cleared. The other flags keep their saved values, so line editing such as
    // backspace goes on working while the password is typed.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    FBoChanged = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~TEchoOff() {
    if (FBoChanged) tcsetattr(STDIN_FILENO, TCSANOW, &FSaved);
  }
  // A copy would restore the terminal a second time, possibly after something else had changed its
  // settings.
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  termios FSaved{};
  bool FBoChanged = false;
};

// Gives back a password that is never empty, or throws EUsage. End of input leaves the string
// empty and so ends in the same error. Callers run it before their database write, so a failed
// prompt changes nothing.
std::string ReadPassword(const std::string& pStUser) {
  std::string password;
  if (!isatty(STDIN_FILENO)) {
    std::getline(std::cin, password);
    // Input with Windows line ends leaves a carriage return after getline: "abc\r\n" arrives as
    // "abc\r" and becomes "abc". Kept, it would become part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) throw EUsage("la contraseña leída de la entrada está vacía");
    return password;
  }
  // The inner block ends the TEchoOff before the checks, so echo is back on before any error is
  // thrown. Prompts go to standard error, which keeps standard output for results, and the line
  // breaks are written here because the user's Enter isn't echoed.
  std::string again;
  {
    const TEchoOff quiet;
    std::cerr << "Contraseña nueva de " << pStUser << ": " << std::flush;
    std::getline(std::cin, password);
    std::cerr << "\nRepítala: " << std::flush;
    std::getline(std::cin, again);
    std::cerr << "\n";
  }
  if (password.empty()) throw EUsage("la contraseña está vacía");
  if (password != again) throw EUsage("las contraseñas no coinciden");
  return password;
}

// Cuts the list at its commas, keeping order and duplicates; a single bad item rejects the whole
// list. For "1,2" (size 3), the first pass takes "1" and moves start to 2, the second finds no
// comma, takes "2" up to the end and moves start to 4, which stops the loop.
std::vector<int16_t> ParseCompanies(std::string_view pStList) {
  std::vector<int16_t> companies;
  std::size_t start = 0;
  // The comparison includes equality so that the place after a trailing comma is still examined:
  // "1," has size 2, and start 2 yields an empty item instead of ending the loop unnoticed.
  while (start <= pStList.size()) {
    const std::size_t comma = std::min(pStList.find(',', start), pStList.size());
    const std::string item = velora::Trim(pStList.substr(start, comma - start));
    const std::optional<int32_t> value =
        item.size() <= 6 ? velora::TryStrToInt(item) : std::nullopt;
    if (!value || *value < INT16_MIN || *value > INT16_MAX)
      throw EUsage("se espera una lista de códigos de empresa enteros (1,2): " +
                   std::string(pStList));
    companies.push_back(static_cast<int16_t>(*value));
    start = comma + 1;
  }
  return companies;
}

// Shows an empty list as "-", so the column in the user listing is never blank.
std::string CompaniesText(const std::vector<int16_t>& pCompanies) {
  std::string text;
  for (const int16_t company : pCompanies)
    text += (text.empty() ? "" : ",") + std::to_string(company);
  return text.empty() ? "-" : text;
}

int ListUsers(velora::SDatabase& pDatabase) {
  // Taken once, so the locks of all the users are judged against the same moment.
  const velora::TDateTime now = velora::Now();
  for (const velora::TServerUserState& state : velora::ListServerUsers(pDatabase)) {
    std::cout << state.User.Code << "  tipo " << state.User.Type << "  empresas "
              << CompaniesText(state.User.Companies) << "  fallos " << state.FailedSignIns;
    // A lock whose end has passed is left out, though its time may still be stored with the user.
    if (state.LockedUntil && state.LockedUntil->Value() > now.Value())
      std::cout << "  bloqueado hasta "
                << velora::FormatDateTime("yyyy-mm-dd hh:nn:ss", *state.LockedUntil);
    if (state.Disabled) std::cout << "  deshabilitado";
    std::cout << "\n";
  }
  return 0;
}

// Expects the words after user, with the order first. Each branch checks its arguments before it
// calls the function that writes, and wrong arguments throw EUsage. The code is trimmed and
// uppercased once here, so " ana" and "ANA" name the same user in every order.
int UserCommand(velora::SDatabase& pDatabase, const std::vector<std::string>& pArgs) {
  if (pArgs.empty()) throw EUsage("falta la orden de user");
  const std::string& order = pArgs[0];
  if (order == "list") {
    if (pArgs.size() != 1) throw EUsage("user list no lleva argumentos");
    return ListUsers(pDatabase);
  }
  if (pArgs.size() < 2) throw EUsage("user " + order + " espera el código del usuario");
  const std::string code = velora::UpperCase(velora::Trim(pArgs[1]));
  if (order == "add") {
    // Without options the new user has type "U" and no companies.
    velora::TServerUser user{code, "U", {}};
    for (std::size_t i = 2; i < pArgs.size(); ++i) {
      // Each option takes the next word as its value, and the ++i below consumes it. A repeated
      // option replaces the earlier value.
      if (i + 1 >= pArgs.size()) throw EUsage("falta el valor de " + pArgs[i]);
      if (pArgs[i] == "--type") {
        user.Type = velora::UpperCase(velora::Trim(pArgs[++i]));
        if (user.Type.empty() || user.Type.size() > 2)
          throw EUsage("--type espera un tipo de usuario de 1 o 2 letras");
      } else if (pArgs[i] == "--companies") {
        user.Companies = ParseCompanies(pArgs[++i]);
      } else {
        throw EUsage("opción desconocida de user add: " + pArgs[i]);
      }
    }
    // Looked up before the password is asked for, so nobody types one for a code that is already
    // taken. This is a failure (exit 1), not bad use.
    if (velora::FindServerUser(pDatabase, code))
      throw velora::Exception("el usuario " + code + " ya existe; use user passwd o companies");
    velora::SaveServerUser(pDatabase, user, ReadPassword(code));
    std::cout << "velora-admin: usuario " << code << " creado\n";
    return 0;
  }
  const auto onlyCode = [&] {
    if (pArgs.size() != 2) throw EUsage("user " + order + " espera solo el código del usuario");
  };
  if (order == "passwd") {
    onlyCode();
    if (!velora::FindServerUser(pDatabase, code))
      throw velora::Exception("no existe el usuario " + code);
    velora::SetServerUserPassword(pDatabase, code, ReadPassword(code));
    std::cout << "velora-admin: contraseña de " << code << " cambiada\n";
  } else if (order == "unlock") {
    onlyCode();
    velora::UnlockServerUser(pDatabase, code);
    std::cout << "velora-admin: usuario " << code << " desbloqueado\n";
  } else if (order == "disable") {
    onlyCode();
    velora::DisableServerUser(pDatabase, code);
    std::cout << "velora-admin: usuario " << code << " deshabilitado\n";
  } else if (order == "companies") {
    if (pArgs.size() != 3) throw EUsage("user companies espera el código y la lista (1,2)");
    // The list is parsed in full before the call, so a bad item leaves the user's companies as
    // they were.
    velora::SetServerUserCompanies(pDatabase, code, ParseCompanies(pArgs[2]));
    std::cout << "velora-admin: empresas de " << code << ": " << pArgs[2] << "\n";
  } else {
    throw EUsage("orden desconocida: user " + order);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // What the program creates (databases, the business store, error lists) holds names,
  // contacts and password hashes: readable by its owner only.
  ::umask(077);
  std::vector<std::string> args(argv + 1, argv + argc);
  // The database: the defaults, the INI file of --config, the environment, then --sqlite or
  // --pg, key by key as for the server.
  velora::TSettingsSources sources;
  sources.Environment = velora::TEnvironment::OfProcess();
  // Declared outside the try because the last handler needs its Scrub; until Load succeeds it
  // holds only defaults.
  velora::TDatabaseSettings database;
  std::size_t i = 0;
  try {
    // Stops at the first word without a leading dash. With "--sqlite a.db user list", the value
    // moves i to 1, the loop moves it to 2, and args[2] is "user".
    for (; i < args.size() && args[i].starts_with("-"); ++i) {
      const std::string& option = args[i];
      if (option == "--help" || option == "-h") {
        std::cout << kUsage;
        return 0;
      }
      if (option == "--version") {
        std::cout << "velora-admin " << VELORA_VERSION << "\n";
        return 0;
      }
      // Tested before the missing value check, so "--password" alone and "--password=x" both get
      // this explanation.
      if (option.starts_with("--password"))
        throw EUsage("la contraseña no se da como argumento: se pide o se lee de la entrada");
      if (i + 1 >= args.size()) throw EUsage("falta el valor de " + option);
      const std::string value = args[++i];
      if (option == "--sqlite") {
        // Driver and file are set together, so the option also decides the driver, whatever the
        // INI file or environment names.
        sources.Options.push_back({"Database", "Driver", "SQLITE", option});
        sources.Options.push_back({"Database", "Database", value, option});
      } else if (option == "--pg") {
        if (velora::ConnInfoHoldsPassword(value))
          throw EUsage(
              "la cadena de conexión no debe llevar la contraseña; use VELORA_DB_PASSWORD");
        sources.Options.push_back({"Database", "Driver", "PG", option});
        sources.Options.push_back({"Database", "ConnInfo", value, option});
      } else if (option == "--config") {
        if (!std::filesystem::exists(value)) throw EUsage("no existe el archivo " + value);
        sources.IniFile = value;
      } else {
        throw EUsage("opción desconocida: " + option);
      }
    }
    if (i >= args.size() || args[i] != "user")
      throw EUsage(i >= args.size() ? "falta la orden (user ...)"
                                    : "orden desconocida: " + args[i]);
    database = velora::TServerSettings::Load(sources).Database;
    if (database.DriverName.empty())
      throw EUsage("falta la base de datos (--sqlite, --pg, --config o VELORA_DB_DRIVER)");
    // A SQLite file is opened, never created here: a wrong path would make an empty database.
    if (velora::DialectOf(database.DriverName) == velora::TSqlDialect::Sqlite &&
        !std::filesystem::is_regular_file(database.Database))
      throw velora::Exception("no existe la base " + database.Database);
    velora::SDatabase db(database);
    db.Open();
    // Runs before every order, even list, so the orders can count on the server's tables being
    // there.
    velora::CreateServerSchema(db);
    return UserCommand(
        db, std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
  } catch (const EUsage& e) {
    std::cerr << "velora-admin: " << e.what() << "\n\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "velora-admin: " << database.Scrub(e.what()) << "\n";
    return 1;
  }
}
