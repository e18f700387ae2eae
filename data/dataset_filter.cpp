/*
 * Turns a filter text into a small tree of nodes and tests table rows against it. A
 * recursive-descent parser reads the text once, left to right, and appends each finished node to a
 * vector, so operands come before the node that joins them and the root comes last. Field names
 * are resolved to indexes and literals converted during this pass, so evaluating a row does no
 * lookups or parsing. A filter has to be compiled against the fields before it can be evaluated;
 * the syntax check runs the same parser without fields and drops its result.
 */
#include <velora/data/dataset_filter.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <optional>

#include <velora/data/iso_datetime.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

// Parentheses deeper than this are refused, so that hostile filters cannot exhaust the stack.
constexpr int kMaxDepth = 100;

// Bytes of UTF-8 sequences count as letters, so that names such as "AÑO_PROC" can be written.
bool IsIdentStart(char pCh) noexcept {
  // The cast matters where char is signed: there a UTF-8 byte would be negative and fail the
  // comparison with 0x80.
  return (pCh >= 'A' && pCh <= 'Z') || (pCh >= 'a' && pCh <= 'z') || pCh == '_' ||
         static_cast<unsigned char>(pCh) >= 0x80;
}
bool IsIdentChar(char pCh) noexcept { return IsIdentStart(pCh) || (pCh >= '0' && pCh <= '9'); }
bool IsDigit(char pCh) noexcept { return pCh >= '0' && pCh <= '9'; }

bool IsMomentType(TFieldType pType) noexcept {
  return pType == TFieldType::Date || pType == TFieldType::Time || pType == TFieldType::DateTime;
}

// Holds a cursor, FPos, over a text it only borrows; each Parse method starts at the cursor and
// leaves it behind what it consumed. Parse() moves the finished program out, so one parser object
// serves for one text.
class TFilterParser {
 public:
  // Without fields only the syntax is checked.
  TFilterParser(std::string_view pStText, const std::vector<TFieldDef>* pFields)
      : FText(pStText), FFields(pFields) {}

  TFilterProgram Parse() {
    FProgram.Root = ParseOr(0);
    SkipBlanks();
    // Catches what the grammar leaves unread, such as the last parenthesis of "a = 1)". A blank
    // filter fails earlier, where a field name is expected.
    if (FPos < FText.size()) Fail("texto inesperado");
    return std::move(FProgram);
  }

 private:
  [[noreturn]] void Fail(const std::string& pStDetail) const {
    // The position comes from FPos, so callers that have read past the fault set FPos back before
    // they call this. It counts bytes, not characters: in UTF-8 the "Ñ" of a name advances it by
    // two.
    throw EDatabaseError("Error en el filtro \"" + std::string(FText) + "\": " + pStDetail +
                         " (posición " + std::to_string(FPos + 1) + ")");
  }

  void SkipBlanks() noexcept {
    while (FPos < FText.size() && static_cast<unsigned char>(FText[FPos]) <= ' ') ++FPos;
  }

  // The keyword at the current position, as a whole word; consumed when it matches.
  bool TakeKeyword(std::string_view pStKeyword) {
    SkipBlanks();
    // FPos does not pass the end of the text, so this unsigned subtraction cannot wrap.
    if (FText.size() - FPos < pStKeyword.size()) return false;
    if (!SameText(FText.substr(FPos, pStKeyword.size()), pStKeyword)) return false;
    const std::size_t end = FPos + pStKeyword.size();
    // Without this check "ORDEN" would be taken as OR followed by "DEN".
    if (end < FText.size() && IsIdentChar(FText[end])) return false;
    FPos = end;
    return true;
  }

  // Nodes refer to each other by index because the vector may move its elements as it grows.
  uint32_t AddNode(TFilterNode pNode) {
    FProgram.Nodes.push_back(std::move(pNode));
    return static_cast<uint32_t>(FProgram.Nodes.size() - 1);
  }

