#include "run_options.h"

#include <velora/platform/parse.h>
#include <velora/platform/text.h>

#include <cctype>
#include <string_view>

namespace velora {

const char* const kRunUsage =
    "Uso: velora-run [--server HOST:PUERTO|URL] [--company N] [--user CODIGO] [--type 0|1]\n"
    "                [--where COLUMNA OPERADOR VALOR]... [--errors ARCHIVO]\n"
    "                [--report ARCHIVO.pdf|ARCHIVO.txt]\n"
    "\n"
    "Integra en el sistema de negocio los empleados de la empresa elegidos con las\n"
    "condiciones, con el mismo lanzamiento que el formulario del proceso, y muestra el\n"
    "progreso y el resumen.\n"
    "  --server    servidor de aplicaciones remoto (DCOM); sin él, el servidor en proceso\n"
    "              sobre la base de la suite ($VELORA_ROOT/Datos/velora.db)\n"
    "  --company   empresa (por omisión 1)\n"
    "  --user      usuario (por omisión ADMIN); la contraseña se toma de VELORA_RUN_PASSWORD\n"
    "              o se pide sin eco cuando la entrada es una terminal\n"
    "  --type      0 socio de negocio (por omisión), 1 empleado\n"
    "  --where     condición sobre una columna de la lista: =, <>, <, <=, >, >=, LIKE,\n"
    "              NOT LIKE, o IS NULL / IS NOT NULL sin valor; se puede repetir\n"
    "  --errors    archivo de texto donde se escribe la lista de errores de la ejecución\n"
    "              (sin él, la lista va a la salida de errores)\n"
    "  --report    archivo donde se escribe el reporte de errores de la ejecución, en PDF\n"
    "              (.pdf) o en texto (.txt)\n"
    "Salida: 0 éxito, 1 ejecución con errores, 2 uso incorrecto o falla antes de la ejecución.\n";

namespace {

bool AllDigits(std::string_view pStText) {
  return !pStText.empty() && pStText.find_first_not_of("0123456789") == std::string_view::npos;
}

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
    const std::string port = pStServer.substr(colon + 1);
    if (AllDigits(port) && port.size() <= 5) {
      const int number = std::stoi(port);
      if (number >= 1 && number <= 65535) return;
    }
  }
  throw EUsage("--server espera HOST:PUERTO o una URL http(s)://: " + pStServer);
}

bool TakesNoValue(std::string_view pStOperator) {
  const std::string op = UpperCase(Trim(pStOperator));
  return op == "IS NULL" || op == "IS NOT NULL";
}

}  // namespace

TRunOptions ParseRunOptions(std::span<char* const> pArgs) {
  TRunOptions options;
  std::size_t i = 0;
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
    } else if (option == "--where") {
      const std::string column = value(option);
      const std::string op = value(option);
      if (TakesNoValue(op)) {
        options.Conditions.emplace_back(column, op);
      } else {
        if (i + 1 >= pArgs.size())
          throw EUsage("falta el valor de la condición " + column + " " + op);
        options.Conditions.emplace_back(column, op, Variant(std::string(pArgs[++i])));
      }
    } else if (option == "--errors") {
      options.ErrorsFile = value(option);
    } else if (option == "--report") {
      options.ReportFile = value(option);
      std::string ext = options.ReportFile.extension().string();
      for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (ext != ".pdf" && ext != ".txt")
        throw EUsage("--report espera un archivo .pdf o .txt: " + options.ReportFile.string());
    } else if (option == "--password" || option.starts_with("--password=")) {
      throw EUsage(
          "la contraseña no se da como opción: use VELORA_RUN_PASSWORD o escríbala cuando se "
          "pida");
    } else {
      throw EUsage("opción desconocida: " + std::string(option));
    }
  }
  return options;
}

}  // namespace velora
