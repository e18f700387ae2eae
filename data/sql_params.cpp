#include <velora/data/sql_params.h>

#include <velora/data/sql_dialect.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

bool IsNameStart(char pCh) noexcept {
  return (pCh >= 'A' && pCh <= 'Z') || (pCh >= 'a' && pCh <= 'z') || pCh == '_';
}
bool IsNameChar(char pCh) noexcept { return IsNameStart(pCh) || (pCh >= '0' && pCh <= '9'); }
// Characters that may stand inside an unquoted word (PostgreSQL allows '$' after the first).
bool IsWordChar(char pCh) noexcept {
  return IsNameChar(pCh) || pCh == '$' || static_cast<unsigned char>(pCh) >= 0x80;
}

// End of a text quoted with pQuote starting at pPos (the opening quote); a doubled quote stands
// for itself, and with pBoBackslash a backslash escapes the next byte. Unterminated: the end.
std::size_t SkipQuoted(std::string_view pStSql, std::size_t pPos, char pQuote, bool pBoBackslash) {
  std::size_t i = pPos + 1;
  while (i < pStSql.size()) {
    const char ch = pStSql[i];
    if (pBoBackslash && ch == '\\') {
      i += 2;
    } else if (ch == pQuote) {
      if (i + 1 < pStSql.size() && pStSql[i + 1] == pQuote) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return pStSql.size();
}

// Where the literal, quoted identifier or comment that starts at pPos ends; pPos itself when
// none starts there.
std::size_t SkipNonCode(std::string_view pStSql, std::size_t pPos,
                        TCommentRule pRule = TCommentRule::Nested) {
  const std::size_t n = pStSql.size();
  const char ch = pStSql[pPos];
  const char next = pPos + 1 < n ? pStSql[pPos + 1] : '\0';
  const bool wordBefore = pPos > 0 && IsWordChar(pStSql[pPos - 1]);
  if (ch == '\'') return SkipQuoted(pStSql, pPos, '\'', false);
  if (ch == '"') return SkipQuoted(pStSql, pPos, '"', false);
  if ((ch == 'E' || ch == 'e') && next == '\'' && !wordBefore)
    return SkipQuoted(pStSql, pPos + 1, '\'', true);
  if (ch == '-' && next == '-') {
    const std::size_t end = pStSql.find('\n', pPos);
    return end == std::string_view::npos ? n : end;
  }
  if (ch == '/' && next == '*') {
    if (pRule == TCommentRule::Flat) {
      const std::size_t end = pStSql.find("*/", pPos + 2);
      return end == std::string_view::npos ? n : end + 2;
    }
    // Block comments nest, as on PostgreSQL and SQL Server.
    std::size_t depth = 1;
    std::size_t i = pPos + 2;
    while (i < n && depth > 0) {
      if (pStSql[i] == '/' && i + 1 < n && pStSql[i + 1] == '*') {
        ++depth;
        i += 2;
      } else if (pStSql[i] == '*' && i + 1 < n && pStSql[i + 1] == '/') {
        --depth;
        i += 2;
      } else {
        ++i;
      }
    }
    return i;
  }
  if (ch == '$' && !wordBefore && (next == '$' || IsNameStart(next))) {
    // Dollar quoting: $tag$ ... $tag$ ($1 is a positional parameter, not a quote).
    std::size_t i = pPos + 1;
    while (i < n && IsNameChar(pStSql[i])) ++i;
    if (i >= n || pStSql[i] != '$') return pPos;
    const std::string_view tag = pStSql.substr(pPos, i - pPos + 1);
    const std::size_t end = pStSql.find(tag, i + 1);
    return end == std::string_view::npos ? n : end + tag.size();
  }
  return pPos;
}

// Visits every byte of code (outside literals and comments); pVisit answers the next position.
template <typename TVisit>
void ScanCode(std::string_view pStSql, TCommentRule pRule, TVisit pVisit) {
  std::size_t i = 0;
  while (i < pStSql.size()) {
    const std::size_t skipped = SkipNonCode(pStSql, i, pRule);
    i = skipped != i ? skipped : pVisit(i);
  }
}

}  // namespace

TCommentRule CommentRuleOf(std::string_view pStDriverName) noexcept {
  const TSqlDialect dialect = DialectOf(pStDriverName);
  return dialect == TSqlDialect::Sqlite || dialect == TSqlDialect::Oracle ? TCommentRule::Flat
                                                                          : TCommentRule::Nested;
}

TParsedSql ParseSqlParams(std::string_view pStSql, TCommentRule pRule) {
  TParsedSql parsed;
  ScanCode(pStSql, pRule, [&](std::size_t pPos) -> std::size_t {
    if (pStSql[pPos] != ':') {
      // Whole words are stepped over so that a ':' inside one (none in SQL) is never seen
      // half-way and an E or $ in the middle of a word is not taken for a quote.
      if (!IsWordChar(pStSql[pPos])) return pPos + 1;
      std::size_t end = pPos + 1;
      while (end < pStSql.size() && IsWordChar(pStSql[end])) ++end;
      return end;
    }
    if (pPos + 1 < pStSql.size() && pStSql[pPos + 1] == ':') return pPos + 2;  // a :: cast
    if (pPos + 1 >= pStSql.size() || !IsNameStart(pStSql[pPos + 1])) return pPos + 1;
    std::size_t end = pPos + 2;
    while (end < pStSql.size() && IsNameChar(pStSql[end])) ++end;
    const std::string_view name = pStSql.substr(pPos + 1, end - pPos - 1);
    std::size_t index = 0;
    while (index < parsed.Names.size() && !SameText(parsed.Names[index], name)) ++index;
    if (index == parsed.Names.size()) parsed.Names.emplace_back(name);
    parsed.Markers.push_back({pPos, end - pPos, index});
    return end;
  });
  return parsed;
}

std::string RewriteSqlParams(std::string_view pStSql, const TParsedSql& pParsed,
                             const std::function<std::string(std::size_t)>& pPlaceholder) {
  std::string result;
  result.reserve(pStSql.size() + pParsed.Markers.size() * 2);
  std::size_t from = 0;
  for (const TSqlMarker& marker : pParsed.Markers) {
    result.append(pStSql.substr(from, marker.Offset - from));
    result += pPlaceholder(marker.Index + 1);
    from = marker.Offset + marker.Length;
  }
  result.append(pStSql.substr(from));
  return result;
}

std::optional<std::string> FindSelectTable(std::string_view pStSql) {
  bool afterFrom = false;
  int depth = 0;
  std::size_t i = 0;
  while (i < pStSql.size()) {
    const std::size_t skipped = SkipNonCode(pStSql, i);
    if (skipped != i) {
      // FROM "quoted" or FROM 'text' is no plain table; a comment between is harmless.
      const char ch = pStSql[i];
      if (afterFrom && ch != '-' && ch != '/') return std::nullopt;
      i = skipped;
      continue;
    }
    const char ch = pStSql[i];
    if (!IsWordChar(ch)) {
      if (ch == '(') ++depth;
      if (ch == ')') --depth;
      const bool blank = ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
      if (afterFrom && !blank) return std::nullopt;  // FROM ( subquery )
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < pStSql.size() && (IsWordChar(pStSql[end]) || pStSql[end] == '.')) ++end;
    const std::string_view word = pStSql.substr(i, end - i);
    if (afterFrom) {
      if (!IsSqlIdentifier(word, true)) return std::nullopt;
      return std::string(word);
    }
    if (depth == 0 && SameText(word, "FROM")) afterFrom = true;
    i = end;
  }
  return std::nullopt;
}

bool IsSqlIdentifier(std::string_view pStName, bool pBoQualified) noexcept {
  const std::size_t dot = pStName.find('.');
  if (dot != std::string_view::npos) {
    return pBoQualified && IsSqlIdentifier(pStName.substr(0, dot), false) &&
           IsSqlIdentifier(pStName.substr(dot + 1), false);
  }
  if (pStName.empty() || pStName.size() > 63 || !IsNameStart(pStName[0])) return false;
  for (const char ch : pStName) {
    if (!IsNameChar(ch)) return false;
  }
  return true;
}

}  // namespace velora
