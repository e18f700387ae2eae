#include "gnlibre/errorlog/error_text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/exceptions.h"

namespace velora {
namespace {

std::string ReadAll(const std::filesystem::path& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::filesystem::path TempPath(const char* pName) {
  return std::filesystem::temp_directory_path() /
         (std::string("velora_errtxt_") + pName + "_" + std::to_string(::getpid()) + ".txt");
}

TEST(ErrorTextFile, WritesEachTitleAsALineWithATrailingBlank) {
  const auto path = TempPath("lines");
  std::filesystem::remove(path);
  {
    TErrorTextFile file;
    file.Open(path);
    file.WriteTitle("Titulo");
    file.WriteTitle("ñandú");
  }
  EXPECT_EQ(ReadAll(path), "Titulo \nñandú \n");
  // A second open appends; nothing written earlier is lost.
  {
    TErrorTextFile file;
    file.Open(path);
    file.WriteTitle("");
  }
  EXPECT_EQ(ReadAll(path), "Titulo \nñandú \n \n");
  std::filesystem::remove(path);
}

TEST(ErrorTextFile, FailuresRaiseInOutErrors) {
  TErrorTextFile file;
  try {
    file.WriteTitle("x");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "Error GrabarTitulo: el archivo de errores no está abierto");
  }
  EXPECT_THROW(file.Open("/nonexistent-folder-velora/x.txt"), EInOutError);
  EXPECT_FALSE(file.IsOpen());

  const auto path = TempPath("closed");
  file.Open(path);
  file.Close();
  EXPECT_THROW(file.WriteTitle("x"), EInOutError);
  std::filesystem::remove(path);

  // A device that refuses every write.
  if (std::filesystem::exists("/dev/full")) {
    file.Open("/dev/full");
    EXPECT_THROW(file.WriteTitle("x"), EInOutError);
  }
}

}  // namespace
}  // namespace velora
