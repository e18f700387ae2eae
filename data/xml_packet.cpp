#include <velora/data/xml_packet.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <pugixml.hpp>
#include <unordered_map>
#include <unordered_set>

#include <velora/platform/exceptions.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

// Bits of a ROW's RowState in a packet with a change log.
constexpr unsigned kRowStateDeleted = 2;
constexpr unsigned kRowStateModified = 8;

[[noreturn]] void Fail(const std::string& pStDetail) {
  throw EDatabaseError("Error al leer el paquete XML: " + pStDetail);
}

// ---- base64, for binary fields -------------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& pStOut, std::string_view pStBytes) {
  std::size_t i = 0;
  for (; i + 3 <= pStBytes.size(); i += 3) {
    const uint32_t n = (static_cast<uint8_t>(pStBytes[i]) << 16) |
                       (static_cast<uint8_t>(pStBytes[i + 1]) << 8) |
                       static_cast<uint8_t>(pStBytes[i + 2]);
    pStOut += kBase64[n >> 18];
    pStOut += kBase64[(n >> 12) & 63];
    pStOut += kBase64[(n >> 6) & 63];
    pStOut += kBase64[n & 63];
  }
  const std::size_t rest = pStBytes.size() - i;
  if (rest == 0) return;
  uint32_t n = static_cast<uint8_t>(pStBytes[i]) << 16;
  if (rest == 2) n |= static_cast<uint8_t>(pStBytes[i + 1]) << 8;
  pStOut += kBase64[n >> 18];
  pStOut += kBase64[(n >> 12) & 63];
  pStOut += rest == 2 ? kBase64[(n >> 6) & 63] : '=';
  pStOut += '=';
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

// The writer uses the first spelling of a type; the reader accepts every one.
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
    {"i4", "Autoinc", TFieldType::Integer},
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
    if (spelling.FieldType == pStFieldType && spelling.SubType == pStSubType) return spelling.Type;
  }
  // Other subtypes of a known type (a text's "Text", a number's "Autoinc" variants) keep it.
  if (pStFieldType != "bin.hex") {
    for (const TTypeSpelling& spelling : kSpellings) {
      if (spelling.FieldType == pStFieldType && spelling.SubType.empty()) return spelling.Type;
    }
  }
  return std::nullopt;
}

// ---- encodings ----------------------------------------------------------------------------

