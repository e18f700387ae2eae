/*
 * Writes titles as lines through FFile, which Open must have opened before.
 */
#include <velora/gnlibre/errorlog/error_text_file.h>

#include <string>

namespace velora {

void TErrorTextFile::WriteTitle(std::string_view pStText) {
  std::string line(pStText);
  line += ' ';
  FFile.WriteLine(line);
}

}  // namespace velora
