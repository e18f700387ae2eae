#include <velora/data/xml_packet.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/text.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace velora {
namespace {

// Bits of a ROW's RowState: an old version of a record changed later, a deleted record, a
// modified version (the change log names the row it replaces).
constexpr unsigned kRowStateOriginal = 1;
constexpr unsigned kRowStateDeleted = 2;
constexpr unsigned kRowStateModified = 8;

[[noreturn]] void Fail(const std::string& pStDetail) {
  throw EDatabaseError("Error al leer el paquete XML: " + pStDetail);
}

// ---- output sinks --------------------------------------------------------------------------

// A packet is written twice: once to count its bytes, once into a string reserved to exactly
// that size, so that a save never holds more than the packet itself.
struct TSizeSink {
  std::size_t Size = 0;
  void Append(std::string_view pStText) noexcept { Size += pStText.size(); }
  void Append(char) noexcept { ++Size; }
};

// Writes into a buffer sized by a TSizeSink pass.
struct TBufferSink {
  char* Cursor;
  void Append(std::string_view pStText) noexcept {
    std::memcpy(Cursor, pStText.data(), pStText.size());
    Cursor += pStText.size();
  }
  void Append(char pCh) noexcept { *Cursor++ = pCh; }
};

// ---- base64, for binary fields -------------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <typename TSink>
void AppendBase64(TSink& pOut, std::string_view pStBytes) {
  char quad[4];
  std::size_t i = 0;
  for (; i + 3 <= pStBytes.size(); i += 3) {
    const uint32_t n = (static_cast<uint8_t>(pStBytes[i]) << 16) |
                       (static_cast<uint8_t>(pStBytes[i + 1]) << 8) |
                       static_cast<uint8_t>(pStBytes[i + 2]);
    quad[0] = kBase64[n >> 18];
    quad[1] = kBase64[(n >> 12) & 63];
    quad[2] = kBase64[(n >> 6) & 63];
    quad[3] = kBase64[n & 63];
    pOut.Append(std::string_view(quad, 4));
  }
  const std::size_t rest = pStBytes.size() - i;
  if (rest == 0) return;
  uint32_t n = static_cast<uint8_t>(pStBytes[i]) << 16;
  if (rest == 2) n |= static_cast<uint8_t>(pStBytes[i + 1]) << 8;
  quad[0] = kBase64[n >> 18];
  quad[1] = kBase64[(n >> 12) & 63];
  quad[2] = rest == 2 ? kBase64[(n >> 6) & 63] : '=';
  quad[3] = '=';
  pOut.Append(std::string_view(quad, 4));
}

int Base64Digit(char pCh) noexcept {
  if (pCh >= 'A' && pCh <= 'Z') return pCh - 'A';
  if (pCh >= 'a' && pCh <= 'z') return pCh - 'a' + 26;
  if (pCh >= '0' && pCh <= '9') return pCh - '0' + 52;
  if (pCh == '+') return 62;
  if (pCh == '/') return 63;
  return -1;
}

// Blanks and line breaks between the digits are skipped; padding is optional.
std::optional<std::string> DecodeBase64(std::string_view pStText) {
  std::string bytes;
  bytes.reserve(pStText.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char ch : pStText) {
    if (static_cast<unsigned char>(ch) <= ' ') continue;
    if (ch == '=') {
      ++padding;
      continue;
    }
    const int digit = Base64Digit(ch);
    if (digit < 0 || padding > 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (padding > 2 || bits >= 6) return std::nullopt;
  return bytes;
}

// ---- field types as the format spells them -------------------------------------------------

struct TTypeSpelling {
  std::string_view FieldType;
  std::string_view SubType;
  TFieldType Type;
};

// The writer uses the first spelling of a type; the reader accepts every one, in any case.
constexpr TTypeSpelling kSpellings[] = {
    {"string", "", TFieldType::String},
    {"string.uni", "", TFieldType::WideString},
    {"string", "FixedChar", TFieldType::FixedChar},
    {"string.uni", "FixedChar", TFieldType::FixedChar},
    {"bin.hex", "Text", TFieldType::Memo},
    {"bin.hex", "WideText", TFieldType::Memo},
    {"bin.hex", "Binary", TFieldType::Blob},
    {"bin.hex", "", TFieldType::Blob},
    {"bin.hex", "Graphics", TFieldType::Graphic},
    {"i1", "", TFieldType::ShortInt},
    {"i2", "", TFieldType::SmallInt},
    {"i4", "", TFieldType::Integer},
    {"i8", "", TFieldType::LargeInt},
    {"ui1", "", TFieldType::Byte},
    {"ui2", "", TFieldType::Word},
    {"ui4", "", TFieldType::LongWord},
    {"boolean", "", TFieldType::Boolean},
    {"r8", "", TFieldType::Float},
    {"r8", "Money", TFieldType::Currency},
    {"fixed", "", TFieldType::BCD},
    {"fixedFMT", "", TFieldType::BCD},
    {"date", "", TFieldType::Date},
    {"time", "", TFieldType::Time},
    {"dateTime", "", TFieldType::DateTime},
    {"SQLdateTime", "", TFieldType::DateTime},
};

const TTypeSpelling& SpellingOf(TFieldType pType) noexcept {
  for (const TTypeSpelling& spelling : kSpellings) {
    if (spelling.Type == pType) return spelling;
  }
  return kSpellings[0];
}

std::optional<TFieldType> TypeOf(std::string_view pStFieldType, std::string_view pStSubType) {
  for (const TTypeSpelling& spelling : kSpellings) {
    if (SameText(spelling.FieldType, pStFieldType) && SameText(spelling.SubType, pStSubType))
      return spelling.Type;
  }
  // Other subtypes of a known type ("Autoinc" on an integer, "Guid" on a text) keep it; a
  // binary field's subtype says what it holds, so an unknown one is refused.
  if (!SameText(pStFieldType, "bin.hex")) {
    for (const TTypeSpelling& spelling : kSpellings) {
      if (SameText(spelling.FieldType, pStFieldType) && spelling.SubType.empty())
        return spelling.Type;
    }
  }
  return std::nullopt;
}

// The SUBTYPE a field is written with: the one it was read with when that spells the same
// type, so that "Autoinc" or "WideText" survive a round trip.
std::string_view SubTypeOf(const TFieldDef& pField, const TTypeSpelling& pSpelling) {
  if (!pField.SubType.empty() && !SameText(pField.SubType, pSpelling.SubType) &&
      TypeOf(pSpelling.FieldType, pField.SubType) == pField.Type) {
    return pField.SubType;
  }
  return pSpelling.SubType;
}

// ---- encodings ----------------------------------------------------------------------------

bool IsAscii(std::string_view pStText) noexcept {
  return std::all_of(pStText.begin(), pStText.end(),
                     [](char pCh) { return static_cast<unsigned char>(pCh) < 0x80; });
}

// A byte of the Windows Western code page, that of classic packets written without an encoding
// declaration; its five unassigned bytes stay the C1 controls.
char32_t Cp1252Char(unsigned char pByte) noexcept {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return pByte >= 0x80 && pByte < 0xA0 ? kHigh[pByte - 0x80] : pByte;
}

void AppendCp1252(std::string& pStOut, std::string_view pStText) {
  for (char ch : pStText) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      pStOut += ch;
    } else {
      pStOut += Utf8Encode(Cp1252Char(byte));
    }
  }
}

// A UTF-16 packet (after its byte-order mark) as UTF-8; a lone surrogate or an odd byte count
// makes it unreadable.
std::string Utf16ToUtf8(std::string_view pStBytes, bool pBoBigEndian) {
  if (pStBytes.size() % 2 != 0) Fail("el paquete UTF-16 tiene un número impar de bytes");
  std::string out;
  out.reserve(pStBytes.size() / 2);
  auto unitAt = [&](std::size_t pInPos) -> uint32_t {
    const auto first = static_cast<unsigned char>(pStBytes[pInPos]);
    const auto second = static_cast<unsigned char>(pStBytes[pInPos + 1]);
    return pBoBigEndian ? (first << 8) | second : (second << 8) | first;
  };
  for (std::size_t i = 0; i < pStBytes.size(); i += 2) {
    uint32_t code = unitAt(i);
    if (code >= 0xD800 && code <= 0xDBFF && i + 2 < pStBytes.size()) {
      const uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (code >= 0xD800 && code <= 0xDFFF) Fail("el paquete UTF-16 no es válido");
    out += Utf8Encode(static_cast<char32_t>(code));
  }
  return out;
}

// The encoding named by the XML declaration, empty without one.
std::string_view DeclaredEncoding(std::string_view pStXml) {
  if (!pStXml.starts_with("<?xml")) return {};
  const std::string_view declaration = pStXml.substr(0, pStXml.find("?>"));
  const std::size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return {};
  const std::size_t quote = declaration.find_first_of("\"'", name);
  if (quote == std::string_view::npos) return {};
  const std::size_t end = declaration.find(declaration[quote], quote + 1);
  if (end == std::string_view::npos) return {};
  return declaration.substr(quote + 1, end - quote - 1);
}

bool IsWesternEncoding(std::string_view pStName) noexcept {
  for (std::string_view name : {"windows-1252", "cp1252", "ISO-8859-1", "ISO8859-1", "latin1"}) {
    if (SameText(pStName, name)) return true;
  }
  return false;
}

// ---- values --------------------------------------------------------------------------------

template <typename T>
bool ParseWhole(std::string_view pStText, T& pValue) noexcept {
  const char* last = pStText.data() + pStText.size();
  const auto result = std::from_chars(pStText.data(), last, pValue);
  return result.ec == std::errc() && result.ptr == last;
}

bool ParseDigits(std::string_view pStText, std::size_t pInPos, std::size_t pInCount,
                 int& pInValue) noexcept {
  if (pInPos + pInCount > pStText.size()) return false;
  pInValue = 0;
  for (std::size_t i = pInPos; i < pInPos + pInCount; ++i) {
    if (pStText[i] < '0' || pStText[i] > '9') return false;
    pInValue = pInValue * 10 + (pStText[i] - '0');
  }
  return true;
}

std::optional<TDateTime> ParseDate(std::string_view pStText) noexcept {
  int year = 0, month = 0, day = 0;
  TDateTime value;
  if (pStText.size() != 8 || !ParseDigits(pStText, 0, 4, year) ||
      !ParseDigits(pStText, 4, 2, month) || !ParseDigits(pStText, 6, 2, day) ||
      !TryEncodeDate(year, month, day, value)) {
    return std::nullopt;
  }
  return value;
}

// HH:MM:SS followed by three digits of milliseconds, which may be missing.
std::optional<TDateTime> ParseTime(std::string_view pStText) noexcept {
  int hour = 0, minute = 0, second = 0, milli = 0;
  TDateTime value;
  if ((pStText.size() != 8 && pStText.size() != 11) || !ParseDigits(pStText, 0, 2, hour) ||
      pStText[2] != ':' || !ParseDigits(pStText, 3, 2, minute) || pStText[5] != ':' ||
      !ParseDigits(pStText, 6, 2, second) ||
      (pStText.size() == 11 && !ParseDigits(pStText, 8, 3, milli)) ||
      !TryEncodeTime(hour, minute, second, milli, value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<TDateTime> ParseDateTime(std::string_view pStText) noexcept {
  if (pStText.size() < 9 || pStText[8] != 'T') return std::nullopt;
  const std::optional<TDateTime> date = ParseDate(pStText.substr(0, 8));
  const std::optional<TDateTime> time = ParseTime(pStText.substr(9));
  if (!date || !time) return std::nullopt;
  return CombineDateTime(*date, *time);
}

// Converts one attribute value (valid UTF-8, references resolved) into the cell of row
// pInRow; false when it does not convert.
bool StoreValue(const TFieldDef& pField, std::string_view pStText, TColumnData& pColumn,
                std::size_t pInRow) {
  switch (StorageKindOf(pField.Type)) {
    case TStorageKind::Text: {
      if (pField.Type == TFieldType::Blob || pField.Type == TFieldType::Graphic) {
        std::optional<std::string> bytes = DecodeBase64(pStText);
        if (!bytes) return false;
        pColumn.Texts[pInRow] = std::move(*bytes);
      } else {
        pColumn.Texts[pInRow].assign(pStText);
      }
      break;
    }
    case TStorageKind::Int: {
      int64_t value = 0;
      if (pField.Type == TFieldType::Boolean) {
        if (SameText(pStText, "TRUE")) {
          value = 1;
        } else if (!SameText(pStText, "FALSE")) {
          return false;
        }
      } else {
        const TIntRange range = IntRangeOf(pField.Type);
        if (!ParseWhole(pStText, value) || value < range.Min || value > range.Max) return false;
      }
      pColumn.Nums[pInRow] = static_cast<uint64_t>(value);
      break;
    }
    case TStorageKind::Float: {
      std::optional<TDateTime> moment;
      double value = 0;
      switch (pField.Type) {
        case TFieldType::Date: moment = ParseDate(pStText); break;
        case TFieldType::Time: moment = ParseTime(pStText); break;
        case TFieldType::DateTime: moment = ParseDateTime(pStText); break;
        default:
          if (!ParseWhole(pStText, value) || !std::isfinite(value)) return false;
          break;
      }
      if (moment) {
        value = moment->Value();
      } else if (pField.Type == TFieldType::Date || pField.Type == TFieldType::Time ||
                 pField.Type == TFieldType::DateTime) {
        return false;
      }
      pColumn.Nums[pInRow] = std::bit_cast<uint64_t>(value);
      break;
    }
  }
  pColumn.Nulls[pInRow] = 0;
  return true;
}

// ---- scanning ------------------------------------------------------------------------------

bool IsBlank(char pCh) noexcept { return pCh == ' ' || pCh == '\t' || pCh == '\r' || pCh == '\n'; }

bool IsNameStart(char pCh) noexcept {
  return (pCh >= 'A' && pCh <= 'Z') || (pCh >= 'a' && pCh <= 'z') || pCh == '_' ||
         static_cast<unsigned char>(pCh) >= 0x80;
}
bool IsNameChar(char pCh) noexcept {
  return IsNameStart(pCh) || (pCh >= '0' && pCh <= '9') || pCh == '.' || pCh == '-';
}

// A pull scanner over the packet text: tags and attributes are views into the text, read in
// place, so that reading a packet builds no tree and copies nothing but the values it keeps.
// Text between tags, comments, processing instructions, CDATA sections and the document type
// are skipped; the structure is checked (names, quotes, matching end tags).
class TXmlScanner {
 public:
  enum class TToken : uint8_t { Start, End, Eof };

  TXmlScanner(std::string_view pStText, bool pBoCp1252) noexcept
      : FText(pStText), FBoCp1252(pBoCp1252) {}

  [[noreturn]] void Error(const std::string& pStWhat) const {
    Fail(pStWhat + " (posición " + std::to_string(FPos) + ")");
  }

  // Moves to the next start or end tag; a start tag's attributes follow with NextAttribute.
  TToken Next() {
    if (FBoInTag) FinishTag();
    FBoTextSeen = false;
    for (;;) {
      const void* found = std::memchr(FText.data() + FPos, '<', FText.size() - FPos);
      const std::size_t stop =
          found != nullptr
              ? static_cast<std::size_t>(static_cast<const char*>(found) - FText.data())
              : FText.size();
      if (!FBoTextSeen) {
        FBoTextSeen = std::any_of(FText.begin() + static_cast<std::ptrdiff_t>(FPos),
                                  FText.begin() + static_cast<std::ptrdiff_t>(stop),
                                  [](char pCh) { return !IsBlank(pCh); });
      }
      FPos = stop;
      if (found == nullptr) return TToken::Eof;
      const std::string_view rest = FText.substr(FPos);
      if (rest.starts_with("<!--")) {
        SkipPast("-->", "comentario sin cerrar");
      } else if (rest.starts_with("<![CDATA[")) {
        SkipPast("]]>", "sección CDATA sin cerrar");
        FBoTextSeen = true;
      } else if (rest.starts_with("<!")) {
        SkipDeclaration();
      } else if (rest.starts_with("<?")) {
        SkipPast("?>", "instrucción sin cerrar");
      } else {
        FTagPos = FPos;
        const bool end = rest.starts_with("</");
        FPos += end ? 2 : 1;
        FName = ReadName();
        if (end) {
          SkipBlanks();
          if (FPos >= FText.size() || FText[FPos] != '>') Error("etiqueta de cierre mal formada");
          ++FPos;
          return TToken::End;
        }
        FBoInTag = true;
        FBoSelfClosing = false;
        return TToken::Start;
      }
    }
  }

  // The next attribute of the start tag just read, its value as written (references not
  // resolved); false at the end of the tag.
  bool NextAttribute(std::string_view& pStName, std::string_view& pStRaw) {
    if (!FBoInTag) return false;
    SkipBlanks();
    if (FPos >= FText.size()) Error("fin inesperado del paquete");
    if (FText[FPos] == '>' || FText[FPos] == '/') {
      if (FText[FPos] == '/') {
        if (FPos + 1 >= FText.size() || FText[FPos + 1] != '>') Error("etiqueta mal formada");
        FBoSelfClosing = true;
        ++FPos;
      }
      ++FPos;
      FBoInTag = false;
      return false;
    }
    pStName = ReadName();
    SkipBlanks();
    if (FPos >= FText.size() || FText[FPos] != '=') Error("falta '=' en el atributo");
    ++FPos;
    SkipBlanks();
    if (FPos >= FText.size() || (FText[FPos] != '"' && FText[FPos] != '\''))
      Error("falta la comilla del atributo");
    const char quote = FText[FPos++];
    const void* close = std::memchr(FText.data() + FPos, quote, FText.size() - FPos);
    if (close == nullptr) Error("valor de atributo sin cerrar");
    const std::size_t end =
        static_cast<std::size_t>(static_cast<const char*>(close) - FText.data());
    pStRaw = FText.substr(FPos, end - FPos);
    if (std::memchr(pStRaw.data(), '<', pStRaw.size()) != nullptr)
      Error("'<' en el valor de un atributo");
    FPos = end + 1;
    return true;
  }

  std::string_view Name() const noexcept { return FName; }
  std::size_t TagPos() const noexcept { return FTagPos; }
  // Whether the last Next() passed text that is not blank.
  bool TextSeen() const noexcept { return FBoTextSeen; }

  // Goes back to a start tag found before, as if Next() had just read it.
  void Rewind(std::size_t pInTagPos) {
    FPos = pInTagPos;
    FBoInTag = false;
    Next();
  }

  // The rest of the element whose start tag was read: its attributes and its content.
  void SkipElement() {
    if (FBoInTag) FinishTag();
    if (FBoSelfClosing) return;
    std::vector<std::string_view> open{FName};
    while (!open.empty()) {
      switch (Next()) {
        case TToken::Eof:
          Error("fin inesperado del paquete; falta </" + std::string(open.back()) + ">");
        case TToken::Start:
          FinishTag();
          if (!FBoSelfClosing) open.push_back(FName);
          break;
        case TToken::End:
          if (FName != open.back()) Error("se esperaba </" + std::string(open.back()) + ">");
          open.pop_back();
          break;
      }
    }
  }

  // Calls pOnChild(name) for each child element of the element whose start tag was read, up
  // to its end tag; pOnChild reads or skips the whole child.
  template <typename TOnChild>
  void Children(TOnChild&& pOnChild) {
    const std::string_view name = FName;
    if (FBoInTag) FinishTag();
    if (FBoSelfClosing) return;
    for (;;) {
      switch (Next()) {
        case TToken::Eof: Error("fin inesperado del paquete; falta </" + std::string(name) + ">");
        case TToken::End:
          if (FName != name) Error("se esperaba </" + std::string(name) + ">");
          return;
        case TToken::Start: pOnChild(FName); break;
      }
    }
  }

  // A value with its references resolved (and, in a Windows-1252 packet, as UTF-8); a view of
  // the text itself when there is nothing to change, else of a buffer that the next call
  // reuses. False for a reference that is malformed or names no character.
  bool Decode(std::string_view pStRaw, std::string_view& pStValue) {
    const bool hasReference = std::memchr(pStRaw.data(), '&', pStRaw.size()) != nullptr;
    if (!hasReference && (!FBoCp1252 || IsAscii(pStRaw))) {
      pStValue = pStRaw;
      return true;
    }
    FBuffer.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < pStRaw.size(); ++i) {
      const auto ch = static_cast<unsigned char>(pStRaw[i]);
      if (ch != '&' && (ch < 0x80 || !FBoCp1252)) continue;
      FBuffer.append(pStRaw, start, i - start);
      if (ch != '&') {
        FBuffer += Utf8Encode(Cp1252Char(ch));
        start = i + 1;
        continue;
      }
      const std::size_t semicolon = pStRaw.find(';', i);
      if (semicolon == std::string_view::npos) return false;
      const std::optional<char32_t> code = Reference(pStRaw.substr(i + 1, semicolon - i - 1));
      if (!code) return false;
      FBuffer += Utf8Encode(*code);
      i = semicolon;
      start = i + 1;
    }
    FBuffer.append(pStRaw, start, std::string_view::npos);
    pStValue = FBuffer;
    return true;
  }

  // An element or attribute name as UTF-8.
  std::string NameText(std::string_view pStName) const {
    if (!FBoCp1252 || IsAscii(pStName)) return std::string(pStName);
    std::string out;
    AppendCp1252(out, pStName);
    return out;
  }

 private:
  static std::optional<char32_t> Reference(std::string_view pStBody) noexcept {
    if (pStBody == "lt") return U'<';
    if (pStBody == "gt") return U'>';
    if (pStBody == "amp") return U'&';
    if (pStBody == "quot") return U'"';
    if (pStBody == "apos") return U'\'';
    if (pStBody.size() < 2 || pStBody[0] != '#') return std::nullopt;
    uint32_t code = 0;
    const bool hex = pStBody[1] == 'x';
    const std::string_view digits = pStBody.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
      return std::nullopt;
    // A NUL, a surrogate or a value beyond Unicode is no character.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(code);
  }

  void SkipBlanks() noexcept {
    while (FPos < FText.size() && IsBlank(FText[FPos])) ++FPos;
  }

  std::string_view ReadName() {
    const std::size_t start = FPos;
    if (FPos >= FText.size() || !(IsNameStart(FText[FPos]) || FText[FPos] == ':'))
      Error("nombre no válido");
    while (FPos < FText.size() && (IsNameChar(FText[FPos]) || FText[FPos] == ':')) ++FPos;
    return FText.substr(start, FPos - start);
  }

  void FinishTag() {
    std::string_view name;
    std::string_view raw;
    while (NextAttribute(name, raw)) {
    }
  }

  void SkipPast(std::string_view pStEnd, const char* pStError) {
    const std::size_t end = FText.find(pStEnd, FPos + 2);
    if (end == std::string_view::npos) Error(pStError);
    FPos = end + pStEnd.size();
  }

  // <!DOCTYPE ...> with its quoted texts and internal subset.
  void SkipDeclaration() {
    int depth = 0;
    for (FPos += 2; FPos < FText.size(); ++FPos) {
      const char ch = FText[FPos];
      if (ch == '"' || ch == '\'') {
        const std::size_t close = FText.find(ch, FPos + 1);
        if (close == std::string_view::npos) break;
        FPos = close;
      } else if (ch == '[') {
        ++depth;
      } else if (ch == ']') {
        --depth;
      } else if (ch == '>' && depth <= 0) {
        ++FPos;
        return;
      }
    }
    Error("declaración sin cerrar");
  }

  std::string_view FText;
  bool FBoCp1252;
  std::size_t FPos = 0;
  std::size_t FTagPos = 0;
  std::string_view FName;
  bool FBoInTag = false;
  bool FBoSelfClosing = false;
  bool FBoTextSeen = false;
  std::string FBuffer;
};

// ---- reading -------------------------------------------------------------------------------

// Hash and equality that let a map keyed by std::string be searched with a string_view.
struct TNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view pStName) const noexcept {
    return std::hash<std::string_view>{}(pStName);
  }
};
using TNameIndex = std::unordered_map<std::string, uint32_t, TNameHash, std::equal_to<>>;

// The attributes a FIELD element may carry, matched without regard to case.
enum TFieldAttribute : uint8_t {
  kAttrName,
  kFieldName,
  kFieldType,
  kSubType,
  kWidth,
  kDecimals,
  kRequired,
  kReadOnly,
  kHidden,
  kFieldAttributeCount
};
constexpr std::string_view kFieldAttributes[kFieldAttributeCount] = {
    "attrname", "fieldname", "fieldtype", "SUBTYPE", "WIDTH",
    "DECIMALS", "required",  "readonly",  "hidden"};

class TPacketReader {
 public:
  TPacketReader(std::string_view pStXml, bool pBoCp1252) noexcept
      : FScanner(pStXml, pBoCp1252), FText(pStXml) {}

  TTableData Read() {
    TXmlScanner::TToken token = FScanner.Next();
    if (token == TXmlScanner::TToken::End) FScanner.Error("etiqueta de cierre sin apertura");
    if (token == TXmlScanner::TToken::Eof || FScanner.Name() != "DATAPACKET")
      Fail("falta el elemento DATAPACKET");
    bool metadata = false;
    bool rows = false;
    std::size_t rowsLater = std::string_view::npos;
    FScanner.Children([&](std::string_view pStName) {
      if (pStName == "METADATA" && !metadata) {
        metadata = true;
        ReadMetadata();
      } else if (pStName == "ROWDATA" && !rows) {
        rows = true;
        // Rows need the fields; a packet that puts them first is read once the fields are known.
        if (metadata) {
          ReadRows();
        } else {
          rowsLater = FScanner.TagPos();
          FScanner.SkipElement();
        }
      } else {
        FScanner.SkipElement();
      }
    });
    if (FScanner.Next() != TXmlScanner::TToken::Eof || FScanner.TextSeen())
      FScanner.Error("hay contenido después del elemento DATAPACKET");
    if (!metadata) Fail("falta el elemento METADATA");
    if (rowsLater != std::string_view::npos) {
      FScanner.Rewind(rowsLater);
      ReadRows();
    }
    PlaceRows();
    return std::move(FTable);
  }

 private:
  void ReadMetadata() {
    bool fields = false;
    bool params = false;
    FScanner.Children([&](std::string_view pStName) {
      if (pStName == "FIELDS" && !fields) {
        fields = true;
        FScanner.Children([&](std::string_view pStChild) {
          if (pStChild == "FIELD") {
            ReadField();
          } else {
            FScanner.SkipElement();
          }
        });
      } else if (pStName == "PARAMS" && !params) {
        params = true;
        ReadParams();
      } else {
        FScanner.SkipElement();
      }
    });
    if (!fields) Fail("falta el elemento FIELDS");
    if (FTable.Fields.empty()) Fail("el paquete no define campos");
  }

  std::string DecodeOrFail(std::string_view pStRaw, std::string_view pStAttribute) {
    std::string_view value;
    if (!FScanner.Decode(pStRaw, value)) {
      Fail("el valor '" + std::string(pStRaw) + "' del atributo " + std::string(pStAttribute) +
           " no es válido");
    }
    return std::string(value);
  }

  void ReadField() {
    std::string values[kFieldAttributeCount];
    unsigned seen = 0;
    std::string_view name;
    std::string_view raw;
    while (FScanner.NextAttribute(name, raw)) {
      const auto* known =
          std::find_if(std::begin(kFieldAttributes), std::end(kFieldAttributes),
                       [&](std::string_view pStKnown) { return SameText(pStKnown, name); });
      if (known == std::end(kFieldAttributes)) continue;  // linkfield and others of no use here
      const auto key = static_cast<std::size_t>(known - std::begin(kFieldAttributes));
      if ((seen & (1u << key)) != 0) Fail("un campo repite el atributo " + std::string(name));
      seen |= 1u << key;
      values[key] = DecodeOrFail(raw, name);
    }
    std::string& attrName = values[kAttrName];
    if (attrName.empty()) Fail("un campo no tiene attrname");
    TFieldDef field;
    field.Name = (seen & (1u << kFieldName)) != 0 ? values[kFieldName] : attrName;
    if (Trim(field.Name).empty()) Fail("nombre de campo no válido '" + field.Name + "'");
    const std::string& fieldType = values[kFieldType];
    const std::string& subType = values[kSubType];
    if (SameText(fieldType, "nested")) {
      Fail("el campo " + field.Name +
           " es un conjunto de datos anidado (fieldtype \"nested\"), que no se admite");
    }
    const std::optional<TFieldType> type = TypeOf(fieldType, subType);
    if (!type) {
      Fail("tipo de campo desconocido '" + fieldType +
           (subType.empty() ? "'" : "' (SUBTYPE '" + subType + "')") + " en el campo " +
           field.Name);
    }
    field.Type = *type;
    auto number = [&](TFieldAttribute pKey) -> int32_t {
      if ((seen & (1u << pKey)) == 0) return 0;
      int32_t value = 0;
      if (!ParseWhole(std::string_view(values[pKey]), value) || value < 0) {
        Fail("valor de " + std::string(kFieldAttributes[pKey]) + " no válido en el campo " +
             field.Name);
      }
      return value;
    };
    const int32_t width = number(kWidth);
    if (StorageKindOf(field.Type) == TStorageKind::Text && field.Type != TFieldType::Memo &&
        field.Type != TFieldType::Blob && field.Type != TFieldType::Graphic) {
      field.Size = SameText(fieldType, "string.uni") ? width / 2 : width;
    } else if (field.Type == TFieldType::BCD) {
      field.Size = number(kDecimals);
      field.Precision = width;
    }
    field.Required = SameText(values[kRequired], "true");
    field.ReadOnly = SameText(values[kReadOnly], "true");
    field.Hidden = SameText(values[kHidden], "true");
    field.SubType = subType;
    FScanner.SkipElement();  // PARAM children of a field say nothing the table keeps

    if (!FFieldNames.insert(UpperCase(field.Name)).second || FFieldOfAttr.contains(attrName))
      Fail("el campo " + field.Name + " está repetido");
    FFieldOfAttr.emplace(attrName, static_cast<uint32_t>(FTable.Fields.size()));
    FAttrNames.push_back(std::move(attrName));
    FTable.Fields.push_back(std::move(field));
  }

  void ReadParams() {
    std::unordered_set<std::string> names;
    std::string_view name;
    std::string_view raw;
    while (FScanner.NextAttribute(name, raw)) {
      std::string nameText = FScanner.NameText(name);
      if (!names.insert(nameText).second) Fail("PARAMS repite el atributo " + nameText);
      std::string value = DecodeOrFail(raw, name);
      if (SameText(nameText, "CHANGE_LOG")) {
        ReadChangeLog(value);
      } else if (!SameText(nameText, "DATASET_DELTA")) {
        // The change log is applied while reading, so neither it nor the delta mark is kept.
        FTable.Params.emplace_back(std::move(nameText), std::move(value));
      }
    }
    FScanner.SkipElement();
  }

  // Triples "row predecessor kind" of 1-based ROW numbers; predecessor 0 for none.
  void ReadChangeLog(std::string_view pStLog) {
    std::size_t pos = 0;
    while (pos < pStLog.size()) {
      if (IsBlank(pStLog[pos])) {
        ++pos;
        continue;
      }
      std::size_t end = pos;
      while (end < pStLog.size() && !IsBlank(pStLog[end])) ++end;
      uint32_t value = 0;
      if (!ParseWhole(pStLog.substr(pos, end - pos), value))
        Fail("el registro de cambios (CHANGE_LOG) no es válido");
      FChangeLog.push_back(value);
      pos = end;
    }
    if (FChangeLog.size() % 3 != 0) Fail("el registro de cambios (CHANGE_LOG) no es válido");
    for (std::size_t i = 0; i < FChangeLog.size(); i += 3) {
      if (IsLink(i)) FBoLinks = true;
    }
  }

  // Whether the change-log entry at pInEntry makes a row replace another.
  bool IsLink(std::size_t pInEntry) const noexcept {
    return FChangeLog[pInEntry + 1] != 0 && (FChangeLog[pInEntry + 2] & kRowStateModified) != 0;
  }

  // The ROW start tags from pInFrom on: an upper bound of the rows, so that the columns are
  // allocated once instead of growing (a vector that doubles holds up to three times its rows
  // while it moves).
  std::size_t CountRowTags(std::size_t pInFrom) const noexcept {
    std::size_t count = 0;
    for (std::size_t pos = FText.find("<ROW", pInFrom); pos != std::string_view::npos;
         pos = FText.find("<ROW", pos + 4)) {
      if (pos + 4 < FText.size() &&
          (IsBlank(FText[pos + 4]) || FText[pos + 4] == '/' || FText[pos + 4] == '>'))
        ++count;
    }
    return count;
  }

  // The field a row attribute names: exactly, else without regard to case; SIZE_MAX for none.
  std::size_t FieldOfAttribute(std::string_view pStName) {
    if (const auto found = FFieldOfAttr.find(pStName); found != FFieldOfAttr.end())
      return found->second;
    const std::string name = FScanner.NameText(pStName);
    if (const auto found = FFieldOfAttr.find(name); found != FFieldOfAttr.end())
      return found->second;
    if (FFieldOfUpperAttr.empty()) {
      for (std::size_t f = 0; f < FAttrNames.size(); ++f) {
        // A name that two fields share in different case matches neither.
        const auto [slot, added] =
            FFieldOfUpperAttr.emplace(UpperCase(FAttrNames[f]), static_cast<uint32_t>(f));
        if (!added) slot->second = UINT32_MAX;
      }
    }
    const auto found = FFieldOfUpperAttr.find(UpperCase(name));
    if (found == FFieldOfUpperAttr.end() || found->second == UINT32_MAX) return SIZE_MAX;
    return found->second;
  }

  void ResizeColumns(std::size_t pInRows) {
    for (std::size_t f = 0; f < FTable.Fields.size(); ++f) {
      TColumnData& column = FTable.Columns[f];
      if (StorageKindOf(FTable.Fields[f].Type) == TStorageKind::Text) {
        column.Texts.resize(pInRows);
      } else {
        column.Nums.resize(pInRows);
      }
      column.Nulls.resize(pInRows, 1);
    }
  }

  void ClearRow(std::size_t pInRow) {
    for (TColumnData& column : FTable.Columns) {
      column.Nulls[pInRow] = 1;
      if (!column.Texts.empty()) std::string().swap(column.Texts[pInRow]);
      if (!column.Nums.empty()) column.Nums[pInRow] = 0;
    }
  }

  // The rows of ROWDATA, streamed into the columns: every ROW that is neither an old version
  // nor deleted is current data; its place among the others is settled by PlaceRows.
  void ReadRows() {
    const std::size_t fieldCount = FTable.Fields.size();
    FTable.Columns.assign(fieldCount, TColumnData());
    std::size_t allocated = CountRowTags(FScanner.TagPos());
    ResizeColumns(allocated);
    const bool rowStateIsField = FFieldOfAttr.contains("RowState");
    std::vector<uint32_t> seenIn(fieldCount, 0);
    FScanner.Children([&](std::string_view pStName) {
      if (pStName != "ROW") {
        FScanner.SkipElement();
        return;
      }
      const uint32_t element = ++FElementCount;
      const std::size_t row = FTable.RowCount;
      if (row == allocated) ResizeColumns(allocated = allocated * 2 + 16);
      unsigned rowState = 0;
      std::size_t next = 0;
      std::string_view name;
      std::string_view raw;
      while (FScanner.NextAttribute(name, raw)) {
        // Attributes usually come in field order, so the next field is tried first.
        std::size_t field =
            next < fieldCount && FAttrNames[next] == name ? next : FieldOfAttribute(name);
        if (field == SIZE_MAX) {
          if (!rowStateIsField && SameText(name, "RowState")) {
            std::string_view value;
            if (!FScanner.Decode(raw, value) || !ParseWhole(value, rowState)) {
              Fail("el RowState '" + std::string(raw) + "' de la fila " + std::to_string(element) +
                   " no es válido");
            }
            continue;
          }
          Fail("la fila " + std::to_string(element) + " tiene el atributo desconocido " +
               FScanner.NameText(name));
        }
        if (seenIn[field] == element) {
          Fail("la fila " + std::to_string(element) + " repite el atributo " +
               FScanner.NameText(name));
        }
        seenIn[field] = element;
        std::string_view value;
        const bool decoded = FScanner.Decode(raw, value);
        if (!decoded || !StoreValue(FTable.Fields[field], value, FTable.Columns[field], row)) {
          Fail("el valor '" + std::string(decoded ? value : raw) + "' de la fila " +
               std::to_string(element) + " no es válido para el campo " +
               FTable.Fields[field].Name + " (" + FieldTypeName(FTable.Fields[field].Type) + ")");
        }
        next = field + 1;
      }
      FScanner.SkipElement();  // the detail rows of a nested dataset
      if ((rowState & (kRowStateOriginal | kRowStateDeleted)) != 0) {
        ClearRow(row);
        return;
      }
      if (FBoLinks) FElementOf.push_back(element);
      ++FTable.RowCount;
    });
    ResizeColumns(FTable.RowCount);
  }

  // Each current row takes the place of the first row of its chain of versions, as the change
  // log links them (an edit is saved at the end, and may be edited again).
  void PlaceRows() {
    if (FTable.Columns.empty()) FTable.Columns.resize(FTable.Fields.size());
    for (std::size_t i = 0; i < FChangeLog.size(); i += 3) {
      for (std::size_t k = 0; k < 2; ++k) {
        if (FChangeLog[i + k] > FElementCount || (k == 0 && FChangeLog[i] == 0)) {
          Fail("el registro de cambios nombra la fila " + std::to_string(FChangeLog[i + k]) +
               ", que no existe");
        }
      }
    }
    if (!FBoLinks || FTable.RowCount == 0) return;
    std::vector<uint32_t> previous(FElementCount + 1, 0);
    for (std::size_t i = 0; i < FChangeLog.size(); i += 3) {
      if (IsLink(i)) previous[FChangeLog[i]] = FChangeLog[i + 1];
    }
    // The first row of each chain, found once per row; a chain that comes back on itself is
    // refused rather than followed forever.
    std::vector<uint32_t> first(FElementCount + 1, 0);
    std::vector<uint32_t> path;
    for (const uint32_t element : FElementOf) {
      uint32_t at = element;
      path.clear();
      while (first[at] == 0 && previous[at] != 0) {
        if (path.size() > FElementCount) {
          Fail("el registro de cambios tiene un ciclo en la fila " + std::to_string(element));
        }
        path.push_back(at);
        at = previous[at];
      }
      const uint32_t head = first[at] != 0 ? first[at] : at;
      first[at] = head;
      for (const uint32_t step : path) first[step] = head;
    }
    std::vector<uint32_t> order(FTable.RowCount);
    std::iota(order.begin(), order.end(), 0);
    auto placeOf = [&](uint32_t pInRow) { return first[FElementOf[pInRow]]; };
    if (std::is_sorted(order.begin(), order.end(),
                       [&](uint32_t a, uint32_t b) { return placeOf(a) < placeOf(b); })) {
      return;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return placeOf(a) < placeOf(b); });
    for (TColumnData& column : FTable.Columns) {
      std::vector<uint8_t> nulls(order.size());
      for (std::size_t i = 0; i < order.size(); ++i) nulls[i] = column.Nulls[order[i]];
      column.Nulls = std::move(nulls);
      if (!column.Texts.empty()) {
        std::vector<std::string> texts(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) texts[i] = std::move(column.Texts[order[i]]);
        column.Texts = std::move(texts);
      } else {
        std::vector<uint64_t> nums(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) nums[i] = column.Nums[order[i]];
        column.Nums = std::move(nums);
      }
    }
  }

  TXmlScanner FScanner;
  std::string_view FText;
  TTableData FTable;
  std::vector<std::string> FAttrNames;  // the row attribute of each field
  TNameIndex FFieldOfAttr;
  TNameIndex FFieldOfUpperAttr;  // built on the first attribute that matches no field exactly
  std::unordered_set<std::string> FFieldNames;  // upper case, for names repeated in any case
  std::vector<uint32_t> FChangeLog;
  bool FBoLinks = false;
  uint32_t FElementCount = 0;        // ROW elements read
  std::vector<uint32_t> FElementOf;  // the ROW number of each stored row, when rows are linked
};

// ---- writing -------------------------------------------------------------------------------

// What an ASCII byte becomes in an attribute value: markup as entities, controls as character
// references (line breaks and tabs survive attribute normalisation only as those), the rest
// as it is (an empty entry).
constexpr auto kEscapes = [] {
  constexpr std::string_view kControls[32] = {
      "&#0;",  "&#1;",  "&#2;",  "&#3;",  "&#4;",  "&#5;",  "&#6;",  "&#7;",
      "&#8;",  "&#9;",  "&#10;", "&#11;", "&#12;", "&#13;", "&#14;", "&#15;",
      "&#16;", "&#17;", "&#18;", "&#19;", "&#20;", "&#21;", "&#22;", "&#23;",
      "&#24;", "&#25;", "&#26;", "&#27;", "&#28;", "&#29;", "&#30;", "&#31;"};
  std::array<std::string_view, 128> table{};
  for (std::size_t ch = 0; ch < 32; ++ch) table[ch] = kControls[ch];
  table['&'] = "&amp;";
  table['<'] = "&lt;";
  table['>'] = "&gt;";
  table['"'] = "&quot;";
  return table;
}();

// A byte that is no part of a UTF-8 sequence, as UTF-8: a character of the platform's code
// page, so that one bad text cannot make the whole packet unreadable.
std::string StrayByteAsUtf8(unsigned char pByte) { return Utf8Encode(Cp1252Char(pByte)); }

// The length of each byte in an attribute value, taking a byte from 0x80 as it is (it is, in
// a UTF-8 sequence).
constexpr auto kEscapedLength = [] {
  std::array<uint8_t, 256> table{};
  for (std::size_t ch = 0; ch < 256; ++ch)
    table[ch] = static_cast<uint8_t>(ch < 0x80 && !kEscapes[ch].empty() ? kEscapes[ch].size() : 1);
  return table;
}();

// Escapes a text for an attribute value, byte by byte into the sized buffer: the pieces
// between entities are too short to be worth a copy call each.
void AppendEscaped(TBufferSink& pOut, std::string_view pStText) {
  char* out = pOut.Cursor;
  for (std::size_t i = 0; i < pStText.size(); ++i) {
    const auto ch = static_cast<unsigned char>(pStText[i]);
    if (ch < 0x80) {
      if (kEscapedLength[ch] == 1) {
        *out++ = static_cast<char>(ch);
      } else {
        std::memcpy(out, kEscapes[ch].data(), kEscapes[ch].size());
        out += kEscapes[ch].size();
      }
    } else if (const std::size_t length = Utf8SequenceAt(pStText, i); length > 0) {
      std::memcpy(out, pStText.data() + i, length);
      out += length;
      i += length - 1;
    } else {
      const std::string character = StrayByteAsUtf8(ch);
      std::memcpy(out, character.data(), character.size());
      out += character.size();
    }
  }
  pOut.Cursor = out;
}

// The length of the same, counted without building anything: the first of a save's two passes. A
// text with no byte from 0x80 is summed without a branch.
void AppendEscaped(TSizeSink& pOut, std::string_view pStText) {
  std::size_t size = 0;
  unsigned bits = 0;
  for (const char ch : pStText) {
    size += kEscapedLength[static_cast<unsigned char>(ch)];
    bits |= static_cast<unsigned char>(ch);
  }
  if (bits >= 0x80) {
    for (std::size_t i = 0; i < pStText.size(); ++i) {
      const auto ch = static_cast<unsigned char>(pStText[i]);
      if (ch < 0x80) continue;
      if (const std::size_t length = Utf8SequenceAt(pStText, i); length > 0) {
        i += length - 1;
      } else {
        size += StrayByteAsUtf8(ch).size() - 1;
      }
    }
  }
  pOut.Size += size;
}

template <typename TSink, typename T>
void AppendNumber(TSink& pOut, T pValue) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, pValue);
  pOut.Append(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// pInValue in exactly pInWidth digits, with leading zeros.
void PutDigits(char* pStOut, unsigned pInValue, int pInWidth) noexcept {
  for (int i = pInWidth - 1; i >= 0; --i) {
    pStOut[i] = static_cast<char>('0' + pInValue % 10);
    pInValue /= 10;
  }
}

// YYYYMMDD, HH:MM:SSmmm or both joined by "T".
template <typename TSink>
void AppendMoment(TSink& pOut, TDateTime pDtValue, bool pBoDate, bool pBoTime) {
  char buffer[20];
  std::size_t length = 0;
  if (pBoDate) {
    const TDateParts date = DecodeDate(pDtValue);
    PutDigits(buffer, date.Year, 4);
    PutDigits(buffer + 4, date.Month, 2);
    PutDigits(buffer + 6, date.Day, 2);
    length = 8;
    if (pBoTime) buffer[length++] = 'T';
  }
  if (pBoTime) {
    const TTimeParts time = DecodeTime(pDtValue);
    char* out = buffer + length;
    PutDigits(out, time.Hour, 2);
    out[2] = ':';
    PutDigits(out + 3, time.Minute, 2);
    out[5] = ':';
    PutDigits(out + 6, time.Second, 2);
    PutDigits(out + 8, time.MilliSecond, 3);
    length += 11;
  }
  pOut.Append(std::string_view(buffer, length));
}

template <typename TSink>
void AppendValue(TSink& pOut, const TFieldDef& pField, const TColumnData& pColumn,
                 std::size_t pInRow) {
  switch (pField.Type) {
    case TFieldType::Blob:
    case TFieldType::Graphic: AppendBase64(pOut, pColumn.Texts[pInRow]); return;
    case TFieldType::Boolean:
      pOut.Append(std::string_view(pColumn.Nums[pInRow] != 0 ? "TRUE" : "FALSE"));
      return;
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime:
      AppendMoment(pOut, TDateTime(std::bit_cast<double>(pColumn.Nums[pInRow])),
                   pField.Type != TFieldType::Time, pField.Type != TFieldType::Date);
      return;
    default: break;
  }
  switch (StorageKindOf(pField.Type)) {
    case TStorageKind::Text: AppendEscaped(pOut, pColumn.Texts[pInRow]); break;
    case TStorageKind::Int: AppendNumber(pOut, static_cast<int64_t>(pColumn.Nums[pInRow])); break;
    case TStorageKind::Float:
      AppendNumber(pOut, std::bit_cast<double>(pColumn.Nums[pInRow]));
      break;
  }
}

// The row attribute of each field: its name, or for a name that is no XML name a cleaned
// form made unique (the true name then travels in "fieldname").
std::vector<std::string> AttributeNames(const std::vector<TFieldDef>& pFields) {
  std::vector<std::string> names;
  names.reserve(pFields.size());
  // Sets, so that many names cleaned to the same form do not make saving quadratic or worse.
  std::unordered_set<std::string> taken;
  for (const TFieldDef& field : pFields) taken.insert(field.Name);
  std::unordered_map<std::string, int> nextSuffix;
  for (const TFieldDef& field : pFields) {
    std::string name = field.Name;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (static_cast<unsigned char>(name[i]) >= 0x80) {
        const std::size_t length = Utf8SequenceAt(name, i);
        if (length > 0) {
          i += length - 1;
          continue;
        }
      }
      if (!IsNameChar(name[i])) name[i] = '_';
    }
    if (name.empty() || !IsNameStart(name[0])) name.insert(0, "_");
    if (name == "RowState") name += '_';
    if (name != field.Name) {
      const std::string base = name;
      int& suffix = nextSuffix[base];
      while (taken.contains(name)) name = base + std::to_string(++suffix);
      taken.insert(name);
    }
    names.push_back(std::move(name));
  }
  return names;
}