// Length of the well-formed UTF-8 sequence at pInPos, or 0 when the byte there starts none.
std::size_t Utf8SequenceAt(std::string_view pStText, std::size_t pInPos) noexcept {
  const auto lead = static_cast<unsigned char>(pStText[pInPos]);
  if (lead < 0x80) return 1;
  std::size_t extra = 0;
  uint32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (pInPos + extra >= pStText.size()) return 0;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(pStText[pInPos + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr uint32_t kMinOf[] = {0, 0x80, 0x800, 0x10000};
  if (code < kMinOf[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return extra + 1;
}

bool IsValidUtf8(std::string_view pStText) noexcept {
  for (std::size_t i = 0; i < pStText.size();) {
    const std::size_t length = Utf8SequenceAt(pStText, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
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

std::string Cp1252ToUtf8(std::string_view pStText) {
  std::string out;
  out.reserve(pStText.size() + pStText.size() / 8);
  for (char ch : pStText) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      out += ch;
    } else {
      out += Utf8Encode(Cp1252Char(byte));
    }
  }
  return out;
}

bool StartsWithUtf16Mark(std::string_view pStXml) noexcept {
  return pStXml.starts_with("\xFF\xFE") || pStXml.starts_with("\xFE\xFF");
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

// Converts one attribute value into the cell of row pInRow; false when it does not convert.
bool StoreValue(const TFieldDef& pField, std::string_view pStText, TColumnData& pColumn,
                std::size_t pInRow) {
  switch (StorageKindOf(pField.Type)) {
    case TStorageKind::Text: {
      if (pField.Type == TFieldType::Blob || pField.Type == TFieldType::Graphic) {
        std::optional<std::string> bytes = DecodeBase64(pStText);
        if (!bytes) return false;
        pColumn.Texts[pInRow] = std::move(*bytes);
      } else {
        // Only a character reference to a surrogate or beyond U+10FFFF can leave bad UTF-8 here.
        if (!IsValidUtf8(pStText)) return false;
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

pugi::xml_node RequireChild(pugi::xml_node pNode, const char* pStName) {
  pugi::xml_node child = pNode.child(pStName);
  if (!child) Fail(std::string("falta el elemento ") + pStName);
  return child;
}

TFieldDef ReadFieldDef(pugi::xml_node pNode, std::string& pStAttrName) {
  TFieldDef field;
  pStAttrName = pNode.attribute("attrname").as_string();
  if (pStAttrName.empty()) Fail("un campo no tiene attrname");
  const pugi::xml_attribute fieldName = pNode.attribute("fieldname");
  field.Name = fieldName ? fieldName.as_string() : pStAttrName;
  if (Trim(field.Name).empty() || !IsValidUtf8(field.Name) || !IsValidUtf8(pStAttrName)) {
    Fail("nombre de campo no válido '" + field.Name + "'");
  }
  const std::string_view fieldType = pNode.attribute("fieldtype").as_string();
  const std::string_view subType = pNode.attribute("SUBTYPE").as_string();
  const std::optional<TFieldType> type = TypeOf(fieldType, subType);
  if (!type) {
    Fail("tipo de campo desconocido '" + std::string(fieldType) +
         (subType.empty() ? "" : "' (SUBTYPE '" + std::string(subType) + "')") +
         (subType.empty() ? "'" : "") + " en el campo " + field.Name);
  }
  field.Type = *type;
  auto readNumber = [&](const char* pStAttr) -> int32_t {
    const pugi::xml_attribute attr = pNode.attribute(pStAttr);
    if (!attr) return 0;
    int32_t value = 0;
    if (!ParseWhole(std::string_view(attr.value()), value) || value < 0) {
      Fail(std::string("valor de ") + pStAttr + " no válido en el campo " + field.Name);
    }
    return value;
  };
  const int32_t width = readNumber("WIDTH");
  if (StorageKindOf(field.Type) == TStorageKind::Text && field.Type != TFieldType::Memo &&
      field.Type != TFieldType::Blob && field.Type != TFieldType::Graphic) {
    field.Size = fieldType == "string.uni" ? width / 2 : width;
  } else if (field.Type == TFieldType::BCD) {
    field.Size = readNumber("DECIMALS");
    field.Precision = width;
  }
  field.Required = SameText(pNode.attribute("required").as_string(), "true");
  return field;
}

// ---- writing -------------------------------------------------------------------------------

// Escapes a text for an attribute value. Bytes that are not UTF-8 are taken as characters of
// the platform's code page, so that one bad text cannot make the whole packet unreadable.
void AppendEscaped(std::string& pStOut, std::string_view pStText) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < pStText.size(); ++i) {
    const auto ch = static_cast<unsigned char>(pStText[i]);
    const char* entity = nullptr;
    switch (ch) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      default:
        if (ch >= 0x20 && ch < 0x80) continue;
        if (ch >= 0x80) {
          const std::size_t length = Utf8SequenceAt(pStText, i);
          if (length > 0) {
            i += length - 1;
            continue;
          }
        }
        break;
    }
    pStOut.append(pStText, start, i - start);
    if (entity != nullptr) {
      pStOut += entity;
    } else if (ch >= 0x80) {
      pStOut += Utf8Encode(Cp1252Char(ch));
    } else {
      // Line breaks and tabs survive attribute normalisation only as character references.
      pStOut += "&#";
      pStOut += std::to_string(ch);
      pStOut += ';';
    }
    start = i + 1;
  }
  pStOut.append(pStText, start, std::string_view::npos);
}

template <typename T>
void AppendNumber(std::string& pStOut, T pValue) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, pValue);
  pStOut.append(buffer, result.ptr);
}

void AppendDate(std::string& pStOut, TDateTime pDtValue) {
  const TDateParts date = DecodeDate(pDtValue);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04u%02u%02u", date.Year, date.Month, date.Day);
  pStOut += buffer;
}

void AppendTime(std::string& pStOut, TDateTime pDtValue) {
  const TTimeParts time = DecodeTime(pDtValue);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u%03u", time.Hour, time.Minute, time.Second,
                time.MilliSecond);
  pStOut += buffer;
}

void AppendValue(std::string& pStOut, const TFieldDef& pField, const TColumnData& pColumn,
                 std::size_t pInRow) {
  switch (pField.Type) {
    case TFieldType::Blob:
    case TFieldType::Graphic: AppendBase64(pStOut, pColumn.Texts[pInRow]); return;
    case TFieldType::Boolean: pStOut += pColumn.Nums[pInRow] != 0 ? "TRUE" : "FALSE"; return;
    case TFieldType::Date:
      AppendDate(pStOut, TDateTime(std::bit_cast<double>(pColumn.Nums[pInRow])));
      return;
    case TFieldType::Time:
      AppendTime(pStOut, TDateTime(std::bit_cast<double>(pColumn.Nums[pInRow])));
      return;
    case TFieldType::DateTime: {
      const TDateTime value(std::bit_cast<double>(pColumn.Nums[pInRow]));
      AppendDate(pStOut, value);
      pStOut += 'T';
      AppendTime(pStOut, value);
      return;
    }
    default: break;
  }
  switch (StorageKindOf(pField.Type)) {
    case TStorageKind::Text: AppendEscaped(pStOut, pColumn.Texts[pInRow]); break;
    case TStorageKind::Int: AppendNumber(pStOut, static_cast<int64_t>(pColumn.Nums[pInRow])); break;
    case TStorageKind::Float:
      AppendNumber(pStOut, std::bit_cast<double>(pColumn.Nums[pInRow]));
      break;
  }
}

bool IsNameStart(char pCh) noexcept {
  return (pCh >= 'A' && pCh <= 'Z') || (pCh >= 'a' && pCh <= 'z') || pCh == '_' ||
         static_cast<unsigned char>(pCh) >= 0x80;
}
bool IsNameChar(char pCh) noexcept {
  return IsNameStart(pCh) || (pCh >= '0' && pCh <= '9') || pCh == '.' || pCh == '-';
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

}  // namespace

TTableData ParseXmlPacket(std::string_view pStXml) {
  if (pStXml.empty()) Fail("el paquete está vacío");
  // A packet that is not UTF-8 was written in the Windows code page (declared or not).
  std::string transcoded;
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  if (StartsWithUtf16Mark(pStXml)) {
    encoding = pugi::encoding_auto;
  } else if (!IsValidUtf8(pStXml)) {
    transcoded = Cp1252ToUtf8(pStXml);
    pStXml = transcoded;
  }
  pugi::xml_document document;
  // Attribute values keep their line breaks and tabs exactly as written.
  const pugi::xml_parse_result parsed = document.load_buffer(
      pStXml.data(), pStXml.size(), pugi::parse_cdata | pugi::parse_escapes, encoding);
  if (!parsed) {
    Fail(std::string(parsed.description()) + " (posición " + std::to_string(parsed.offset) + ")");
  }
  const pugi::xml_node packet = document.document_element();
  if (std::string_view(packet.name()) != "DATAPACKET") Fail("falta el elemento DATAPACKET");
  const pugi::xml_node metadata = RequireChild(packet, "METADATA");
  const pugi::xml_node fieldsNode = RequireChild(metadata, "FIELDS");

  TTableData table;
  std::vector<std::string> attrNames;
  for (pugi::xml_node node : fieldsNode.children("FIELD")) {
    std::string attrName;
    TFieldDef field = ReadFieldDef(node, attrName);
    for (std::size_t i = 0; i < table.Fields.size(); ++i) {
      if (SameText(table.Fields[i].Name, field.Name) || attrNames[i] == attrName) {
        Fail("el campo " + field.Name + " está repetido");
      }
    }
    table.Fields.push_back(std::move(field));
    attrNames.push_back(std::move(attrName));
  }
  if (table.Fields.empty()) Fail("el paquete no define campos");
  // The change log is merged while reading, so its description no longer applies.
  for (pugi::xml_attribute attr : metadata.child("PARAMS").attributes()) {
    const std::string_view name = attr.name();
    if (name == "CHANGE_LOG" || name == "DATASET_DELTA") continue;
    table.Params.emplace_back(name, attr.value());
  }
  const bool rowStateIsField =
      std::find(attrNames.begin(), attrNames.end(), "RowState") != attrNames.end();

  const pugi::xml_node rowData = packet.child("ROWDATA");
  std::size_t elementCount = 0;
  for (pugi::xml_node row = rowData.child("ROW"); row; row = row.next_sibling("ROW"))
    ++elementCount;
  table.Columns.resize(table.Fields.size());
  for (std::size_t f = 0; f < table.Fields.size(); ++f) {
    TColumnData& column = table.Columns[f];
    if (StorageKindOf(table.Fields[f].Type) == TStorageKind::Text) {
      column.Texts.resize(elementCount);
    } else {
      column.Nums.resize(elementCount);
    }
    column.Nulls.assign(elementCount, 1);
  }

  // Rows of a packet with a change log: a deleted row is left out, and a modified version
  // (which carries only the fields that changed) is merged into the row written before it.
  constexpr std::size_t kNoRow = SIZE_MAX;
  std::size_t rowCount = 0;
  std::size_t previous = kNoRow;  // the row that the last ROW element stands for
  bool previousDeleted = false;
  std::vector<std::size_t> seenIn(table.Fields.size(), kNoRow);
  std::size_t element = 0;
  for (pugi::xml_node row = rowData.child("ROW"); row; row = row.next_sibling("ROW"), ++element) {
    const std::string rowText = std::to_string(element + 1);
    unsigned rowState = 0;
    if (!rowStateIsField) {
      const pugi::xml_attribute stateAttr = row.attribute("RowState");
      if (stateAttr && !ParseWhole(std::string_view(stateAttr.value()), rowState)) {
        Fail("el RowState '" + std::string(stateAttr.value()) + "' de la fila " + rowText +
             " no es válido");
      }
    }
    const bool deleted = (rowState & kRowStateDeleted) != 0;
    const bool modified = (rowState & kRowStateModified) != 0;
    if (modified && previous == kNoRow && !previousDeleted) {
      Fail("la fila " + rowText + " es una modificación sin fila original");
    }
    if (deleted || (modified && previousDeleted)) {
      previousDeleted = true;
      continue;
    }
    previousDeleted = false;
    const std::size_t target = modified ? previous : rowCount++;
    // Attributes usually come in field order, so the search starts after the last match.
    std::size_t next = 0;
    for (pugi::xml_attribute attr : row.attributes()) {
      const std::string_view name = attr.name();
      std::size_t found = table.Fields.size();
      for (std::size_t k = 0; k < table.Fields.size(); ++k) {
        const std::size_t candidate = (next + k) % table.Fields.size();
        if (attrNames[candidate] == name) {
          found = candidate;
          break;
        }
      }
      if (found == table.Fields.size()) {
        if (name == "RowState") continue;
        Fail("la fila " + rowText + " tiene el atributo desconocido " + std::string(name));
      }
      if (seenIn[found] == element)
        Fail("la fila " + rowText + " repite el atributo " + std::string(name));
      seenIn[found] = element;
      if (!StoreValue(table.Fields[found], attr.value(), table.Columns[found], target)) {
        Fail("el valor '" + std::string(attr.value()) + "' de la fila " + rowText +
             " no es válido para el campo " + table.Fields[found].Name + " (" +
             FieldTypeName(table.Fields[found].Type) + ")");
      }
      next = found + 1;
    }
    previous = target;
  }
  for (TColumnData& column : table.Columns) {
    column.Nulls.resize(rowCount);
    if (!column.Texts.empty()) column.Texts.resize(rowCount);
    if (!column.Nums.empty()) column.Nums.resize(rowCount);
  }
  table.RowCount = rowCount;
  return table;
}

std::string WriteXmlPacket(const TTableData& pTable) {
  const std::vector<std::string> attrNames = AttributeNames(pTable.Fields);
  std::string out;
  std::size_t estimate = 256 + pTable.Fields.size() * 80;
  for (std::size_t f = 0; f < pTable.Fields.size(); ++f) {
    const TColumnData& column = pTable.Columns[f];
    const std::size_t perValue = attrNames[f].size() + 4;
    estimate += pTable.RowCount * (perValue + (column.Texts.empty() ? 12 : 0));
    for (const std::string& text : column.Texts) estimate += text.size();
  }
  out.reserve(estimate + pTable.RowCount * 9);
  out += R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)";
  for (std::size_t f = 0; f < pTable.Fields.size(); ++f) {
    const TFieldDef& field = pTable.Fields[f];
    const TTypeSpelling& spelling = SpellingOf(field.Type);
    out += "<FIELD attrname=\"";
    AppendEscaped(out, attrNames[f]);
    out += '"';
    if (attrNames[f] != field.Name) {
      out += " fieldname=\"";
      AppendEscaped(out, field.Name);
      out += '"';
    }
    out += " fieldtype=\"";
    out += spelling.FieldType;
    out += '"';
    if (field.Required) out += " required=\"true\"";
    if (!spelling.SubType.empty()) {
      out += " SUBTYPE=\"";
      out += spelling.SubType;
      out += '"';
    }
    if (field.Type == TFieldType::BCD) {
      out += " DECIMALS=\"" + std::to_string(field.Size) + "\" WIDTH=\"" +
             std::to_string(field.Precision) + '"';
    } else if (field.Type == TFieldType::String || field.Type == TFieldType::FixedChar) {
      out += " WIDTH=\"" + std::to_string(field.Size) + '"';
    } else if (field.Type == TFieldType::WideString) {
      out += " WIDTH=\"" + std::to_string(field.Size * 2) + '"';
    }
    out += "/>";
  }
  out += "</FIELDS><PARAMS";
  for (const auto& [name, value] : pTable.Params) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendEscaped(out, value);
    out += '"';
  }
  out += "/></METADATA><ROWDATA>";
  for (std::size_t row = 0; row < pTable.RowCount; ++row) {
    out += "<ROW";
    for (std::size_t f = 0; f < pTable.Fields.size(); ++f) {
      const TColumnData& column = pTable.Columns[f];
      if (column.Nulls[row]) continue;
      out += ' ';
      out += attrNames[f];
      out += "=\"";
      AppendValue(out, pTable.Fields[f], column, row);
      out += '"';
    }
    out += "/>";
  }
  out += "</ROWDATA></DATAPACKET>";
  return out;
}

}  // namespace velora
