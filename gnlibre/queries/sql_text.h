#pragma once
// Statement-text helpers of the library: the WHERE clause of a command text, the ORDER BY of a
// statement, and the checks that keep names and orderings given by a program from changing what
// a statement does. Keyword searches upper-case the text and look for the first plain
// occurrence; they do not parse SQL (a keyword inside a literal or a subquery counts too).

#include <string>
#include <string_view>

namespace velora {
class SQuery;
}  // namespace velora

namespace velora::queries {

// The WHERE clause of a command text: from the first "WHERE" up to the character before the one
// that precedes the first "ORDER BY" (or, without it, the first "GROUP BY"); to the end of the
// text without either. Empty when there is no WHERE or the end keyword comes first.
//   "SELECT A FROM T WHERE A = 1 ORDER BY A" -> "WHERE A = 1"
std::string SentenciaWhere(std::string_view pStCommandText);

// The statement without its ordering: everything before the first "ORDER BY"; the whole text
// when it has none.
std::string StatementWithoutOrder(std::string_view pStStatement);

// True when a text is an ORDER BY column list: items separated by commas, each a plain name
// (IsSqlIdentifier), a qualified name ("T.COL") or a column position ("2"), optionally followed by
// ASC or DESC (any letter case); blanks and line breaks around the parts. A blank text is no list.
//   "NOM_EMPL, E.COD_EMPL DESC, 3" -> true;  "1; DROP TABLE X" -> false
bool IsOrderColumnList(std::string_view pStOrder) noexcept;

// Re-opens a query in a new order: its statement loses everything from the first "ORDER BY" on
// and, unless pStFiltro is blank, gains the line " ORDER BY " + pStFiltro as passed. An ordering
// that is not blank and no column list (IsOrderColumnList) raises an Exception and leaves the
// query as it was, open or closed; an error of the re-open leaves it closed with the new text.
//   VerOrden(qry, "NOM_EMPL, COD_EMPL DESC");   VerOrden(qry, "");   // unordered
void VerOrden(SQuery& pQuery, std::string_view pStFiltro);

}  // namespace velora::queries
