/*
 * Cuts clauses out of SQL text by keyword search and re-runs a query under another ordering.
 * VerOrden has the ordering checked by TOrderListReader, through IsOrderColumnList, before it
 * touches the query; then it closes it, strips the old ordering, adds the new one and opens it.
 * The reader moves one cursor over a view of the caller's text, which must outlive it.
 * SentenciaWhere works on text alone.
 */
#include <velora/gnlibre/queries/sql_text.h>

#include <velora/data/sql_params.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora::queries {

namespace {

// Without the cast, bytes above 127 would be negative where char is signed and would pass as
// blanks.
constexpr bool IsBlank(char pChValue) noexcept {
  return static_cast<unsigned char>(pChValue) <= 32;
}
constexpr bool IsDigit(char pChValue) noexcept { return pChValue >= '0' && pChValue <= '9'; }
constexpr bool IsLetter(char pChValue) noexcept {
  return (pChValue >= 'A' && pChValue <= 'Z') || (pChValue >= 'a' && pChValue <= 'z') ||
         pChValue == '_';
}

// Reads an ORDER BY list left to right; every step either consumes its part or fails.
class TOrderListReader {
 public:
  explicit TOrderListReader(std::string_view pStText) noexcept : FText(pStText) {}

  // A comma commits the loop to another item, so "A," fails in ReadItem at the end of the text.
  bool ReadList() noexcept {
    SkipBlanks();
    if (AtEnd()) return false;
    for (;;) {
      if (!ReadItem()) return false;
      SkipBlanks();
      if (AtEnd()) return true;
      if (FText[FPos] != ',') return false;
      ++FPos;
      SkipBlanks();
    }
  }

 private:
  bool AtEnd() const noexcept { return FPos >= FText.size(); }
  void SkipBlanks() noexcept {
    while (!AtEnd() && IsBlank(FText[FPos])) ++FPos;
  }
  std::string_view ReadWhile(bool (*pFnAccept)(char) noexcept) noexcept {
    const std::size_t start = FPos;
    while (!AtEnd() && pFnAccept(FText[FPos])) ++FPos;
    return FText.substr(start, FPos - start);
  }
  static bool IsNameChar(char pChValue) noexcept { return IsLetter(pChValue) || IsDigit(pChValue); }
  static bool IsDigitChar(char pChValue) noexcept { return IsDigit(pChValue); }

  bool ReadName() noexcept {
    if (AtEnd() || !IsLetter(FText[FPos])) return false;
    return IsSqlIdentifier(ReadWhile(&IsNameChar));
  }

  bool ReadItem() noexcept {
    if (AtEnd()) return false;
    // Only the digits are taken here: for "2A" the cursor stops at the A, which ReadList refuses
    // because it is no comma.
    if (IsDigit(FText[FPos])) {
      ReadWhile(&IsDigitChar);
    } else {
      if (!ReadName()) return false;
      if (!AtEnd() && FText[FPos] == '.') {
        ++FPos;
        if (!ReadName()) return false;
      }
    }
    // An optional direction, separated from the column by blanks.
    const std::size_t afterColumn = FPos;
    SkipBlanks();
    if (FPos > afterColumn) {
      const std::string_view word = ReadWhile(&IsNameChar);
      // Putting the cursor back leaves the decision to ReadList: in "A , B" the word is empty and
      // the comma is found next, while in "A FOO" the F is met instead and the list is refused.
      if (!SameText(word, "ASC") && !SameText(word, "DESC")) FPos = afterColumn;
    }
    return true;
  }

  std::string_view FText;
  std::size_t FPos = 0;
};

}  // namespace

std::string SentenciaWhere(std::string_view pStCommandText) {
  const std::string upper = UpperCase(pStCommandText);  // ASCII mapping: offsets are kept
  const std::size_t where = upper.find("WHERE");
  if (where == std::string::npos) return {};
  std::size_t end = upper.find("ORDER BY");
  if (end == std::string::npos) end = upper.find("GROUP BY");
  if (end == std::string::npos) return std::string(pStCommandText.substr(where));
  // Past this check end lies beyond where, so end - 1 cannot wrap below zero.
  if (end <= where) return {};
  // The character just before the keyword is left out, whatever its width.
  std::size_t stop = end - 1;
  while (stop > where && (static_cast<unsigned char>(pStCommandText[stop]) & 0xC0) == 0x80) --stop;
  // For "SELECT A FROM T WHERE A = 1 ORDER BY A", where is 16, end 28 and stop 27, which gives 11
  // characters.
  return std::string(pStCommandText.substr(where, stop - where));
}

std::string StatementWithoutOrder(std::string_view pStStatement) {
  const std::size_t order = UpperCase(pStStatement).find("ORDER BY");
  return std::string(pStStatement.substr(0, order));
}

bool IsOrderColumnList(std::string_view pStOrder) noexcept {
  return TOrderListReader(pStOrder).ReadList();
}

void VerOrden(SQuery& pQuery, std::string_view pStFiltro) {
  const bool ordered = !Trim(pStFiltro).empty();
  // The ordering goes into the statement text, so it must be nothing but a column list.
  if (ordered && !IsOrderColumnList(pStFiltro))
    throw Exception("Error VerOrden: el orden \"" + std::string(pStFiltro) + "\" de la consulta " +
                    pQuery.Name() + " no es una lista de columnas");
  pQuery.Close();
  // Lines are rewritten only when an ordering goes; otherwise they stay exactly as they were.
  const std::string statement = pQuery.SQL().Text();
  const std::string unordered = StatementWithoutOrder(statement);
  // Comparing sizes is enough, because StatementWithoutOrder only ever cuts the tail.
  if (unordered.size() != statement.size()) pQuery.SQL().SetText(unordered);
  // The old ordering is already gone, so repeated calls replace it instead of piling up clauses.
  if (ordered) pQuery.SQL().Add(" ORDER BY " + std::string(pStFiltro));
  pQuery.Open();
}

}  // namespace velora::queries
