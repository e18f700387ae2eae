#include "gnlibre/errorlog/error_text_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/exceptions.h"

namespace velora {

namespace {

[[noreturn]] void RaiseInOut(std::string_view pStStep, int pInErrno) {
  std::string message(pStStep);
  message += std::strerror(pInErrno);
  throw EInOutError(std::move(message), pInErrno);
}

}  // namespace

void TErrorTextFile::Open(const std::filesystem::path& pPath) {
  Close();
  std::FILE* file = std::fopen(pPath.c_str(), "a");
  if (file == nullptr) RaiseInOut("Error al abrir el archivo de errores: ", errno);
  FFile.reset(file);
}

void TErrorTextFile::Close() noexcept { FFile.reset(); }

void TErrorTextFile::WriteTitle(std::string_view pStText) {
  if (!FFile) throw EInOutError("Error GrabarTitulo: el archivo de errores no está abierto", EBADF);
  std::string line(pStText);
  line += " \n";
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), FFile.get()) != line.size() ||
      std::fflush(FFile.get()) != 0) {
    const int code = errno != 0 ? errno : EIO;
    std::clearerr(FFile.get());
    RaiseInOut("Error GrabarTitulo: ", code);
  }
}

}  // namespace velora
