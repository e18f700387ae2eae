/*
 * Drives TTextFile against real files and checks what the system holds afterwards. The tests make
 * a temporary folder, open a file in it for Replace or Append, write lines and read the bytes back
 * with FileContent, often while the file is still open. Failing calls go through InOutFailure,
 * which turns an EInOutError into a message and an errno to compare. One TTextFile can be opened
 * again, so some tests also check what an earlier open leaves behind.
 */
#include <velora/platform/text_file.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <utility>

#include <velora/platform/exceptions.h>
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

namespace fs = std::filesystem;
using velora::testing::FileContent;
using velora::testing::TFileSizeLimit;
using velora::testing::TTempFolder;

// The message and errno of the EInOutError a call raises.
template <typename TCall>
std::pair<std::string, int> InOutFailure(TCall&& pFnCall) {
  // An exception of another type is not caught here and fails the test by escaping. Inside
  // std::async it is stored in the future and comes out at get().
  try {
    pFnCall();
  } catch (const EInOutError& e) {
    return {e.Message(), e.ErrorCode()};
  }
  // Matches no expected row, so a call that wrongly succeeds shows up in both the text and the
  // code.
  return {"<no exception>", 0};
}

TEST(TextFile, EachLineIsEndedByCrLfAndReachesTheSystemAtOnce) {
  const TTempFolder folder("velora-textfile");
  const fs::path path = folder.Path() / "lineas.txt";
  TTextFile file("archivo de prueba");
  EXPECT_FALSE(file.IsOpen());
  file.Open(path, TTextFileMode::Replace);
  EXPECT_TRUE(file.IsOpen());
  // The text goes out untouched: an empty line gives a bare CR LF, outer spaces and the tab stay,
  // and "ya\r\n" gets a second line end on top of its own.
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
  // Opening and closing without a write must be enough to leave an empty file on disk.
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
  // Call gets a fresh, closed file. Errno is compared apart from the text, because "not open" is
  // reported as EBADF with a message that does not come from strerror.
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
      {"a write beyond the file size limit",
       [&](TTextFile& f) {
         f.Open(folder.Path() / "limite.txt", TTextFileMode::Replace);
         // Set after the open, so the write is what fails: "xy" with its CR LF needs 4 bytes
         // against a limit of 1.
         const TFileSizeLimit limit(1);
         f.WriteLine("xy");
       },
       std::string("Error al escribir en el archivo de prueba: ") + std::strerror(EFBIG), EFBIG},
      {"write after a close",
       [&](TTextFile& f) {
         f.Open(folder.Path() / "cerrado.txt", TTextFileMode::Replace);
         f.Close();
         f.WriteLine("x");
       },
       "Error al escribir en el archivo de prueba: el archivo no está abierto", EBADF},
  };
  for (const auto& c : cases) {
    // A new object per case keeps one failure from changing the state the next case starts in.
    TTextFile file("archivo de prueba");
    const auto [message, code] = InOutFailure([&] { c.Call(file); });
    EXPECT_EQ(message, c.Message) << c.What;
    EXPECT_EQ(code, c.Errno) << c.What;
  }
  // The failed open must not have created the missing parent folder.
  EXPECT_FALSE(fs::exists(folder.Path() / "no"));
}

TEST(TextFile, AnythingButARegularFileIsRefusedWithoutWaiting) {
  const TTempFolder folder("velora-textfile");
  const fs::path fifo = folder.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // This link leads to a pipe that already has a reader, so opening it would not block as the fifo
  // does.
  const fs::path pipeLink = "/proc/self/fd/" + std::to_string(pipeEnds[1]);
  // The two devices accept an open for writing, so their refusal has to come from a check of the
  // file kind and not from a system error.
  for (const fs::path& path : {fifo, pipeLink, fs::path("/dev/null"), fs::path("/dev/full")}) {
    for (const TTextFileMode mode : {TTextFileMode::Replace, TTextFileMode::Append}) {
      // Opening a FIFO for writing blocks until a reader appears, hence the second thread and the
      // time limit below.
      auto opened = std::async(std::launch::async, [&] {
        TTextFile file("archivo de prueba");
        return InOutFailure([&] {
          file.Open(path, mode);
          file.WriteLine("no debe llegar");
        });
      });
      if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A reader lets the blocked open finish, so that the test ends with its failure.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        // The task uses path and mode by reference, so it must end before the loop moves on.
        opened.wait();
        ::close(reader);
        ADD_FAILURE() << path << ": the open waited for a reader";
        continue;
      }
      const auto [message, code] = opened.get();
      // The open message, not the write one, proves that WriteLine was not reached.
      EXPECT_EQ(message, "Error al abrir el archivo de prueba: " + path.string() +
                             ": no es un archivo regular")
          << path;
      EXPECT_EQ(code, EINVAL) << path;
    }
  }
  // Nothing reached the pipe.
  ::close(pipeEnds[1]);
  char byte = 0;
  // With the write end closed, an empty pipe reads as end of file, 0. A byte that had slipped
  // through would give 1.
  EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 0);
  ::close(pipeEnds[0]);
}

TEST(TextFile, AFailedOpenLeavesTheFileClosed) {
  const TTempFolder folder("velora-textfile");
  const fs::path path = folder.Path() / "a.txt";
  TTextFile file("archivo de prueba");
  file.Open(path, TTextFileMode::Replace);
  // The failing open comes while a.txt is open. The earlier file must be let go too, otherwise the
  // "x" below would land in it.
  EXPECT_THROW(file.Open(folder.Path(), TTextFileMode::Replace), EInOutError);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_THROW(file.WriteLine("x"), EInOutError);
  EXPECT_EQ(FileContent(path), "");
}

}  // namespace
}  // namespace velora
