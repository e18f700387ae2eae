#pragma once
// A fresh folder below /tmp for one test, removed with everything in it afterwards (also when a
// test took away its permissions).
//   const velora::testing::TTempFolder folder("velora-flags");
//   const auto path = folder.Write("a/b.txt", "hola");   // folder.Path() / "a/b.txt"
//   EXPECT_EQ(FileContent(path), "hola");

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <velora/platform/files.h>

namespace velora::testing {

class TTempFolder {
 public:
  // pStRoot: where the folder goes (a benchmark puts it in memory, /dev/shm, to leave the disk out).
  explicit TTempFolder(std::string_view pStPrefix, std::string_view pStRoot = "/tmp") {
    std::string pattern = std::string(pStRoot) + "/" + std::string(pStPrefix) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return FPath; }
  // Writes a file below the folder, its missing folders created; its full path.
  std::filesystem::path Write(const std::filesystem::path& pName,
                              std::string_view pStContent = "x") const {
    const std::filesystem::path path = FPath / pName;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << pStContent;
    return path;
  }

 private:
  std::filesystem::path FPath;
};

// A file's whole content; "<missing>" when there is no such file, so that a failed comparison
// shows which case it was.
inline std::string FileContent(const std::filesystem::path& pPath) {
  return ReadFileContent(pPath).value_or("<missing>");
}

}  // namespace velora::testing
