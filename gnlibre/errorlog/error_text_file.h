#pragma once
// The error text file of GrabarTitulo (gTxArcErro): one open file at a time, appended to, closed
// by its destructor. Lines end with CR LF (see TTextFile).

#include <filesystem>
#include <string_view>

#include <velora/platform/api.h>
#include <velora/platform/text_file.h>

namespace velora {

class VELORA_API TErrorTextFile {
 public:
  // Opens the file for appending, creating it when missing; a file already open is closed
  // first. EInOutError (with errno) when it cannot be opened.
  void Open(const std::filesystem::path& pPath) { FFile.Open(pPath, TTextFileMode::Append); }
  // EInOutError when the system reports a failure on closing; the file is closed either way.
  void Close() { FFile.Close(); }
  bool IsOpen() const noexcept { return FFile.IsOpen(); }

  // Writes the text and one blank as a line ("%s "), handed to the system at once so that a
  // failure is reported here. EInOutError when the file is not open or the write fails.
  void WriteTitle(std::string_view pStText);

 private:
  TTextFile FFile{"archivo de errores"};
};

}  // namespace velora
