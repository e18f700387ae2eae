#pragma once
// Parameter markers in statement texts. A marker is ':' followed by a name (a letter or '_',
// then letters, digits or '_') that stands outside quoted literals ('...' with '' inside,
// E'...' with backslash escapes, $tag$...$tag$), quoted identifiers ("..."), comments (-- to
// the end of the line, /* ... */, nested or not as the dialect reads them) and is not part of a
// '::' cast, which passes through untouched.
//   "SELECT :A, ':B', x::int -- :C"   -> one marker, A
//   "WHERE A = :P1 OR B = :p1"        -> two markers, one parameter (names ignore case)

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velora/platform/api.h>

namespace velora {

struct TSqlMarker {
  std::size_t Offset = 0;  // byte offset of the ':'
  std::size_t Length = 0;  // bytes of ':' plus name
  std::size_t Index = 0;   // position of the parameter in TParsedSql::Names (0-based)
};

struct TParsedSql {
  std::vector<TSqlMarker> Markers;  // in text order
  std::vector<std::string> Names;   // distinct names, as first written, in order of appearance
};

// How the engine behind a driver reads block comments: PostgreSQL and SQL Server nest them,
// SQLite and Oracle end one at the first "*/". The scan must read them alike, or a marker the
// engine sees as live is taken for a comment and never bound.
//   "SELECT /* /* */ 2, :A -- */"   Nested: no marker; Flat: one marker, A
enum class TCommentRule { Nested, Flat };

// The rule of the engine a driver name stands for (any letter case): Flat for "SQLITE" and
// "ORA", Nested for every other.
VELORA_API TCommentRule CommentRuleOf(std::string_view pStDriverName) noexcept;

VELORA_API TParsedSql ParseSqlParams(std::string_view pStSql, TCommentRule pRule = TCommentRule::Nested);

// The text with every marker replaced by pPlaceholder(parameter index, 1-based); the rest of the
// text is copied byte for byte.
//   RewriteSqlParams("a = :X and b = :X", parsed, [](size_t i){ return "$" + to_string(i); })
//     -> "a = $1 and b = $1"
VELORA_API std::string RewriteSqlParams(
    std::string_view pStSql, const TParsedSql& pParsed,
    const std::function<std::string(std::size_t)>& pPlaceholder);

// The table a SELECT reads from: the name after the first top-level FROM outside literals and
// comments ("SELECT * FROM GN_DLOGE WHERE 1 = 0" -> "GN_DLOGE"; "schema.table" kept whole);
// nullopt when there is none or it is not a plain identifier.
VELORA_API std::optional<std::string> FindSelectTable(std::string_view pStSql);

// A plain SQL identifier: a letter or '_', then letters, digits or '_', at most 63 bytes;
// with pBoQualified one optional "schema." part in front. Used to check every name the layer
// puts into a statement text of its own.
VELORA_API bool IsSqlIdentifier(std::string_view pStName, bool pBoQualified = false) noexcept;

}  // namespace velora
