#include <velora/platform/text_file.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <velora/platform/exceptions.h>

namespace velora {

namespace {

[[noreturn]] void RaiseInOut(std::string pStMessage, int pInErrno) {
  pStMessage += std::strerror(pInErrno);
  throw EInOutError(std::move(pStMessage), pInErrno);
}

}  // namespace

TTextFile::~TTextFile() {
  if (FHandle >= 0) ::close(FHandle);
}

void TTextFile::Open(const std::filesystem::path& pPath, TTextFileMode pMode) {
  if (FHandle >= 0) {
    ::close(FHandle);
    FHandle = -1;
  }
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (pMode == TTextFileMode::Append ? O_APPEND : O_TRUNC);
  const int handle = ::open(pPath.c_str(), flags, 0666);
  if (handle < 0) {
    const int error = errno;
    RaiseInOut("Error al abrir el " + FDescription + ": " + pPath.string() + ": ", error);
  }
  FHandle = handle;
}

void TTextFile::WriteLine(std::string_view pStLine) {
  if (FHandle < 0)
    throw EInOutError("Error al escribir en el " + FDescription + ": el archivo no está abierto",
                      EBADF);
  std::string line(pStLine);
  line += "\r\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = ::write(FHandle, line.data() + written, line.size() - written);
    if (count < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      RaiseInOut("Error al escribir en el " + FDescription + ": ", error);
    }
    written += static_cast<std::size_t>(count);
  }
}

void TTextFile::Close() {
  if (FHandle < 0) return;
  const int handle = FHandle;
  FHandle = -1;
  if (::close(handle) != 0) {
    const int error = errno;
    RaiseInOut("Error al cerrar el " + FDescription + ": ", error);
  }
}

}  // namespace velora