  // Joins the operands of a chain into one n-ary node, so that long chains stay shallow.
  uint32_t ParseChain(int pInDepth, TFilterNode::TKind pKind) {
    // The Or level takes And chains as operands and the And level takes factors, which makes AND
    // bind tighter. "a = 1 OR b = 2 AND c = 3" gives the comparisons as nodes 0, 1 and 2, then
    // And{1, 2} as node 3 and Or{0, 3} as node 4, the root.
    const bool isOr = pKind == TFilterNode::TKind::Or;
    uint32_t first = isOr ? ParseChain(pInDepth, TFilterNode::TKind::And) : ParseFactor(pInDepth);
    // A lone operand is passed up as it is, so And and Or nodes have at least two children.
    if (!TakeKeyword(isOr ? "OR" : "AND")) return first;
    TFilterNode node;
    node.Kind = pKind;
    node.Children.push_back(first);
    do {
      node.Children.push_back(isOr ? ParseChain(pInDepth, TFilterNode::TKind::And)
                                   : ParseFactor(pInDepth));
    } while (TakeKeyword(isOr ? "OR" : "AND"));
    return AddNode(std::move(node));
  }

  uint32_t ParseOr(int pInDepth) { return ParseChain(pInDepth, TFilterNode::TKind::Or); }

