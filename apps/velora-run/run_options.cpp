/*
 * Turns the command line into a TRunOptions, builds the help text, and derives the default session
 * number of a user and company. ParseRunOptions walks the arguments once and hands the values with
 * a fixed form to small checkers, which throw EUsage with a message for the terminal. Values are
 * checked for form only: whether a column, server or run exists shows later, when the options are
 * used. The help takes its column lists from the same datasets the run selects from, so they
 * follow the data module.
 */
#include "run_options.h"

#include <velora/platform/parse.h>
#include <velora/platform/text.h>
#include <velora/run/tdtm_nmpidun.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace velora {

namespace {

constexpr const char* kUsageHead =
    "Uso: velora-run [--server HOST:PUERTO|URL] [--company N] [--user CODIGO] [--type 0|1]\n"
    "                [--where COLUMNA OPERADOR VALOR]... [--errors ARCHIVO]\n"
    "                [--report ARCHIVO.pdf|ARCHIVO.txt] [--json] [--dry-run]\n"
    "                [--rerun-failed GUID] [--session N]\n"
    "       velora-run runs [--server ...] [--company N] [--user CODIGO] [--json]\n"
    "       velora-run show GUID [--server ...] [--company N] [--user CODIGO] [--json]\n"
    "       velora-run --version | --help\n"
    "\n"
    "Integra en el sistema de negocio los empleados de la empresa elegidos con las\n"
    "condiciones, con el mismo lanzamiento que el formulario del proceso, y muestra el\n"
    "progreso y el resumen. \"runs\" lista las ejecuciones del usuario en la empresa;\n"
    "\"show GUID\" muestra una y, si es la última de la sesión, sus errores.\n"
    "  --server    servidor de aplicaciones remoto (DCOM); sin él, el servidor en proceso\n"
    "              sobre la base de la suite ($VELORA_ROOT/Datos/velora.db)\n"
    "  --company   empresa (por omisión 1)\n"
    "  --user      usuario (por omisión ADMIN); la contraseña se toma de VELORA_RUN_PASSWORD\n"
    "              o se pide sin eco cuando la entrada es una terminal\n"
    "  --type      0 socio de negocio (por omisión), 1 empleado\n"
    "  --where     condición sobre una columna de la lista: =, <>, <, <=, >, >=, LIKE,\n"
    "              NOT LIKE, IN con valores separados por comas (1,2,3), o IS NULL /\n"
    "              IS NOT NULL sin valor; se puede repetir. Fechas como 2020-01-01,\n"
    "              2020-01-01 08:30 o en el formato de la suite (dd/mm/aaaa)\n"
    "  --errors    archivo de texto donde se escribe la lista de errores de la ejecución\n"
    "              (sin él, la lista va a la salida de errores)\n"
    "  --report    archivo donde se escribe el reporte de errores de la ejecución, en PDF\n"
    "              (.pdf) o en texto (.txt)\n"
    "  --json      el resumen en JSON en la salida estándar (el progreso va a la de errores)\n"
    "  --dry-run   dice cuántos empleados tiene la selección y termina sin ejecutar\n"
    "  --rerun-failed GUID  selecciona exactamente los empleados cuyas filas fallaron en esa\n"
    "              ejecución (la última de la sesión: su lista de errores se conserva)\n"
    "  --session   número de sesión; por omisión uno fijo por usuario y empresa\n"
    "  Ctrl-C      la primera interrupción pide al servidor cancelar la ejecución y espera\n"
    "              su resumen; la segunda sale sin esperar\n";

// Separate from the head because RunUsage puts the column lists, known only at run time, between
// the two.
constexpr const char* kUsageTail =
    "Variables de entorno:\n"
    "  VELORA_RUN_PASSWORD   contraseña del usuario (nunca como opción)\n"
    "  VELORA_ROOT           carpeta de la suite (por omisión /opt/velora)\n"
    "  VELORA_SERVER_CONFIG  archivo INI del servidor en proceso\n"
    "  VELORA_DB_*           base de la suite del servidor en proceso (véase el README)\n"
    "  VELORA_BS_*           sistema de negocio del servidor en proceso (TARGET, DATABASE,\n"
    "                        URL, USER, PASSWORD, TIMEOUT_MS, RETRIES)\n"
    "  VELORA_INPROC_SERVERS registro de servidores en proceso (ProgID=ruta;...)\n"
    "  VELORA_INPROC_LOG     stderr muestra el registro de llamadas del servidor en proceso\n"
    "  VELORA_RPC_*          plazos del cliente RPC (CALL_TIMEOUT_MS, LONG_CALL_TIMEOUT_MS,\n"
    "                        CONNECT_TIMEOUT_MS)\n"
    "Salida: 0 éxito, 1 ejecución con errores (también cancelada), 2 uso incorrecto o una\n"
    "ejecución que no pudo empezar, 130 salida sin esperar tras una segunda interrupción.\n";

// Any type without a case reads as a number in the help, so a new type that isn't numeric needs a
// case of its own.
const char* TypeName(TFieldType pType) {
  switch (pType) {
    case TFieldType::String:
    case TFieldType::FixedChar:
    case TFieldType::Memo: return "texto";
    case TFieldType::Date:
    case TFieldType::DateTime: return "fecha";
    default: return "número";
  }
}

std::string ColumnsOf(const SClientDataSet& pDataset) {
  std::string text;
  for (int i = 0; i < pDataset.FieldCount(); ++i) {
    const TField& field = pDataset.Fields(i);
    // Pads the name to 10 characters: COD_EMPL has 8 and gets 2 spaces. The min keeps the unsigned
    // subtraction from wrapping on a longer name, which gets no padding.
    text += "    " + field.FieldName() +
            std::string(10 - std::min<std::size_t>(10, field.FieldName().size()), ' ') +
            TypeName(field.DataType()) +
            (field.DataType() == TFieldType::String || field.DataType() == TFieldType::FixedChar
                 ? " (" + std::to_string(field.Size()) + ")"
                 : std::string()) +
            ", " + field.DisplayLabel() + "\n";
  }
  return text;
}

}  // namespace

