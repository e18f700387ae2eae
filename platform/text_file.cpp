/*
 * Writes lines straight to a POSIX descriptor owned by one object. Open stores the descriptor in
 * FHandle only after its checks have passed, so a failed Open leaves the object closed, even if
 * another file was open before. WriteLine needs an open file.
 */
#include <velora/platform/text_file.h>

#include <fcntl.h>
#include <sys/stat.h>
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
  // A destructor has no way to report a failed close; Close does.
  if (FHandle >= 0) ::close(FHandle);
}

void TTextFile::Open(const std::filesystem::path& pPath, TTextFileMode pMode) {
  if (FHandle >= 0) {
    ::close(FHandle);
    FHandle = -1;
  }
  const std::string step = "Error al abrir el " + FDescription + ": " + pPath.string() + ": ";
  const auto notRegular = [&] { throw EInOutError(step + "no es un archivo regular", EINVAL); };
  // Non-blocking, so that a FIFO without a reader fails at once instead of waiting for one;
  // emptied only once it is known to be a regular file, never a device or a pipe.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                    (pMode == TTextFileMode::Append ? O_APPEND : 0);
  const int handle = ::open(pPath.c_str(), flags, 0666);
  if (handle < 0) {
    const int error = errno;
    struct stat info {};
    // ENXIO is what a FIFO without a reader gives here; stat tells it from other causes so that
    // the message names the real reason.
    if (error == ENXIO && ::stat(pPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) notRegular();
    RaiseInOut(step, error);
  }
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(handle);
    notRegular();
  }
  if (pMode == TTextFileMode::Replace && ::ftruncate(handle, 0) != 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(handle);
    RaiseInOut(step, error);
  }
  ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  FHandle = handle;
}

void TTextFile::WriteLine(std::string_view pStLine) {
  if (FHandle < 0)
    throw EInOutError("Error al escribir en el " + FDescription + ": el archivo no está abierto",
                      EBADF);
  std::string line(pStLine);
  line += "\r\n";
  std::size_t written = 0;
  // A write may take only part of the line, so the rest is sent from where it stopped; after EINTR
  // nothing was written and the call is repeated.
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
  // Cleared before closing, so that a failure still leaves the object closed and the destructor
  // does not close the same number again.
  FHandle = -1;
  if (::close(handle) != 0) {
    const int error = errno;
    RaiseInOut("Error al cerrar el " + FDescription + ": ", error);
  }
}

}  // namespace velora