template <typename TSink>
void AppendNumberAttribute(TSink& pOut, std::string_view pStName, int32_t pInValue) {
  pOut.Append(pStName);
  AppendNumber(pOut, pInValue);
  pOut.Append('"');
}

template <typename TSink>
void AppendPacket(TSink& pOut, const TTableData& pTable, const std::vector<std::string>& pNames) {
  pOut.Append(std::string_view(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><DATAPACKET Version="2.0">)"
      "<METADATA><FIELDS>"));
  for (std::size_t f = 0; f < pTable.Fields.size(); ++f) {
    const TFieldDef& field = pTable.Fields[f];
    const TTypeSpelling& spelling = SpellingOf(field.Type);
    pOut.Append(std::string_view("<FIELD attrname=\""));
    AppendEscaped(pOut, pNames[f]);
    pOut.Append('"');
    if (pNames[f] != field.Name) {
      pOut.Append(std::string_view(" fieldname=\""));
      AppendEscaped(pOut, field.Name);
      pOut.Append('"');
    }
    pOut.Append(std::string_view(" fieldtype=\""));
    pOut.Append(spelling.FieldType);
    pOut.Append('"');
    if (field.ReadOnly) pOut.Append(std::string_view(" readonly=\"true\""));
    if (field.Required) pOut.Append(std::string_view(" required=\"true\""));
    if (field.Hidden) pOut.Append(std::string_view(" hidden=\"true\""));
    const std::string_view subType = SubTypeOf(field, spelling);
    if (!subType.empty()) {
      pOut.Append(std::string_view(" SUBTYPE=\""));
      AppendEscaped(pOut, subType);
      pOut.Append('"');
    }
    if (field.Type == TFieldType::BCD) {
      AppendNumberAttribute(pOut, " DECIMALS=\"", field.Size);
      AppendNumberAttribute(pOut, " WIDTH=\"", field.Precision);
    } else if (field.Type == TFieldType::String || field.Type == TFieldType::FixedChar) {
      AppendNumberAttribute(pOut, " WIDTH=\"", field.Size);
    } else if (field.Type == TFieldType::WideString) {
      AppendNumberAttribute(pOut, " WIDTH=\"", field.Size * 2);
    }
    pOut.Append(std::string_view("/>"));
  }
  pOut.Append(std::string_view("</FIELDS><PARAMS"));
  for (const auto& [name, value] : pTable.Params) {
    pOut.Append(' ');
    pOut.Append(std::string_view(name));
    pOut.Append(std::string_view("=\""));
    AppendEscaped(pOut, value);
    pOut.Append('"');
  }
  pOut.Append(std::string_view("/></METADATA><ROWDATA>"));
  // Each cell starts with ' NAME="', built once.
  std::vector<std::string> openings;
  openings.reserve(pNames.size());
  for (const std::string& name : pNames) openings.push_back(' ' + name + "=\"");
  for (std::size_t row = 0; row < pTable.RowCount; ++row) {
    pOut.Append(std::string_view("<ROW"));
    for (std::size_t f = 0; f < pTable.Fields.size(); ++f) {
      const TColumnData& column = pTable.Columns[f];
      if (column.Nulls[row]) continue;
      pOut.Append(std::string_view(openings[f]));
      AppendValue(pOut, pTable.Fields[f], column, row);
      pOut.Append('"');
    }
    pOut.Append(std::string_view("/>"));
  }
  pOut.Append(std::string_view("</ROWDATA></DATAPACKET>"));
}

}  // namespace

