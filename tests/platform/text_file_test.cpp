#include <velora/platform/text_file.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <velora/platform/exceptions.h>
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

namespace fs = std::filesystem;
using velora::testing::FileContent;
using velora::testing::TTempFolder;

// The message and errno of the EInOutError a call raises.
template <typename TCall>
std::pair<std::string, int> InOutFailure(TCall&& pFnCall) {
  try {
    pFnCall();
  } catch (const EInOutError& e) {
    return {e.Message(), e.ErrorCode()};
  }
  return {"<no exception>", 0};
}

TEST(TextFile, EachLineIsEndedByCrLfAndReachesTheSystemAtOnce) {
  const TTempFolder folder("velora-textfile");
  const fs::path path = folder.Path() / "lineas.txt";
  TTextFile file("archivo de prueba");
  EXPECT_FALSE(file.IsOpen());
  file.Open(path, TTextFileMode::Replace);
  EXPECT_TRUE(file.IsOpen());
  for (const char* line : {"Empleado 15 sin contrato", "", "  año \xC3\xB1  ", "a\tb", "ya\r\n"})
    file.WriteLine(line);
  // Before the close: nothing waits in a buffer of ours.
  EXPECT_EQ(FileContent(path),
            "Empleado 15 sin contrato\r\n\r\n  año \xC3\xB1  \r\na\tb\r\nya\r\n\r\n");
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  file.Close();  // a closed file stays closed
}

TEST(TextFile, ReplaceEmptiesAndAppendKeepsAnEarlierFile) {
  const TTempFolder folder("velora-textfile");
  const fs::path path = folder.Write("lineas.txt", "anterior\r\n");
  {
    TTextFile file("archivo de prueba");
    file.Open(path, TTextFileMode::Append);
    file.WriteLine("agregada");
  }  // closed by the destructor
  EXPECT_EQ(FileContent(path), "anterior\r\nagregada\r\n");
  TTextFile file("archivo de prueba");
  file.Open(path, TTextFileMode::Replace);
  file.WriteLine("nueva");
  EXPECT_EQ(FileContent(path), "nueva\r\n");
  // Opening again while open closes the first file and writes to the second only.
  const fs::path other = folder.Path() / "otra.txt";
  file.Open(other, TTextFileMode::Append);
  file.WriteLine("otra");
  EXPECT_EQ(FileContent(path), "nueva\r\n");
  EXPECT_EQ(FileContent(other), "otra\r\n");
}

TEST(TextFile, MissingFilesAreCreatedInBothModes) {
  const TTempFolder folder("velora-textfile");
  for (const TTextFileMode mode : {TTextFileMode::Replace, TTextFileMode::Append}) {
    const fs::path path = folder.Path() / (mode == TTextFileMode::Replace ? "r.txt" : "a.txt");
    TTextFile file("archivo de prueba");
    file.Open(path, mode);
    file.Close();
    EXPECT_EQ(FileContent(path), "");
  }
}

TEST(TextFile, FailuresAreInputOutputErrorsWithTheSystemText) {
  const TTempFolder folder("velora-textfile");
  const fs::path missing = folder.Path() / "no" / "existe.txt";
  struct {
    const char* What;
    std::function<void(TTextFile&)> Call;
    std::string Message;
    int Errno;
  } const cases[] = {
      {"write before any open", [](TTextFile& f) { f.WriteLine("x"); },
       "Error al escribir en el archivo de prueba: el archivo no está abierto", EBADF},
      {"missing folder", [&](TTextFile& f) { f.Open(missing, TTextFileMode::Replace); },
       "Error al abrir el archivo de prueba: " + missing.string() + ": " + std::strerror(ENOENT),
       ENOENT},
      {"a folder", [&](TTextFile& f) { f.Open(folder.Path(), TTextFileMode::Append); },
       "Error al abrir el archivo de prueba: " + folder.Path().string() + ": " +
           std::strerror(EISDIR),
       EISDIR},
      {"a device that refuses every write",
       [](TTextFile& f) {
         f.Open("/dev/full", TTextFileMode::Append);
         f.WriteLine("x");
       },
       std::string("Error al escribir en el archivo de prueba: ") + std::strerror(ENOSPC), ENOSPC},
      {"write after a close",
       [&](TTextFile& f) {
         f.Open(folder.Path() / "cerrado.txt", TTextFileMode::Replace);
         f.Close();
         f.WriteLine("x");
       },
       "Error al escribir en el archivo de prueba: el archivo no está abierto", EBADF},
  };
  for (const auto& c : cases) {
    TTextFile file("archivo de prueba");
    const auto [message, code] = InOutFailure([&] { c.Call(file); });
    EXPECT_EQ(message, c.Message) << c.What;
    EXPECT_EQ(code, c.Errno) << c.What;
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "no"));
}

TEST(TextFile, AFailedOpenLeavesTheFileClosed) {
  const TTempFolder folder("velora-textfile");
  const fs::path path = folder.Path() / "a.txt";
  TTextFile file("archivo de prueba");
  file.Open(path, TTextFileMode::Replace);
  EXPECT_THROW(file.Open(folder.Path(), TTextFileMode::Replace), EInOutError);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_THROW(file.WriteLine("x"), EInOutError);
  EXPECT_EQ(FileContent(path), "");
}

}  // namespace
}  // namespace velora
