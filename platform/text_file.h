#pragma once
// A text file written line by line. Each line ends with CR LF, as the suite's tools on the
// original platform read its text files, and goes to the system at once, so a failed write is
// reported by the call that made it. Closed by its destructor.
//   TTextFile file("archivo de banderas");
//   file.Open("/var/velora/run/banderas.txt", TTextFileMode::Replace);
//   file.WriteLine("Empleado 15 sin contrato");   // "Empleado 15 sin contrato\r\n"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <velora/platform/api.h>

namespace velora {

enum class TTextFileMode {
  Replace,  // an existing file is emptied
  Append,   // lines go after what the file holds
};

class VELORA_API TTextFile {
 public:
  // pStDescription names the file in messages: "archivo de banderas" gives
  // "Error al escribir en el archivo de banderas: No space left on device".
  explicit TTextFile(std::string pStDescription) : FDescription(std::move(pStDescription)) {}
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Opens the file, creating it when missing; a file already open is closed first.
  // EInOutError (with errno) when it cannot be opened; "...: no es un archivo regular" (EINVAL),
  // without waiting, for a FIFO, a device, a socket or a descriptor link (/proc/self/fd/N).
  void Open(const std::filesystem::path& pPath, TTextFileMode pMode);
  // Writes the text and CR LF. EInOutError when the file is not open or the write fails.
  void WriteLine(std::string_view pStLine);
  // EInOutError when the system reports a failure on closing; the file is closed either way.
  // Closing a closed file does nothing.
  void Close();
  bool IsOpen() const noexcept { return FHandle >= 0; }

 private:
  std::string FDescription;
  int FHandle = -1;
};

}  // namespace velora