std::string RunUsage() {
  // The columns as the employee data module defines them.
  TDtmNmPidun dtm;
  return std::string(kUsageHead) + "Columnas de --where con --type 0 (socio de negocio):\n" +
         ColumnsOf(dtm.CdsNmPidun()) + "Columnas de --where con --type 1 (empleado):\n" +
         ColumnsOf(dtm.CdsContr()) + kUsageTail;
}

// The number must come out the same in every run, because show and --rerun-failed in main.cpp look
// up the error log by it. Changing the text that is hashed, or the hash, cuts users off from the
// log of their last run.
int32_t RunSessionId(const std::string& pStUser, int16_t pSmCompany) {
  // FNV-1a: stable across builds and machines, unlike std::hash.
  uint32_t hash = 2166136261u;
  // Trimming and upper case make " admin" and "ADMIN" the same user; company 1 then hashes
  // "velora-run:ADMIN:1".
  for (const char c : "velora-run:" + UpperCase(Trim(pStUser)) + ":" + std::to_string(pSmCompany)) {
    // Through an unsigned byte, since a negative char would spread its sign over the upper 24 bits
    // and give another number where char is signed.
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  // The remainder is 0 to 2147483646, so the result is 1 to 2147483647: it fits the signed type
  // and is in the range --session accepts.
  return static_cast<int32_t>(hash % 2147483647u) + 1;
}

namespace {

// Empty text is not a number here, which is what makes ParseCompany refuse a lone "-".
bool AllDigits(std::string_view pStText) {
  return !pStText.empty() && pStText.find_first_not_of("0123456789") == std::string_view::npos;
}

// Takes an optional minus and at most five digits, so the conversion can't meet a number too large
// for 32 bits. "32768" gets through the digit test and fails the range; "000001" is refused for
// its length, and "+5" for its sign.
int16_t ParseCompany(std::string_view pStText) {
  const std::string_view digits = pStText.starts_with('-') ? pStText.substr(1) : pStText;
  const std::optional<int32_t> value =
      AllDigits(digits) && digits.size() <= 5 ? TryStrToInt(pStText) : std::nullopt;
  if (!value || *value < INT16_MIN || *value > INT16_MAX)
    throw EUsage("--company espera un código de empresa entero (-32768 a 32767): " +
                 std::string(pStText));
  return static_cast<int16_t>(*value);
}

void CheckServer(const std::string& pStServer) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (StartsText(scheme, pStServer) && pStServer.size() > scheme.size()) return;
  }
  const std::size_t colon = pStServer.rfind(':');
  if (colon != std::string::npos && colon > 0 &&
      pStServer.find_first_of(" \t/") == std::string::npos) {
    const std::optional<int64_t> port =
        TryWholeNumber(std::string_view(pStServer).substr(colon + 1), 65535);
    if (port && *port >= 1) return;
  }
  throw EUsage("--server espera HOST:PUERTO o una URL http(s)://: " + pStServer);
}