  uint32_t ParseFactor(int pInDepth) {
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == '(') {
      // The outermost parenthesis is read at depth 0, so 100 nested levels pass and the 101st is
      // refused. The limit also bounds the recursion of EvaluateNode, as deeper nesting of nodes
      // comes only from parentheses.
      if (pInDepth >= kMaxDepth) Fail("demasiados paréntesis anidados");
      ++FPos;
      const uint32_t inner = ParseOr(pInDepth + 1);
      SkipBlanks();
      if (FPos >= FText.size() || FText[FPos] != ')') Fail("falta el paréntesis de cierre");
      ++FPos;
      return inner;
    }
    return ParseComparison();
  }

  // A field name: a word, or any text between square brackets ("[Nombre Completo]").
  std::string_view ParseFieldName() {
    SkipBlanks();
    const std::size_t start = FPos;
    if (FPos < FText.size() && FText[FPos] == '[') {
      // The name ends at the first ']', so it cannot contain one; blanks inside the brackets
      // belong to the name.
      const std::size_t close = FText.find(']', FPos + 1);
      if (close == std::string_view::npos) Fail("falta el corchete de cierre del nombre de campo");
      if (close == FPos + 1) Fail("el nombre de campo entre corchetes está vacío");
      FPos = close + 1;
      return FText.substr(start + 1, close - start - 1);
    }
    // Keywords are not reserved here: where a name is expected, "or" is read as a field name.
    if (FPos >= FText.size() || !IsIdentStart(FText[FPos]))
      Fail("se esperaba el nombre de un campo");
    while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
    return FText.substr(start, FPos - start);
  }

  uint32_t ParseComparison() {
    SkipBlanks();
    const std::size_t nameStart = FPos;
    const std::string_view name = ParseFieldName();
    TFilterNode node;
    node.Kind = TFilterNode::TKind::Compare;
    // Without fields this placeholder type stays, and the type checks below are skipped.
    TFieldType type = TFieldType::String;
    if (FFields != nullptr) {
      int field = -1;
      // When names repeat without regard to case, the first field wins.
      for (std::size_t i = 0; i < FFields->size(); ++i) {
        if (SameText((*FFields)[i].Name, name)) {
          field = static_cast<int>(i);
          break;
        }
      }
      if (field < 0) {
        FPos = nameStart;
        Fail("campo '" + std::string(name) + "' no encontrado");
      }
      // The index into the field list is later used as the index into the columns, so both must
      // have the same order.
      node.Field = field;
      type = (*FFields)[static_cast<std::size_t>(field)].Type;
    }
    node.Storage = StorageKindOf(type);
    node.IsMoment = IsMomentType(type);
    node.Op = ParseOperator();
    SkipBlanks();
    const std::size_t literalStart = FPos;
    if (FPos < FText.size() && FText[FPos] == '\'') {
      node.LiteralText = ParseQuoted();
      // With no field type known, a quoted text is accepted as it is, even one that would be no
      // valid date.
      if (FFields == nullptr) return AddNode(std::move(node));
      if (node.IsMoment) {
        // Dates are written in the ISO form, which does not depend on the user's locale.
        const std::optional<TDateTime> moment = ParseIsoDateTime(node.LiteralText);
        if (!moment) {
          FPos = literalStart;
          Fail("el texto '" + node.LiteralText + "' no es una fecha válida para el campo '" +
               std::string(name) + "' (AAAA-MM-DD HH:MM:SS)");
        }
        // From here on a quoted moment is the same as one written as a day count: both are
        // compared through LiteralFloat.
        node.LiteralFloat = moment->Value();
        node.LiteralText.clear();
      } else if (node.Storage != TStorageKind::Text) {
        FPos = literalStart;
        Fail("el campo '" + std::string(name) + "' es numérico y se compara con un texto");
      }
    } else {
      ParseNumber(node);
      if (FFields != nullptr && node.Storage == TStorageKind::Text) {
        FPos = literalStart;
        Fail("el campo '" + std::string(name) + "' es de texto y se compara con un número");
      }
    }
    return AddNode(std::move(node));
  }

  TFilterOp ParseOperator() {
    SkipBlanks();
    const std::string_view rest = FText.substr(FPos);
    struct TOperator {
      std::string_view Text;
      TFilterOp Op;
    };
    // The two-character operators come first because the first match is taken: with "<" ahead of
    // "<=", "a <= 5" would leave "=" where the literal should begin.
    static constexpr TOperator kOperators[] = {{"<>", TFilterOp::Ne}, {"<=", TFilterOp::Le},
                                               {">=", TFilterOp::Ge}, {"=", TFilterOp::Eq},
                                               {"<", TFilterOp::Lt},  {">", TFilterOp::Gt}};
    for (const TOperator& candidate : kOperators) {
      if (rest.starts_with(candidate.Text)) {
        FPos += candidate.Text.size();
        return candidate.Op;
      }
    }
    Fail("se esperaba un operador de comparación (=, <>, <, >, <=, >=)");
  }

  // A text between single quotes; two quotes stand for one.
  std::string ParseQuoted() {
    // The cursor is on the opening quote, and a missing closing quote is reported there.
    // 'O''Higgins' yields O'Higgins, and '' yields an empty text.
    const std::size_t start = FPos;
    std::string value;
    ++FPos;
    while (true) {
      if (FPos >= FText.size()) {
        FPos = start;
        Fail("falta la comilla de cierre del texto");
      }
      if (FText[FPos] == '\'') {
        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
          value += '\'';
          FPos += 2;
          continue;
        }
        ++FPos;
        return value;
      }
      value += FText[FPos++];
    }
  }

  // An optionally signed decimal number with optional fraction and exponent.
  void ParseNumber(TFilterNode& pNode) {
    const std::size_t start = FPos;
    std::size_t end = FPos;
    if (end < FText.size() && (FText[end] == '-' || FText[end] == '+')) ++end;
    const std::size_t digitsStart = end;
    while (end < FText.size() && IsDigit(FText[end])) ++end;
    bool isInt = true;
    if (end < FText.size() && FText[end] == '.') {
      isInt = false;
      ++end;
      while (end < FText.size() && IsDigit(FText[end])) ++end;
    }
    // Refuses a literal with no digit around the point, such as "-" or "."; "5." and ".5" pass.
    if (end == digitsStart || (end == digitsStart + 1 && !isInt)) {
      Fail("se esperaba un número o un texto entre comillas");
    }
    // The exponent is consumed only if a digit follows, so in "5e" the "e" stays unread and is
    // refused by the next check.
    if (end < FText.size() && (FText[end] == 'e' || FText[end] == 'E')) {
      std::size_t exp = end + 1;
      if (exp < FText.size() && (FText[exp] == '-' || FText[exp] == '+')) ++exp;
      if (exp < FText.size() && IsDigit(FText[exp])) {
        isInt = false;
        end = exp;
        while (end < FText.size() && IsDigit(FText[end])) ++end;
      }
    }
    if (end < FText.size() && IsIdentChar(FText[end])) {
      FPos = end;
      Fail("número no válido");
    }
    // from_chars takes no leading '+'.
    const char* first = FText.data() + start + (FText[start] == '+' ? 1 : 0);
    const char* last = FText.data() + end;
    double asDouble = 0;
    // A number out of the range of double, such as 1e999, is refused as well.
    if (std::from_chars(first, last, asDouble).ec != std::errc()) Fail("número no válido");
    pNode.LiteralFloat = asDouble;
    int64_t asInt = 0;
    // A whole number too large for int64_t is no error: LiteralIsInt stays false and the
    // comparison uses LiteralFloat.
    pNode.LiteralIsInt = isInt && std::from_chars(first, last, asInt).ec == std::errc();
    pNode.LiteralInt = asInt;
    FPos = end;
  }

  std::string_view FText;
  const std::vector<TFieldDef>* FFields;
  std::size_t FPos = 0;
  TFilterProgram FProgram;
};

