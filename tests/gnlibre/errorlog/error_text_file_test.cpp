/*
 * Checks a text file of error titles by writing through TErrorTextFile and reading the bytes back
 * from disk. A file is opened, given titles and closed, and the same object may then be opened
 * again; opening appends to what is there. Writing while closed and opening or writing where the
 * system refuses must raise EInOutError with an exact message.
 */
#include <velora/gnlibre/errorlog/error_text_file.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <velora/platform/exceptions.h>
#include "tests/support/expect_raises.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using testing::ExpectRaises;
using velora::testing::FileContent;
using velora::testing::TFileSizeLimit;
using velora::testing::TTempFolder;

TEST(ErrorTextFile, WritesEachTitleAsACrLfLineWithATrailingBlank) {
  const TTempFolder folder("velora-errtxt");
  const auto path = folder.Path() / "errores.txt";
  {
    // The block ends without a call to Close, so it is the destructor that lets go of the file
    // before it is opened again.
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
    // An empty title still writes its blank and line end, three bytes.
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
  // The folder "no" does not exist, so the open fails with ENOENT.
  const auto missing = folder.Path() / "no" / "x.txt";
  ExpectRaises<EInOutError>(
      [&] { file.Open(missing); },
      "Error al abrir el archivo de errores: " + missing.string() + ": " + std::strerror(ENOENT));
  EXPECT_FALSE(file.IsOpen());

  file.Open(folder.Path() / "cerrado.txt");
  file.Close();
  EXPECT_THROW(file.WriteTitle("x"), EInOutError);

  // A write the system refuses.
  file.Open(folder.Path() / "lleno.txt");
  try {
    // With a limit of 0 bytes even the first write fails with EFBIG. The limit ends with the try
    // block, before the handler runs.
    const TFileSizeLimit limit(0);
    file.WriteTitle("x");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(),
              std::string("Error al escribir en el archivo de errores: ") + std::strerror(EFBIG));
    EXPECT_EQ(e.ErrorCode(), EFBIG);
  }

  // A FIFO without a reader, a device: refused at once, nothing written to them.
  const auto fifo = folder.Path() / "fifo";
  // Opening a FIFO for writing normally waits for a reader, so a missing check here would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& special : {fifo, std::filesystem::path("/dev/null")}) {
    try {
      file.Open(special);
      FAIL() << special << ": no exception";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "Error al abrir el archivo de errores: " + special.string() +
                                 ": no es un archivo regular");
    }
    EXPECT_FALSE(file.IsOpen());
  }
}

}  // namespace
}  // namespace velora
