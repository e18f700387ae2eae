#pragma once
// Output file names that can be written in folders where earlier runs left files of the same
// name and where another program may still hold one open. The path delimiter is "/" only; a
// backslash is an ordinary character of a file name on this system.

#include <cstdint>
#include <string>
#include <string_view>

#include <velora/platform/api.h>

namespace velora::runfiles {

// The numbered name of the series: folder + base + "_" + the counter in at least three digits
// + the last extension, built with "%s%s_%s%s" (a pure function; nothing is looked up):
// NumberedFileName("/salida/datos.2024.csv", 1) is "/salida/datos.2024_001.csv", with 1000
// "/salida/datos.2024_1000.csv"; "/salida/resumen" and 7 give "/salida/resumen_007".
VELORA_API std::string NumberedFileName(std::string_view pStFileName, int16_t pSmContador);

// The first of <folder>/<base>_001<ext>, _002, ..., _999, _1000, ... that does not exist or,
// with pBoUseExist, that exists and is not in use (ArchivoenUso). The extension is the last one
// of the file name: "/salida/datos.2024.csv" gives "/salida/datos.2024_001.csv". The given name
// itself is never returned. A folder or a broken link of a candidate's name takes the name
// too. When every number up to 32767 is taken, raises EInOutError; so does a candidate longer
// than the file system holds (NAME_MAX bytes for the name, PATH_MAX for the path; the message
// names the limit).
std::string GenerarSecuenciaArchivo(std::string_view pStFileName, bool pBoUseExist);

// pStFileName + a random number from "000" to "099" + "." + pStFileExt, drawn again while the
// name is taken and cannot be opened for writing with no sharing (a read-only file, a folder
// or a broken link counts as not openable); the random generator is reseeded from the clock on
// every call. After 1000 draws, or for a name longer than the file system holds, raises
// EInOutError; pStArchivoError then holds the last name drawn.
void GenerarSecuenciaArchivo(std::string_view pStFileName, std::string_view pStFileExt,
                             std::string& pStArchivoError);

// True when the file exists and cannot be opened for reading and writing with no sharing: held
// by another, no write permission for anyone (the read-only attribute, whoever asks, root
// included), or access denied. A missing file is not in use.
bool ArchivoenUso(std::string_view pStFileName);

}  // namespace velora::runfiles