TTableData ParseXmlPacket(std::string_view pStXml) {
  if (pStXml.empty()) Fail("el paquete está vacío");
  if (std::memchr(pStXml.data(), '\0', pStXml.size()) != nullptr &&
      !pStXml.starts_with("\xFF\xFE") && !pStXml.starts_with("\xFE\xFF")) {
    Fail("el paquete contiene un carácter nulo");
  }
  std::string transcoded;
  if (pStXml.starts_with("\xFF\xFE") || pStXml.starts_with("\xFE\xFF")) {
    transcoded = Utf16ToUtf8(pStXml.substr(2), pStXml[0] == '\xFE');
    if (transcoded.find('\0') != std::string::npos) Fail("el paquete contiene un carácter nulo");
    pStXml = transcoded;
  } else if (pStXml.starts_with("\xEF\xBB\xBF")) {
    pStXml.remove_prefix(3);
  }
  // A packet that declares the Windows code page, or that is not UTF-8, was written in it.
  const bool cp1252 = IsWesternEncoding(DeclaredEncoding(pStXml)) || !IsValidUtf8(pStXml);
  return TPacketReader(pStXml, cp1252).Read();
}

std::string WriteXmlPacket(const TTableData& pTable) {
  const std::vector<std::string> names = AttributeNames(pTable.Fields);
  TSizeSink size;
  AppendPacket(size, pTable, names);
  std::string out(size.Size, '\0');
  TBufferSink sink{out.data()};
  AppendPacket(sink, pTable, names);
  // Both passes run the same code; a difference would be a fault of the escaping's two forms.
  if (sink.Cursor != out.data() + out.size())
    throw EDatabaseError("Error al guardar el paquete XML: el tamaño calculado no coincide");
  return out;
}

}  // namespace velora