// 36 characters between two braces make 38. With the brace at 0, the hyphens after groups of 8, 4,
// 4 and 4 digits fall on 9, 14, 19 and 24. The loop stops at the first mismatch and doesn't start
// on a wrong length, so it can't read past a short text.
void CheckGuid(const std::string& pStGuid) {
  bool valid = pStGuid.size() == 38 && pStGuid.front() == '{' && pStGuid.back() == '}';
  for (std::size_t i = 1; valid && i < 37; ++i) {
    const char c = pStGuid[i];
    valid = (i == 9 || i == 14 || i == 19 || i == 24) ? c == '-' : std::isxdigit(c) != 0;
  }
  if (!valid) throw EUsage("se espera el GUID de una ejecución ({8-4-4-4-12}): " + pStGuid);
}

// Tells the parser whether --where takes a third argument. The operator comes as one quoted
// argument, in any case, but with single spaces between its words.
bool TakesNoValue(std::string_view pStOperator) {
  const std::string op = UpperCase(Trim(pStOperator));
  return op == "IS NULL" || op == "IS NOT NULL";
}

}  // namespace

// Throws at the first bad argument, even after --help. An option given twice keeps its last value,
// except --where, whose conditions add up.
TRunOptions ParseRunOptions(std::span<char* const> pArgs) {
  TRunOptions options;
  std::size_t i = 0;
  // Moves the shared index onto the value, so the loop's own step then goes past it. The next
  // argument is taken even when it starts with a dash, which lets "--company -5" work. Blank
  // values are refused, others returned untrimmed.
  const auto value = [&](std::string_view pStOption) -> std::string {
    if (i + 1 >= pArgs.size()) throw EUsage("falta el valor de " + std::string(pStOption));
    std::string text = pArgs[++i];
    if (Trim(text).empty()) throw EUsage("el valor de " + std::string(pStOption) + " está vacío");
    return text;
  };
  for (; i < pArgs.size(); ++i) {
    const std::string_view option = pArgs[i];
    if (option == "--help" || option == "-h") {
      options.Help = true;
    } else if (option == "--version") {
      options.Version = true;
    } else if (option == "--json") {
      options.Json = true;
    } else if (option == "--dry-run") {
      options.DryRun = true;
    } else if (option == "--rerun-failed") {
      // Upper case because IsLatestOfSession in main.cpp compares GUIDs exactly.
      options.RerunFailed = UpperCase(Trim(value(option)));
      CheckGuid(options.RerunFailed);
    } else if (option == "--session") {
      const std::string text = value(option);
      const std::optional<int64_t> number = TryWholeNumber(text, INT32_MAX);
      if (!number || *number < 1)
        throw EUsage("--session espera un entero de 1 a 2147483647: " + text);
      options.Session = static_cast<int32_t>(*number);
    } else if (options.Command == TRunCommand::Run && option == "runs") {
      // Commands are recognized only while none has been given, so a second "runs" or "show" ends
      // as an unknown option.
      options.Command = TRunCommand::Runs;
    } else if (options.Command == TRunCommand::Run && option == "show") {
      options.Command = TRunCommand::Show;
      if (i + 1 >= pArgs.size()) throw EUsage("show espera el GUID de una ejecución");
      // Read without the value helper, to give show its own message; a blank GUID is left for
      // CheckGuid to refuse.
      options.Guid = UpperCase(Trim(pArgs[++i]));
      CheckGuid(options.Guid);
    } else if (option == "--server") {
      options.Server = value(option);
      CheckServer(options.Server);
    } else if (option == "--company") {
      options.Company = ParseCompany(value(option));
    } else if (option == "--user") {
      options.User = UpperCase(Trim(value(option)));
    } else if (option == "--type") {
      const std::string type = value(option);
      if (type != "0" && type != "1")
        throw EUsage("--type espera 0 (socio de negocio) o 1 (empleado): " + type);
      options.Type = type == "0" ? 0 : 1;
      // Tells a typed 0 from the default 0: without it, --rerun-failed takes the type of the
      // failed run.
      options.TypeGiven = true;
    } else if (option == "--where") {
      // Two statements, not two arguments of one call, because each reading moves the index and
      // the column must be read before the operator.
      const std::string column = value(option);
      const std::string op = value(option);
      if (TakesNoValue(op)) {
        options.Conditions.emplace_back(column, op);
      } else if (UpperCase(Trim(op)) == "IN") {
        if (i + 1 >= pArgs.size()) throw EUsage("falta la lista de la condición " + column + " IN");
        std::vector<Variant> values;
        // Read directly, so an empty list is let through here and gives one empty value.
        const std::string list = pArgs[++i];
        // For "1, 2" the comma is at 1, giving "1"; the next start is 2, no comma follows, so the
        // end, 4, stands in and gives "2"; start 5 ends the loop. The <= keeps the empty value
        // after a final comma.
        for (std::size_t start = 0; start <= list.size();) {
          const std::size_t comma = std::min(list.find(',', start), list.size());
          values.emplace_back(Trim(list.substr(start, comma - start)));
          start = comma + 1;
        }
        options.Conditions.emplace_back(column, op, Variant::ArrayOf(std::move(values)));
      } else {
        if (i + 1 >= pArgs.size())
          throw EUsage("falta el valor de la condición " + column + " " + op);
        // Also without the helper: an empty or blank value is a legitimate thing to compare with
        // and is passed on as typed.
        options.Conditions.emplace_back(column, op, Variant(std::string(pArgs[++i])));
      }
    } else if (option == "--errors") {
      options.ErrorsFile = value(option);
    } else if (option == "--report") {
      options.ReportFile = value(option);
      std::string ext = options.ReportFile.extension().string();
      // The cast is needed because tolower is undefined for negative chars. Only this copy is
      // lowered, so "R.PDF" is accepted and keeps its name.
      for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (ext != ".pdf" && ext != ".txt")
        throw EUsage("--report espera un archivo .pdf o .txt: " + options.ReportFile.string());
    } else if (option == "--password" || option.starts_with("--password=")) {
      // Caught before the unknown option case, which would print the argument, and the password in
      // it, to the terminal.
      throw EUsage(
          "la contraseña no se da como opción: use VELORA_RUN_PASSWORD o escríbala cuando se "
          "pida");
    } else {
      throw EUsage("opción desconocida: " + std::string(option));
    }
  }
  // Combinations aren't checked: Run in main.cpp looks at the command first, so --dry-run has no
  // effect on runs or show.
  return options;
}

}  // namespace velora
