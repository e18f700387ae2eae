#pragma once
// File system tests. An exclusive open holds an advisory lock for its lifetime, so two exclusive
// opens of one file, from this process or another, never both succeed; that is how "no sharing
// allowed to others" is kept on this system.

#include <filesystem>
#include <optional>
#include <string>

#include <velora/platform/api.h>

namespace velora {

VELORA_API bool FileExists(const std::filesystem::path& pPath) noexcept;
VELORA_API bool DirectoryExists(const std::filesystem::path& pPath) noexcept;
// Creates the folder and every missing parent; true when it exists afterwards.
VELORA_API bool ForceDirectories(const std::filesystem::path& pPath) noexcept;

// The full path of the running executable; empty when the system does not tell it.
VELORA_API std::string ExecutableFileName();

// The whole content of a regular file; nothing when it is missing, not a regular file (a
// folder, a FIFO) or cannot be read.
VELORA_API std::optional<std::string> ReadFileContent(const std::filesystem::path& pPath);

enum class TOpenMode { Read, Write, ReadWrite };

// An existing file opened with no sharing allowed to others; never creates the file.
class VELORA_API TExclusiveFile {
 public:
  TExclusiveFile() noexcept = default;
  ~TExclusiveFile();
  TExclusiveFile(TExclusiveFile&& pOther) noexcept;
  TExclusiveFile& operator=(TExclusiveFile&& pOther) noexcept;
  TExclusiveFile(const TExclusiveFile&) = delete;
  TExclusiveFile& operator=(const TExclusiveFile&) = delete;

  // Opens the file; false (and errno set) when it is missing, not a regular file, not permitted
  // (a file without any write permission is read-only for writing, also to root) or held by
  // another exclusive open.
  bool Open(const std::filesystem::path& pPath, TOpenMode pMode) noexcept;
  void Close() noexcept;
  bool IsOpen() const noexcept { return FHandle >= 0; }
  int Handle() const noexcept { return FHandle; }

 private:
  int FHandle = -1;
};

// Resolves each component of a path without regard to case (ASCII letters), as on the original
// platform: an existing exact name wins, else the first matching name in byte order; from the
// first component that cannot be found on, the rest is kept as given.
//   ResolvePathNoCase("/opt/velora/version/textos.ini") -> "/opt/velora/Version/Textos.ini"
VELORA_API std::filesystem::path ResolvePathNoCase(const std::filesystem::path& pPath);

}  // namespace velora
