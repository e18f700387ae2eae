#pragma once
// The error text file of GrabarTitulo (gTxArcErro): one open file at a time, closed by its
// destructor. Lines end with "\n".

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace velora {

class TErrorTextFile {
 public:
  // Opens the file for appending, creating it when missing; a file already open is closed
  // first. EInOutError (with errno) when it cannot be opened.
  void Open(const std::filesystem::path& pPath);
  void Close() noexcept;
  bool IsOpen() const noexcept { return FFile != nullptr; }

  // Writes the text and one blank as a line ("%s "), flushed at once so that a failure is
  // reported here. EInOutError when the file is not open or the write fails.
  void WriteTitle(std::string_view pStText);

 private:
  struct TCloser {
    void operator()(std::FILE* pFile) const noexcept { std::fclose(pFile); }
  };
  std::unique_ptr<std::FILE, TCloser> FFile;
};

}  // namespace velora