template <typename T>
bool Compare(const T& pLeft, TFilterOp pOp, const T& pRight) noexcept {
  switch (pOp) {
    case TFilterOp::Eq: return pLeft == pRight;
    case TFilterOp::Ne: return pLeft != pRight;
    case TFilterOp::Lt: return pLeft < pRight;
    case TFilterOp::Gt: return pLeft > pRight;
    case TFilterOp::Le: return pLeft <= pRight;
    case TFilterOp::Ge: return pLeft >= pRight;
  }
  return false;
}

// Walks the tree for one row and stops at the first operand that settles an And or an Or. Nothing
// is bounds-checked: the columns must match the fields the filter was compiled with, and the row
// must exist in them.
bool EvaluateNode(const TFilterProgram& pProgram, uint32_t pInNode,
                  const std::vector<TColumnData>& pColumns, std::size_t pInRow) noexcept {
  const TFilterNode& node = pProgram.Nodes[pInNode];
  switch (node.Kind) {
    case TFilterNode::TKind::And:
      for (uint32_t child : node.Children) {
        if (!EvaluateNode(pProgram, child, pColumns, pInRow)) return false;
      }
      return true;
    case TFilterNode::TKind::Or:
      for (uint32_t child : node.Children) {
        if (EvaluateNode(pProgram, child, pColumns, pInRow)) return true;
      }
      return false;
    case TFilterNode::TKind::Compare: break;
  }
  const TColumnData& column = pColumns[static_cast<std::size_t>(node.Field)];
  // This covers <> too: a null name does not pass "nom <> 'X'", though another operand of an OR
  // can still let the row through.
  if (column.Nulls[pInRow]) return false;
  switch (node.Storage) {
    case TStorageKind::Text:
      // Texts order by their bytes, so '10' is less than '9'.
      return Compare(std::string_view(column.Texts[pInRow]), node.Op,
                     std::string_view(node.LiteralText));
    case TStorageKind::Int: {
      const auto value = static_cast<int64_t>(column.Nums[pInRow]);
      // Two integers are compared as integers, since double cannot tell 9007199254740993 from
      // 9007199254740992.
      if (node.LiteralIsInt) return Compare(value, node.Op, node.LiteralInt);
      // The field is widened rather than the literal truncated, so 1 passes "< 1.5" and fails "=
      // 1.5".
      return Compare(static_cast<long double>(value), node.Op,
                     static_cast<long double>(node.LiteralFloat));
    }
    case TStorageKind::Float: {
      // Nums holds integers and doubles alike in its elements; for a Float column the bits are
      // those of a double, so they are reinterpreted, not converted.
      const double value = std::bit_cast<double>(column.Nums[pInRow]);
      // Moments before 1899-12-30 only order correctly as instants.
      if (node.IsMoment) {
        return Compare(ToInstant(TDateTime(value)), node.Op,
                       ToInstant(TDateTime(node.LiteralFloat)));
      }
      return Compare(value, node.Op, node.LiteralFloat);
    }
  }
  return false;
}

}  // namespace

// The program keeps its own copies of the literals and does not refer to the filter text, but it
// holds field indexes and storage kinds, so it has to be compiled again when the fields change.
TFilterProgram CompileFilter(std::string_view pStFilter, const std::vector<TFieldDef>& pFields) {
  return TFilterParser(pStFilter, &pFields).Parse();
}

// The parsed program is dropped, as its nodes have no real field index or type.
void CheckFilterSyntax(std::string_view pStFilter) { TFilterParser(pStFilter, nullptr).Parse(); }

bool EvaluateFilter(const TFilterProgram& pProgram, const std::vector<TColumnData>& pColumns,
                    std::size_t pInRow) noexcept {
  return EvaluateNode(pProgram, pProgram.Root, pColumns, pInRow);
}

}  // namespace velora
