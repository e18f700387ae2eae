/*
 * Edits the lines of a statement and runs the change handler once the list is in its new state.
 * Indexes are checked before the edit, so a bad one changes nothing and notifies nobody.
 */
#include <velora/data/sql_strings.h>

#include <velora/data/list_index.h>

namespace velora {

const std::string& TSqlStrings::operator[](std::size_t pIndex) const {
  CheckIndex(pIndex, FLines.size());
  return FLines[pIndex];
}

void TSqlStrings::Clear() {
  FLines.clear();
  Changed();
}

void TSqlStrings::Add(std::string_view pStLine) {
  FLines.emplace_back(pStLine);
  Changed();
}

void TSqlStrings::Insert(std::size_t pIndex, std::string_view pStLine) {
  // The extra one allows inserting at the end: with 3 lines, index 3 appends and 4 raises.
  CheckIndex(pIndex, FLines.size() + 1);
  FLines.emplace(FLines.begin() + static_cast<std::ptrdiff_t>(pIndex), pStLine);
  Changed();
}

void TSqlStrings::Delete(std::size_t pIndex) {
  CheckIndex(pIndex, FLines.size());
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(pIndex));
  Changed();
}

void TSqlStrings::SetString(std::size_t pIndex, std::string_view pStLine) {
  CheckIndex(pIndex, FLines.size());
  FLines[pIndex] = std::string(pStLine);
  Changed();
}

std::string TSqlStrings::Text() const {
  std::string text;
  for (const std::string& line : FLines) {
    text += line;
    text += kLineBreak;
  }
  return text;
}

void TSqlStrings::SetText(std::string_view pStText) {
  FLines.clear();
  std::size_t start = 0;
  // A break at the very end adds no empty line, so "A\r\n\r\nB\r\n" gives A, an empty line and B,
  // and Text returns the same text.
  while (start < pStText.size()) {
    const std::size_t end = pStText.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      FLines.emplace_back(pStText.substr(start));
      break;
    }
    FLines.emplace_back(pStText.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one break; otherwise its LF would produce an extra empty line.
    if (pStText[end] == '\r' && start < pStText.size() && pStText[start] == '\n') ++start;
  }
  // One notification covers the whole new text, not one per line.
  Changed();
}

void TSqlStrings::Changed() {
  if (FOnChange) FOnChange();
}

void TSqlStrings::CheckIndex(std::size_t pIndex, std::size_t pLimit) const {
  if (pIndex >= pLimit) RaiseListIndex(pIndex);
}

}  // namespace velora
