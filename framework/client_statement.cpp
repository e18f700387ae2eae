/*
 * Matches a query text against a fixed list of statements and turns whatever follows the matched
 * one into typed filters. ReadClientStatement splits the text into tokens, compares them with the
 * cached tokens of the known statements, and hands the rest to TConditionReader. The reader moves
 * one cursor, FAt, through the tokens and adds a TQbeFilter for each comparison, checking every
 * value against the type its column has in the tables below. Text outside this small grammar ends
 * in an Exception that quotes the place where reading stopped.
 */
#include <velora/data/iso_datetime.h>
#include <velora/framework/client_statement.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

#include <charconv>
#include <cmath>
#include <optional>

namespace velora {

namespace {

// The flags are NeedsValue and then TextOnly. Operator() uses the entry it finds for a word
// operator without a null test, so LIKE, NOT LIKE, IS NULL, IS NOT NULL and IN must keep these
// spellings.
constexpr TQbeOperator kOperators[] = {
    {"=", true, false},        {"<>", true, false},
    {"<", true, false},        {"<=", true, false},
    {">", true, false},        {">=", true, false},
    {"LIKE", true, true},      {"NOT LIKE", true, true},
    {"IS NULL", false, false}, {"IS NOT NULL", false, false},
    {"IN", true, false},  // its value is a list of one or more values
};

// A column missing from its table cannot be filtered on, because Column() refuses it. The type
// decides which literals are taken: COD_EMPL, a Float, accepts 10.5, while PAI_RESI, a SmallInt,
// accepts whole numbers only.
constexpr TStatementColumn kEmployeeColumns[] = {
    {"COD_EMPL", TFieldType::Float},    {"NOM_EMPL", TFieldType::String},
    {"APE_EMPL", TFieldType::String},   {"TEL_MOVI", TFieldType::String},
    {"BOX_MAIL", TFieldType::String},   {"TIP_DOCU", TFieldType::FixedChar},
    {"PAI_RESI", TFieldType::SmallInt}, {"DTO_RESI", TFieldType::SmallInt},
    {"MPI_RESI", TFieldType::SmallInt}, {"NAC_IONA", TFieldType::FixedChar},
    {"DIR_RESI", TFieldType::String},   {"COD_EMPR", TFieldType::SmallInt},
};
// Names carry their table alias, and a bare name is compared with the part after the dot. NOM_EMPL
// alone finds B.NOM_EMPL, but COD_EMPR stands under both A and B and is refused without its alias.
constexpr TStatementColumn kContractColumns[] = {
    {"A.COD_EMPL", TFieldType::Float},    {"A.NRO_CONT", TFieldType::FixedChar},
    {"A.COD_AREA", TFieldType::Integer},  {"A.COD_CARG", TFieldType::FixedChar},
    {"A.FEC_INGR", TFieldType::DateTime}, {"A.SUE_BASI", TFieldType::Float},
    {"B.NOM_EMPL", TFieldType::String},   {"B.APE_EMPL", TFieldType::String},
    {"B.DIR_RESI", TFieldType::String},   {"B.SEX_EMPL", TFieldType::FixedChar},
    {"B.TEL_TRAB", TFieldType::String},   {"B.TEL_MOVI", TFieldType::String},
    {"B.BOX_MAIL", TFieldType::String},   {"A.COD_EMPR", TFieldType::SmallInt},
    {"B.COD_EMPR", TFieldType::SmallInt},
};
constexpr TStatementColumn kCountryColumns[] = {
    {"cod_pais", TFieldType::SmallInt}, {"nom_pais", TFieldType::String},
    {"abr_pais", TFieldType::String},   {"ind_pais", TFieldType::Integer},
    {"cod_mone", TFieldType::SmallInt}, {"act_usua", TFieldType::String},
    {"act_hora", TFieldType::DateTime}, {"act_esta", TFieldType::String},
};
// BMP_REPO, the logo, is read but takes no condition.
constexpr TStatementColumn kCompanyColumns[] = {
    {"COD_EMPR", TFieldType::SmallInt},
    {"NOM_EMPR", TFieldType::String},
    {"NIT_EMPR", TFieldType::String},
    {"PAI_EMPR", TFieldType::SmallInt},
};
// The division statements read a prefix of these: department 2 codes, municipality 3,
// locality 4, each with the name.
constexpr TStatementColumn kDivisionColumns[] = {
    {"nom_mpio", TFieldType::String},   {"cod_pais", TFieldType::SmallInt},
    {"cod_dpto", TFieldType::SmallInt}, {"cod_mpio", TFieldType::SmallInt},
    {"cod_loca", TFieldType::Integer},
};

// The break added after each line keeps its last word from running into the first word of the
// next; the tokenizer later skips it as a blank.
template <std::size_t N>
std::string Joined(const char* const (&pLines)[N]) {
  std::string text;
  for (const char* line : pLines) text += std::string(line) + "\n";
  return text;
}

// ---- tokens ----

enum class TTokenKind { Word, Number, Text, Parameter, Symbol };

struct TToken {
  TTokenKind Kind;
  std::string Text;  // a text literal's value; the written form of every other token
  // Counts bytes from the start of the statement, for the messages; for a text literal it is the
  // place of the opening quote.
  std::size_t Offset;
};

// These tests spell out ASCII ranges, so the result depends neither on the locale nor on char
// being signed. A byte of an accented letter is therefore no word character, and outside a text
// literal it is refused.
bool IsBlank(char pCh) noexcept {
  return pCh == ' ' || pCh == '\t' || pCh == '\r' || pCh == '\n' || pCh == '\f' || pCh == '\v';
}
bool IsWordStart(char pCh) noexcept {
  return (pCh >= 'A' && pCh <= 'Z') || (pCh >= 'a' && pCh <= 'z') || pCh == '_';
}
bool IsDigit(char pCh) noexcept { return pCh >= '0' && pCh <= '9'; }
bool IsWordChar(char pCh) noexcept { return IsWordStart(pCh) || IsDigit(pCh); }

// What stands at an offset, for the messages: the rest of its line, at most 40 characters.
std::string Near(std::string_view pStText, std::size_t pOffset) {
  if (pOffset >= pStText.size()) return "el final de la sentencia";
  std::string fragment;
  for (std::size_t i = pOffset; i < pStText.size() && fragment.size() < 40; ++i) {
    if (pStText[i] == '\r' || pStText[i] == '\n') break;
    fragment += pStText[i];
  }
  // A cut in the middle of a character would leave bytes that are no text.
  while (!fragment.empty() && (static_cast<unsigned char>(fragment.back()) & 0xC0) == 0x80)
    fragment.pop_back();
  // With its continuation bytes gone, the lead byte is left alone and has to go as well.
  if (!fragment.empty() && static_cast<unsigned char>(fragment.back()) >= 0xC0) fragment.pop_back();
  // The position is counted in characters and from 1: a place preceded by "ñ = ", which is five
  // bytes but four characters, is reported as character 5.
  return "\"" + fragment + "\" (carácter " +
         std::to_string(Utf8Length(pStText.substr(0, pOffset)) + 1) + ")";
}

[[noreturn]] void Unreadable(std::string_view pStText, std::size_t pOffset,
                             const std::string& pStReason) {
  throw Exception("Error en la consulta: no se pudo leer la sentencia en " +
                  Near(pStText, pOffset) + ": " + pStReason);
}

// Blanks only separate tokens, so texts that differ in spacing or line breaks give the same
// result. The known statements go through here too, and must themselves be free of comments and of
// symbols that are not listed below, or building their token lists would raise.
std::vector<TToken> Tokens(std::string_view pStText) {
  std::vector<TToken> tokens;
  std::size_t i = 0;
  const std::size_t n = pStText.size();
  while (i < n) {
    const char ch = pStText[i];
    if (IsBlank(ch)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // Tested before the symbols, because a single dash is one of them: -1 gives a minus and a
    // number, while 5--1 stops here. Dashes inside a text literal never reach this test, since the
    // literal is consumed whole.
    if ((ch == '-' && i + 1 < n && pStText[i + 1] == '-') ||
        (ch == '/' && i + 1 < n && pStText[i + 1] == '*'))
      Unreadable(pStText, start, "no se admiten comentarios");
    if (IsWordStart(ch)) {
      while (i < n && IsWordChar(pStText[i])) ++i;
      tokens.push_back({TTokenKind::Word, std::string(pStText.substr(start, i - start)), start});
    } else if (IsDigit(ch)) {
      while (i < n && IsDigit(pStText[i])) ++i;
      if (i < n && pStText[i] == '.') {
        ++i;
        while (i < n && IsDigit(pStText[i])) ++i;
      }
      if (i < n && (pStText[i] == 'e' || pStText[i] == 'E')) {
        // j looks ahead so that an exponent is taken only when digits follow: 1e-3 is consumed
        // whole, while in 12e the cursor stays on the letter and the test below refuses it.
        std::size_t j = i + 1;
        if (j < n && (pStText[j] == '+' || pStText[j] == '-')) ++j;
        if (j < n && IsDigit(pStText[j])) {
          i = j;
          while (i < n && IsDigit(pStText[i])) ++i;
        }
      }
      // Without this test 1AND would split into a number and a word, and the text would be read as
      // if a blank stood between them.
      if (i < n && IsWordChar(pStText[i])) Unreadable(pStText, start, "no es un número");
      tokens.push_back({TTokenKind::Number, std::string(pStText.substr(start, i - start)), start});
    } else if (ch == '\'') {
      std::string value;
      ++i;
      for (;;) {
        if (i >= n) Unreadable(pStText, start, "el texto no termina");
        if (pStText[i] == '\'') {
          // Two quotes in a row stand for one quote inside the text, so 'a''b' gives a'b; a quote
          // followed by anything else closes the literal.
          if (i + 1 < n && pStText[i + 1] == '\'') {
            value += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += pStText[i++];
      }
      // A NUL ends a text in some servers, and bytes that are no UTF-8 are no text at all.
      if (value.find('\0') != std::string::npos || Utf8Encode(Utf8Decode(value)) != value)
        Unreadable(pStText, start, "el texto no es válido");
      tokens.push_back({TTokenKind::Text, std::move(value), start});
    } else if (ch == ':' && i + 1 < n && IsWordStart(pStText[i + 1])) {
      // The colon stays in the token's text. A parameter can only match the same parameter of a
      // known statement: the conditions take no parameters, just literal values.
      ++i;
      while (i < n && IsWordChar(pStText[i])) ++i;
      tokens.push_back(
          {TTokenKind::Parameter, std::string(pStText.substr(start, i - start)), start});
    } else {
      std::string symbol(1, ch);
      if ((ch == '<' || ch == '>') && i + 1 < n && (pStText[i + 1] == '=' || pStText[i + 1] == '>'))
        symbol += pStText[i + 1];
      if (symbol == "><") symbol.pop_back();
      static constexpr std::string_view kSymbols[] = {
          "=", "<>", "<", "<=", ">", ">=", "(", ")", ",", "*", ".", "-"};
      bool known = false;
      for (const std::string_view symbolText : kSymbols) known = known || symbolText == symbol;
      if (!known)
        Unreadable(pStText, start, "el carácter " + symbol.substr(0, 1) + " no se admite");
      i += symbol.size();
      tokens.push_back({TTokenKind::Symbol, std::move(symbol), start});
    }
  }
  return tokens;
}

// Words and parameters match without regard to case. Numbers, texts and symbols must be written
// alike, so 1 and 1.0 are different tokens, and so are 'a' and 'A'.
bool SameToken(const TToken& pLeft, const TToken& pRight) {
  if (pLeft.Kind != pRight.Kind) return false;
  return pLeft.Kind == TTokenKind::Word || pLeft.Kind == TTokenKind::Parameter
             ? SameText(pLeft.Text, pRight.Text)
             : pLeft.Text == pRight.Text;
}

// How many tokens at the start of pTokens are those of pExpected.
std::size_t CommonPrefix(const std::vector<TToken>& pTokens, const std::vector<TToken>& pExpected) {
  // The result is also an index: when it equals pExpected.size(), the whole known statement stands
  // at the start of the text and the conditions begin at that token.
  std::size_t i = 0;
  while (i < pTokens.size() && i < pExpected.size() && SameToken(pTokens[i], pExpected[i])) ++i;
  return i;
}

// ---- conditions ----

class TConditionReader {
 public:
  // Text, tokens and statement are held by view or reference and must outlive the reader. pAt is
  // the first token after the known statement.
  TConditionReader(std::string_view pStText, const std::vector<TToken>& pTokens, std::size_t pAt,
                   const TKnownStatement& pKnown)
      : FText(pStText), FTokens(pTokens), FAt(pAt), FKnown(pKnown) {}

  // Has its final value only once Read has returned, since the flag is set when a condition is
  // met.
  bool NoRows() const noexcept { return FBoNoRows; }

  // Nothing after the known statement gives an empty list. WHERE is expected once, and only if the
  // statement has none of its own; every later condition at this level starts with AND. The list
  // is moved out at the end, so a reader serves for one call.
  std::vector<TQbeFilter> Read() {
    bool first = true;
    while (FAt < FTokens.size()) {
      const char* connector = first && !FKnown.HasWhere ? "WHERE" : "AND";
      if (!IsWord(connector))
        Fail(std::string("se esperaba ") + connector + " y una condición de la consulta");
      ++FAt;
      Term(0);
      first = false;
    }
    return std::move(FFilters);
  }

 private:
  // Term calls itself for each level of parentheses, so this bounds the recursion a text can
  // cause: eight nested levels pass and the ninth raises.
  static constexpr int kMaxDepth = 8;
  static constexpr std::size_t kMaxListed = 10000;  // values of all IN lists of a statement

  bool IsWord(std::string_view pStWord) const {
    return FAt < FTokens.size() && FTokens[FAt].Kind == TTokenKind::Word &&
           SameText(FTokens[FAt].Text, pStWord);
  }
  bool IsSymbol(std::string_view pStSymbol) const {
    return FAt < FTokens.size() && FTokens[FAt].Kind == TTokenKind::Symbol &&
           FTokens[FAt].Text == pStSymbol;
  }
  // Points at the token under the cursor, or at the end of the text when the tokens have run out.
  // A method that has moved past the culprit must set FAt back first, as WrongValue does.
  [[noreturn]] void Fail(const std::string& pStReason) const {
    Unreadable(FText, FAt < FTokens.size() ? FTokens[FAt].Offset : FText.size(), pStReason);
  }

  // ( condition {AND condition} ) or one condition.
  void Term(int pInDepth) {
    // Parentheses leave no trace in the filters. AND is the only connector, so grouping cannot
    // change the meaning: (a AND (b AND c)) gives three filters in written order. An OR is
    // refused.
    if (!IsSymbol("(")) {
      Condition();
      return;
    }
    if (pInDepth >= kMaxDepth) Fail("demasiados paréntesis anidados");
    ++FAt;
    Term(pInDepth + 1);
    while (IsWord("AND")) {
      ++FAt;
      Term(pInDepth + 1);
    }
    if (!IsSymbol(")")) Fail("se esperaba AND o el cierre del paréntesis");
    ++FAt;
  }

  // A qualified name is compared with the whole column name, a bare one with the part after its
  // dot. Where the table lists columns without an alias, a qualified name therefore finds nothing.
  // The search goes on after a match, because a second one makes the name ambiguous.
  const TStatementColumn& Column() {
    if (FAt >= FTokens.size() || FTokens[FAt].Kind != TTokenKind::Word)
      Fail("se esperaba una columna de la consulta " + std::string(FKnown.Name));
    std::string name = FTokens[FAt].Text;
    const bool qualified =
        FAt + 2 < FTokens.size() && FTokens[FAt + 1].Kind == TTokenKind::Symbol &&
        FTokens[FAt + 1].Text == "." && FTokens[FAt + 2].Kind == TTokenKind::Word;
    if (qualified) name += "." + FTokens[FAt + 2].Text;
    const TStatementColumn* found = nullptr;
    for (const TStatementColumn& column : FKnown.Columns) {
      const std::string_view full(column.Name);
      const std::size_t dot = full.find('.');
      const std::string_view bare = dot == std::string_view::npos ? full : full.substr(dot + 1);
      if (!SameText(qualified ? full : bare, name)) continue;
      // Two tables with the column: the statement's database would not know which one.
      if (found != nullptr)
        Fail("la columna " + name + " es ambigua; anteponga el alias de la tabla");
      found = &column;
    }
    if (found == nullptr)
      Fail("la columna " + name + " no es de la consulta " + std::string(FKnown.Name));
    // The cursor moves only after the checks, so that their messages point at the column's name.
    FAt += qualified ? 3 : 1;
    return *found;
  }

  // Word operators are rebuilt from their tokens with single blanks between them, the form
  // kOperators uses, so the spacing and case of the original do not matter.
  const TQbeOperator& Operator() {
    std::string text;
    if (IsWord("IS")) {
      ++FAt;
      text = "IS";
      if (IsWord("NOT")) {
        ++FAt;
        text += " NOT";
      }
      if (!IsWord("NULL")) Fail("se esperaba NULL");
      ++FAt;
      text += " NULL";
    } else if (IsWord("NOT")) {
      ++FAt;
      if (!IsWord("LIKE")) Fail("se esperaba LIKE");
      ++FAt;
      text = "NOT LIKE";
    } else if (IsWord("LIKE")) {
      ++FAt;
      text = "LIKE";
    } else if (IsWord("IN")) {
      ++FAt;
      text = "IN";
    } else if (FAt < FTokens.size() && FTokens[FAt].Kind == TTokenKind::Symbol) {
      text = FTokens[FAt].Text;
      const TQbeOperator* op = FindQbeOperator(text);
      // The tokenizer also lets through symbols that compare nothing, such as a comma or a
      // parenthesis; for those the lookup gives null.
      if (op == nullptr) Fail("se esperaba un operador de comparación");
      ++FAt;
      return *op;
    } else {
      Fail("se esperaba un operador de comparación");
    }
    return *FindQbeOperator(text);
  }

  // The written form must fit the column: quoted text for texts and dates, 0 or 1 for booleans, an
  // unquoted number for numeric types. NULL is a word and is refused for every type, so a null is
  // asked for with IS NULL.
  Variant Literal(const TStatementColumn& pColumn) {
    const std::size_t at = FAt;
    const bool negative = IsSymbol("-");
    if (negative) ++FAt;
    if (FAt >= FTokens.size()) Fail("falta el valor");
    const TToken& token = FTokens[FAt];
    // It does not return, since WrongValue raises; the code after each test, such as the use of
    // *moment, relies on that.
    const auto refuse = [&] { WrongValue(at, pColumn); };
    switch (pColumn.Type) {
      case TFieldType::String:
      case TFieldType::WideString:
      case TFieldType::FixedChar:
      case TFieldType::Memo:
        if (negative || token.Kind != TTokenKind::Text) refuse();
        ++FAt;
        return Variant(token.Text);
      case TFieldType::Date:
      case TFieldType::Time:
      case TFieldType::DateTime: {
        if (negative || token.Kind != TTokenKind::Text) refuse();
        const std::optional<TDateTime> moment = ParseIsoDateTime(token.Text);
        if (!moment) refuse();
        ++FAt;
        return Variant(*moment);
      }
      case TFieldType::Boolean:
        if (negative || token.Kind != TTokenKind::Number ||
            (token.Text != "0" && token.Text != "1"))
          refuse();
        ++FAt;
        return Variant(token.Text == "1");
      case TFieldType::Float:
      case TFieldType::Currency:
      case TFieldType::BCD: {
        if (token.Kind != TTokenKind::Number) refuse();
        double value = 0;
        const std::string& digits = token.Text;
        // from_chars takes the point as decimal separator whatever the locale. A number too large
        // for a double, such as 1e999, comes back as an error and is refused, and the pointer test
        // demands that the whole token was used.
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
            !std::isfinite(value))
          refuse();
        ++FAt;
        return Variant(negative ? -value : value);
      }
      case TFieldType::Blob:
      case TFieldType::Graphic: WrongValue(at, pColumn);
      default: {
        // The integer types.
        if (token.Kind != TTokenKind::Number ||
            token.Text.find_first_not_of("0123456789") != std::string::npos)
          refuse();
        // The sign is joined before converting so that the lowest value fits: -9223372036854775808
        // is a valid int64_t, but its digits alone would overflow.
        const std::string digits = (negative ? "-" : "") + token.Text;
        int64_t value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Conversion goes through 64 bits and the column's own limits come afterwards: 70000
        // converts but is refused for a SmallInt. The Variant holds an int64_t whatever the
        // column's width.
        const TIntRange range = IntRangeOf(pColumn.Type);
        if (result.ec != std::errc() || value < range.Min || value > range.Max) refuse();
        ++FAt;
        return Variant(value);
      }
    }
  }

  // ( literal {, literal} ): IN as the core writes it, one or more values of the column's type.
  Variant List(const TStatementColumn& pColumn) {
    if (!IsSymbol("(")) Fail("se esperaba la lista de valores de IN entre paréntesis");
    ++FAt;
    std::vector<Variant> values;
    // A value is read before the closing parenthesis is looked for, so IN () is refused, and so is
    // a comma with no value after it.
    for (;;) {
      // Each value becomes a bound parameter, and the databases bound their number.
      if (++FListed > kMaxListed)
        Fail("las listas de IN tienen más de " + std::to_string(kMaxListed) + " valores");
      values.push_back(Literal(pColumn));
      if (IsSymbol(")")) break;
      if (!IsSymbol(",")) Fail("se esperaba una coma o el cierre de la lista de IN");
      ++FAt;
    }
    ++FAt;
    return Variant::ArrayOf(std::move(values));
  }

  [[noreturn]] void WrongValue(std::size_t pAt, const TStatementColumn& pColumn) {
    // Goes back to the first token of the value, so the message for a text column given -5 quotes
    // the minus sign too.
    FAt = pAt;
    Fail("se esperaba un valor de tipo " + std::string(FieldTypeName(pColumn.Type)) +
         " para la columna " + pColumn.Name);
  }

  void Condition() {
    // "1 = 0", a program's condition for no rows until the user asks.
    if (FAt + 2 < FTokens.size() && FTokens[FAt].Kind == TTokenKind::Number &&
        FTokens[FAt].Text == "1" && FTokens[FAt + 1].Kind == TTokenKind::Symbol &&
        FTokens[FAt + 1].Text == "=" && FTokens[FAt + 2].Kind == TTokenKind::Number &&
        FTokens[FAt + 2].Text == "0") {
      // Adds no filter, only the flag, and may stand wherever a condition may; the conditions
      // around it are still read and checked. Other comparisons between numbers, such as 1 = 1,
      // fail in Column, which wants a word.
      FAt += 3;
      FBoNoRows = true;
      return;
    }
    const TStatementColumn& column = Column();
    const TQbeOperator& op = Operator();
    if (op.TextOnly && !IsTextType(column.Type))
      Fail("el operador " + std::string(op.Text) + " es solo para textos");
    Variant value;
    // IN also has NeedsValue set, so it must be tested first; Literal would stop at the opening
    // parenthesis. For IS NULL and IS NOT NULL the value stays as constructed.
    if (op.Text == "IN")
      value = List(column);
    else if (op.NeedsValue)
      value = Literal(column);
    // Column and operator are kept as pointers to entries with static lifetime, so they remain
    // valid after the reader is gone.
    FFilters.push_back({&column, &op, std::move(value)});
  }

  // These are the four types that Literal reads as plain quoted text; the two lists have to change
  // together.
  static bool IsTextType(TFieldType pType) noexcept {
    return pType == TFieldType::String || pType == TFieldType::WideString ||
           pType == TFieldType::FixedChar || pType == TFieldType::Memo;
  }

  std::string_view FText;
  const std::vector<TToken>& FTokens;
  // Index of the next token to read. It may equal FTokens.size(), and then IsWord and IsSymbol
  // answer false.
  std::size_t FAt;
  const TKnownStatement& FKnown;
  std::vector<TQbeFilter> FFilters;
  // Runs over all the IN lists of the statement without a reset: two lists of 6000 values each
  // exceed the limit of 10000.
  std::size_t FListed = 0;
  bool FBoNoRows = false;
};

struct TKnownTokens {
  const TKnownStatement* Statement;
  std::vector<TToken> Tokens;
};

// The lists are built once, on the first call, even if several threads arrive together. Each entry
// points into the static vector of KnownStatements, which must not grow or move afterwards. If
// building raises, the next call tries again.
const std::vector<TKnownTokens>& KnownTokens() {
  static const std::vector<TKnownTokens> kTokens = [] {
    std::vector<TKnownTokens> all;
    for (const TKnownStatement& known : KnownStatements())
      all.push_back({&known, Tokens(known.Text)});
    return all;
  }();
  return kTokens;
}

}  // namespace

std::span<const TKnownStatement> KnownStatements() {
  // The first entry whose tokens all match is taken, so a statement that begins with the full text
  // of another must stand before it, or it would never be chosen.
  static const std::vector<TKnownStatement> kStatements = {
      // The lists of a run are read in packets, one after another: their order is a key's.
      {"empleados", Joined(kEmployeeStatementLines), kEmployeeColumns, "COD_EMPR", false,
       "COD_EMPR, COD_EMPL"},
      {"contratos", Joined(kContractStatementLines), kContractColumns, "A.COD_EMPR", true,
       "A.COD_EMPR, A.COD_EMPL, A.NRO_CONT"},
      {"países", kCountryStatement, kCountryColumns, nullptr, false, nullptr},
      {"departamentos", kDepartmentStatement, std::span(kDivisionColumns).first(3), nullptr, true,
       nullptr},
      {"municipios", kMunicipalityStatement, std::span(kDivisionColumns).first(4), nullptr, true,
       nullptr},
      {"localidades", kLocalityStatement, kDivisionColumns, nullptr, true, nullptr},
      {"empresas", kCompanyStatement, kCompanyColumns, "COD_EMPR", false, "COD_EMPR"},
  };
  return kStatements;
}

const TQbeOperator* FindQbeOperator(std::string_view pStOperator) noexcept {
  // Blanks between the words do not matter: "not  like" is NOT LIKE.
  std::string normal;
  // A run of spaces and tabs shrinks to one space before the comparison. An empty or unknown
  // operator matches no entry and gives null, which callers have to test for.
  for (const char ch : Trim(pStOperator)) {
    if (ch == ' ' || ch == '\t') {
      if (!normal.empty() && normal.back() != ' ') normal += ' ';
    } else {
      normal += ch;
    }
  }
  for (const TQbeOperator& op : kOperators)
    if (SameText(op.Text, normal)) return &op;
  return nullptr;
}

TDataType ParamTypeOf(TFieldType pType) noexcept {
  // There is no default label, so a compiler can warn when a new field type lacks its case; a
  // value outside the cases falls through to ftUnknown.
  switch (pType) {
    case TFieldType::String: return ftString;
    case TFieldType::WideString: return ftWideString;
    case TFieldType::FixedChar: return ftFixedChar;
    case TFieldType::Memo: return ftMemo;
    case TFieldType::ShortInt: return ftShortint;
    case TFieldType::Byte: return ftByte;
    case TFieldType::SmallInt: return ftSmallint;
    case TFieldType::Word: return ftWord;
    case TFieldType::Integer: return ftInteger;
    case TFieldType::LongWord: return ftLongWord;
    case TFieldType::LargeInt: return ftLargeint;
    case TFieldType::Boolean: return ftBoolean;
    case TFieldType::Float: return ftFloat;
    case TFieldType::Currency: return ftCurrency;
    case TFieldType::BCD: return ftBCD;
    case TFieldType::Date: return ftDate;
    case TFieldType::Time: return ftTime;
    case TFieldType::DateTime: return ftDateTime;
    case TFieldType::Blob:
    case TFieldType::Graphic: return ftBlob;
  }
  return ftUnknown;
}

// Once a known statement matches, the choice is final: an error in the conditions raises at once
// and the remaining statements are not tried.
TClientStatement ReadClientStatement(std::string_view pStText) {
  const std::vector<TToken> tokens = Tokens(pStText);
  if (tokens.empty()) throw Exception("Error en la consulta: la sentencia está vacía");
  // The known statement that the text follows furthest names the place where it goes astray.
  const TKnownTokens* best = nullptr;
  std::size_t bestLength = 0;
  for (const TKnownTokens& known : KnownTokens()) {
    const std::size_t length = CommonPrefix(tokens, known.Tokens);
    if (length == known.Tokens.size()) {
      TClientStatement statement;
      statement.Known = known.Statement;
      TConditionReader reader(pStText, tokens, length, *known.Statement);
      statement.Filters = reader.Read();
      statement.NoRows = reader.NoRows();
      return statement;
    }
    // The null test makes the first statement the candidate even with no token in common, so best
    // is set after the loop; ties stay with the earlier entry.
    if (best == nullptr || length > bestLength) {
      best = &known;
      bestLength = length;
    }
  }
  std::string names;
  for (const TKnownStatement& known : KnownStatements())
    names += std::string(names.empty() ? "" : ", ") + known.Name;
  // When the text is the beginning of a known statement cut short, bestLength equals the number of
  // tokens and the message points at the end. With no token in common, naming one statement would
  // be arbitrary, so all the names are listed.
  Unreadable(pStText, bestLength < tokens.size() ? tokens[bestLength].Offset : pStText.size(),
             bestLength == 0 ? "no es ninguna de las consultas conocidas (" + names + ")"
                             : "no sigue la consulta " + std::string(best->Statement->Name));
}

}  // namespace velora
