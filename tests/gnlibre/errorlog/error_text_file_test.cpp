#include <velora/gnlibre/errorlog/error_text_file.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <velora/platform/exceptions.h>
#include "tests/support/expect_raises.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using testing::ExpectRaises;
using velora::testing::FileContent;
using velora::testing::TTempFolder;

TEST(ErrorTextFile, WritesEachTitleAsACrLfLineWithATrailingBlank) {
  const TTempFolder folder("velora-errtxt");
  const auto path = folder.Path() / "errores.txt";
  {
    TErrorTextFile file;
    file.Open(path);
    file.WriteTitle("Titulo");
    file.WriteTitle("ñandú");
    // Each title reaches the system at once.
    EXPECT_EQ(FileContent(path), "Titulo \r\nñandú \r\n");
  }
  // A second open appends; nothing written earlier is lost.
  {
    TErrorTextFile file;
    file.Open(path);
    file.WriteTitle("");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(FileContent(path), "Titulo \r\nñandú \r\n \r\n");
}

TEST(ErrorTextFile, FailuresRaiseInOutErrorsNamingTheErrorFile) {
  const TTempFolder folder("velora-errtxt");
  const char* const kNotOpen =
      "Error al escribir en el archivo de errores: el archivo no está abierto";
  TErrorTextFile file;
  ExpectRaises<EInOutError>([&] { file.WriteTitle("x"); }, kNotOpen);
  const auto missing = folder.Path() / "no" / "x.txt";
  ExpectRaises<EInOutError>(
      [&] { file.Open(missing); },
      "Error al abrir el archivo de errores: " + missing.string() + ": " + std::strerror(ENOENT));
  EXPECT_FALSE(file.IsOpen());

  file.Open(folder.Path() / "cerrado.txt");
  file.Close();
  EXPECT_THROW(file.WriteTitle("x"), EInOutError);

  // A device that refuses every write.
  file.Open("/dev/full");
  try {
    file.WriteTitle("x");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(),
              std::string("Error al escribir en el archivo de errores: ") + std::strerror(ENOSPC));
    EXPECT_EQ(e.ErrorCode(), ENOSPC);
  }
}

}  // namespace
}  // namespace velora
