#pragma once
// The texts of an error-log entry: the cleaned message, the code text and the entry itself.
// Pure functions; lengths count code points.

#include <cstddef>
#include <string>
#include <string_view>

#include <velora/platform/variant.h>

namespace velora {

// Longest entry that an insert, a cached GrabarLog row or the client-side list keeps.
inline constexpr std::size_t kLongTxtErro = 1024;

// Removes, ignoring case and one tag after the other, the data-access tags "[Phys]", "[ODBC]",
// "[Microsoft]", "[SQL Server Native Client 10.0]" (11.0, 12.0), "[SQL Server]", "dbo." and
// "[Firedac]": "[microsoft][SQL Server]Falla en dbo.T" -> "Falla en T".
std::string DepurarMensajeError(std::string_view pStMensaje);

// The code as written in an entry: a value that converts to a number is written as a whole
// number with pattern "0" ("0012" -> "12", 12.0 -> "12", unassigned -> "0"); any other value as
// its text ("A12" -> "A12", null -> "").
std::string CodigoTexto(const Variant& pVaCodigo);

// "<b>" + code text + ":</b>  " + message.
std::string EntradaConCodigo(const Variant& pVaCodigo, std::string_view pStMensaje);

// The first kLongTxtErro code points of an entry.
std::string CortarEntrada(std::string_view pStEntrada);

// The program code taken from an executable's file name: the folder dropped and every ".exe",
// in any case, removed ("/opt/suite/HOST.EXE" -> "HOST").
std::string ProgramCodeFromExecutable(std::string_view pStExecutable);

}  // namespace velora
