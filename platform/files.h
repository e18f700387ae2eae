#pragma once
// File system tests. An exclusive open holds an advisory lock for its lifetime, so two exclusive
// opens of one file, from this process or another, never both succeed; that is how "no sharing
// allowed to others" is kept on this system.

#include <filesystem>
#include <string>

namespace velora {

bool FileExists(const std::filesystem::path& pPath) noexcept;
bool DirectoryExists(const std::filesystem::path& pPath) noexcept;
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::filesystem::path& pPath) noexcept;

enum class TOpenMode { Read, Write, ReadWrite };

// An existing file opened with no sharing allowed to others; never creates the file.
class TExclusiveFile {
 public:
  TExclusiveFile() noexcept = default;
  ~TExclusiveFile();
  TExclusiveFile(TExclusiveFile&& pOther) noexcept;
  TExclusiveFile& operator=(TExclusiveFile&& pOther) noexcept;
  TExclusiveFile(const TExclusiveFile&) = delete;
  TExclusiveFile& operator=(const TExclusiveFile&) = delete;

  // Opens the file; false (and errno set) when it is missing, not permitted or held by another.
  bool Open(const std::filesystem::path& pPath, TOpenMode pMode) noexcept;
  void Close() noexcept;
  bool IsOpen() const noexcept { return FHandle >= 0; }
  int Handle() const noexcept { return FHandle; }

 private:
  int FHandle = -1;
};

// Resolves each component of a path without regard to case, as on the original platform; the
// part that cannot be found is kept as given.
std::filesystem::path ResolvePathNoCase(const std::filesystem::path& pPath);

}  // namespace velora
