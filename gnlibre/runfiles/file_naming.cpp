#include <velora/gnlibre/runfiles/file_naming.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>
#include <velora/platform/number_format.h>
#include <velora/platform/random.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velora::runfiles {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxRandomDraws = 1000;

// A file nobody may write to. The open below would still succeed for root, which ignores
// permission bits, so the mode is checked first: a read-only file is refused to every user.
bool IsReadOnly(const fs::path& pPath) noexcept {
  std::error_code error;
  const fs::perms perms = fs::status(pPath, error).permissions();
  if (error) return false;  // the open below decides
  constexpr fs::perms kAnyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return (perms & kAnyWrite) == fs::perms::none;
}

// An existing file opened with no sharing, closed again at once.
bool CanOpenExclusive(const fs::path& pPath, TOpenMode pMode) noexcept {
  if (IsReadOnly(pPath)) return false;
  TExclusiveFile file;
  return file.Open(pPath, pMode);
}

[[noreturn]] void RaiseTooLong(const std::string& pStName, std::size_t pInBytes,
                               const char* pStLimit, long pInLimit) {
  throw EInOutError(
      "Nombre de archivo demasiado largo para la función GenerarSecuenciaArchivo: " + pStName +
          " (" + std::to_string(pInBytes) + " bytes; el sistema de archivos admite " + pStLimit +
          " = " + std::to_string(pInLimit) + ")",
      ENAMETOOLONG);
}

// Anything of that name, a folder or a dangling link included, takes it: only a name that
// nothing holds can be created as a new file. A name the file system cannot hold is no free
// name either: the caller could never create it, so it is an error naming the limit.
bool NameTaken(const std::string& pStPath) {
  const std::size_t slash = pStPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pStPath.substr(0, slash + 1);
  const std::size_t nameBytes = pStPath.size() - (slash == std::string::npos ? 0 : slash + 1);
  long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  if (nameBytes > static_cast<std::size_t>(nameMax))
    RaiseTooLong(pStPath, nameBytes, "NAME_MAX", nameMax);
  if (pStPath.size() >= PATH_MAX) RaiseTooLong(pStPath, pStPath.size(), "PATH_MAX", PATH_MAX);
  struct stat info {};
  if (::lstat(pStPath.c_str(), &info) == 0) return true;
  // A folder of the path that is itself too long.
  if (errno == ENAMETOOLONG) RaiseTooLong(pStPath, pStPath.size(), "NAME_MAX", NAME_MAX);
  return false;
}

std::string NoFreeName(std::string_view pStFileName) {
  return "No hay un nombre de archivo disponible para la función GenerarSecuenciaArchivo: " +
         std::string(pStFileName);
}

}  // namespace

std::string NumberedFileName(std::string_view pStFileName, int16_t pSmContador) {
  const std::size_t slash = pStFileName.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view folder = pStFileName.substr(0, nameStart);
  const std::string_view name = pStFileName.substr(nameStart);
  const std::size_t dot = name.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
  char number[12];
  std::snprintf(number, sizeof number, "%.3d", static_cast<int>(pSmContador));
  std::string candidate;
  candidate.reserve(pStFileName.size() + 8);
  candidate.append(folder).append(base).append("_").append(number).append(extension);
  return candidate;
}

std::string GenerarSecuenciaArchivo(std::string_view pStFileName, bool pBoUseExist) {
  for (int32_t counter = 1; counter <= INT16_MAX; ++counter) {
    const std::string candidate = NumberedFileName(pStFileName, static_cast<int16_t>(counter));
    if (!NameTaken(candidate)) return candidate;
    if (pBoUseExist && FileExists(candidate) && !ArchivoenUso(candidate)) return candidate;
  }
  throw EInOutError(NoFreeName(pStFileName));
}

void GenerarSecuenciaArchivo(std::string_view pStFileName, std::string_view pStFileExt,
                             std::string& pStArchivoError) {
  Randomize();
  for (int draw = 0; draw < kMaxRandomDraws; ++draw) {
    pStArchivoError.assign(pStFileName)
        .append(FormatFloat("00#", GlobalRandom().Next(100)))
        .append(".")
        .append(pStFileExt);
    if (!NameTaken(pStArchivoError)) return;
    // Only a regular file opens; a folder or a broken link of that name makes us draw again.
    if (CanOpenExclusive(pStArchivoError, TOpenMode::Write)) return;
  }
  throw EInOutError(NoFreeName(std::string(pStFileName) + "." + std::string(pStFileExt)));
}

bool ArchivoenUso(std::string_view pStFileName) {
  const fs::path path(pStFileName);
  if (!FileExists(path)) return false;
  return !CanOpenExclusive(path, TOpenMode::ReadWrite);
}

}  // namespace velora::runfiles
