#include <velora/platform/files.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <velora/platform/text.h>

namespace velora {
namespace {

std::optional<struct stat> StatOf(const std::filesystem::path& pPath) noexcept {
  struct stat info {};
  if (pPath.empty() || ::stat(pPath.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// Closes a descriptor without losing the errno of the failure that made us close it.
void CloseKeepingErrno(int pInHandle) noexcept {
  const int saved = errno;
  ::close(pInHandle);
  errno = saved;
}

}  // namespace

bool FileExists(const std::filesystem::path& pPath) noexcept {
  const auto info = StatOf(pPath);
  return info && S_ISREG(info->st_mode);
}

bool DirectoryExists(const std::filesystem::path& pPath) noexcept {
  const auto info = StatOf(pPath);
  return info && S_ISDIR(info->st_mode);
}

bool ForceDirectories(const std::filesystem::path& pPath) noexcept {
  if (pPath.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(pPath, error);
  return DirectoryExists(pPath);
}

std::string ExecutableFileName() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.string();
}

std::optional<std::string> ReadFileContent(const std::filesystem::path& pPath) {
  // Non-blocking so that a FIFO in place of the file cannot hang the caller.
  const int handle = ::open(pPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (handle < 0) return std::nullopt;
  struct TCloser {
    int Handle;
    ~TCloser() { CloseKeepingErrno(Handle); }
  } closer{handle};
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(handle, buffer, sizeof buffer);
    if (got == 0) return content;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

TExclusiveFile::~TExclusiveFile() { Close(); }

TExclusiveFile::TExclusiveFile(TExclusiveFile&& pOther) noexcept : FHandle(pOther.FHandle) {
  pOther.FHandle = -1;
}

TExclusiveFile& TExclusiveFile::operator=(TExclusiveFile&& pOther) noexcept {
  if (this != &pOther) {
    Close();
    FHandle = pOther.FHandle;
    pOther.FHandle = -1;
  }
  return *this;
}

bool TExclusiveFile::Open(const std::filesystem::path& pPath, TOpenMode pMode) noexcept {
  Close();
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // non-blocking so a FIFO cannot hang the open
  switch (pMode) {
    case TOpenMode::Read: flags |= O_RDONLY; break;
    case TOpenMode::Write: flags |= O_WRONLY; break;
    case TOpenMode::ReadWrite: flags |= O_RDWR; break;
  }
  const int handle = ::open(pPath.c_str(), flags);
  if (handle < 0) return false;
  struct stat info {};
  if (::fstat(handle, &info) != 0) {
    CloseKeepingErrno(handle);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(handle);
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // A file nobody may write is read-only, also for a privileged user the kernel would let in.
  if (pMode != TOpenMode::Read && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    ::close(handle);
    errno = EACCES;
    return false;
  }
  // The lock belongs to this open; any other exclusive open, here or in another process, fails.
  if (::flock(handle, LOCK_EX | LOCK_NB) != 0 ||
      ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK) != 0) {
    CloseKeepingErrno(handle);
    return false;
  }
  FHandle = handle;
  return true;
}

void TExclusiveFile::Close() noexcept {
  if (FHandle >= 0) {
    ::close(FHandle);  // releases the lock
    FHandle = -1;
  }
}

std::filesystem::path ResolvePathNoCase(const std::filesystem::path& pPath) {
  std::filesystem::path resolved;
  auto component = pPath.begin();
  for (; component != pPath.end(); ++component) {
    const std::filesystem::path exact = resolved / *component;
    std::error_code error;
    if (*component == "." || *component == ".." || component->empty() ||
        std::filesystem::symlink_status(exact, error).type() !=
            std::filesystem::file_type::not_found) {
      resolved = exact;
      continue;
    }
    // Of several names differing only in case, the first in byte order is taken, whatever the
    // order the folder lists them in.
    std::optional<std::filesystem::path> match;
    const std::filesystem::path folder = resolved.empty() ? std::filesystem::path(".") : resolved;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::filesystem::path name = entry->path().filename();
      if (SameText(name.native(), component->native()) && (!match || name < *match)) match = name;
    }
    if (!match) break;
    resolved /= *match;
  }
  for (; component != pPath.end(); ++component) resolved /= *component;
  return resolved;
}

}  // namespace velora
