/*
 * Checks the XML packets that a TClientDataSet saves and loads: their exact spelling, the
 * encodings and change logs the reader accepts, and the errors it raises. Most tests take one
 * path: build a dataset by hand or load a packet text, turn its structure and cells into plain
 * text with FieldsText and RowsText, then save, load into a second dataset and compare again.
 * Packet and OneValue wrap small fragments in a full packet, so that a case shows just the part it
 * is about. A dataset must be given its fields and then CreateDataSet before rows are appended,
 * and each Append ends with Post. The tests share constants and helpers but no dataset, so they
 * can run in any order.
 */
#include <gtest/gtest.h>
#include <velora/data/client_dataset.h>
#include <velora/data/iso_datetime.h>
#include <velora/data/xml_packet.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace velora {
namespace {

// A leap day with a millisecond part, used for the date, time and date-time fields alike. In a
// packet it becomes 20240229, 13:45:10250 and 20240229T13:45:10250: the milliseconds follow the
// seconds with no separator, so 10250 means 10 s and 250 ms.
const TDateTime kMoment = CombineDateTime(EncodeDate(2024, 2, 29), EncodeTime(13, 45, 10, 250));

// Holds each byte value once, from 0 to 255, so a blob field is tried with the null byte, the
// markup characters and bytes that are not UTF-8.
std::string AllBytes() {
  std::string bytes;
  // The counter is an int because a char cannot reach 256: the condition would stay true and the
  // loop would not end.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// The structure of a dataset as "NAME:Type:Size[.Precision][:R]", fields joined by ",".
std::string FieldsText(const TClientDataSet& pCds) {
  // The expected texts of the read cases are written in this form. "J:BCD:2.18" is a field J with
  // Size 2 and Precision 18, and "B:SmallInt:0:R" is a required field without a size.
  std::string text;
  for (int i = 0; i < pCds.FieldCount(); ++i) {
    const TField& field = pCds.Fields(i);
    if (i > 0) text += ',';
    text += field.FieldName() + ':' + FieldTypeName(field.DataType()) + ':' +
            std::to_string(field.Size());
    // A precision of 0 is left out, so types without one end at their size, as in "NOM:String:30".
    if (field.Precision() > 0) text += '.' + std::to_string(field.Precision());
    if (field.Required()) text += ":R";
  }
  return text;
}

// One cell as text: nulls "~", blobs in hex, moments in ISO form, numbers in the C locale.
std::string CellText(const TField& pField) {
  // Null is tested before anything else, so that it stays distinct from an empty text: a row with
  // an empty text and a null reads "|~".
  if (pField.IsNull()) return "~";
  switch (pField.DataType()) {
    case TFieldType::Blob:
    case TFieldType::Graphic: {
      std::string hex;
      // The bytes are taken as unsigned char: where char is signed, a byte such as 0xFF would be
      // negative and the shift would give an index outside kDigits. As unsigned, 0xFF gives 15 and
      // 15, that is "FF".
      for (unsigned char ch : pField.AsString()) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[ch >> 4];
        hex += kDigits[ch & 15];
      }
      return hex;
    }
    // These types need their own text form, so they are handled before the switch on storage kind,
    // which tells apart just text, integer and floating point.
    case TFieldType::Boolean: return pField.AsBoolean() ? "TRUE" : "FALSE";
    case TFieldType::Date: return FormatIsoDateTime(pField.AsDateTime(), TIsoForm::Date);
    case TFieldType::Time: return FormatIsoDateTime(pField.AsDateTime(), TIsoForm::Time);
    case TFieldType::DateTime: return FormatIsoDateTime(pField.AsDateTime(), TIsoForm::DateTime);
    default: break;
  }
  switch (StorageKindOf(pField.DataType())) {
    case TStorageKind::Text: return pField.AsString();
    case TStorageKind::Int: return std::to_string(pField.AsLargeInt());
    case TStorageKind::Float: break;
  }
  // to_chars writes the shortest text that reads back as the same double, at most 24 characters,
  // so 32 are enough. It does not depend on the locale and writes no terminator, hence the string
  // built from the start of the buffer to result.ptr. A packet value of -0.000001 comes out as
  // "-1e-06" and 2500000.50 as "2500000.5".
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, pField.AsFloat());
  return std::string(buffer, result.ptr);
}

// The rows of a dataset, cells joined by "|", rows by new lines.
std::string RowsText(TClientDataSet& pCds) {
  // Walks the dataset with its own cursor and leaves it at the end, so a caller that needs the
  // current row must position it again. A dataset without rows gives an empty text.
  std::string text;
  for (pCds.First(); !pCds.Eof(); pCds.Next()) {
    if (!text.empty()) text += '\n';
    for (int i = 0; i < pCds.FieldCount(); ++i) {
      if (i > 0) text += '|';
      text += CellText(pCds.Fields(i));
    }
  }
  return text;
}

// A packet in the classic frame around the given FIELD elements, PARAMS attributes and ROWs.
std::string Packet(const std::string& pStFields, const std::string& pStRows,
                   const std::string& pStParams = "") {
  // The header names no encoding, so the reader has to settle it from the bytes. The parts are
  // inserted as they are: values must be escaped already, and pStParams must start with a blank
  // because it follows directly after "<PARAMS".
  return R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)" +
         pStFields + "</FIELDS><PARAMS" + pStParams + "/></METADATA><ROWDATA>" + pStRows +
         "</ROWDATA></DATAPACKET>";
}

// UTF-16LE with its byte-order mark, for texts of the Basic Multilingual Plane.
std::string Utf16Le(std::string_view pStText) {
  // The mark FF FE comes first and each code point follows with its low byte first, so the euro
  // sign, U+20AC, becomes AC 20. Just 16 bits are written and no surrogate pairs, which is why the
  // text must stay below U+10000.
  std::string bytes = "\xFF\xFE";
  for (char32_t ch : Utf8Decode(pStText)) {
    bytes += static_cast<char>(ch & 0xFF);
    bytes += static_cast<char>((ch >> 8) & 0xFF);
  }
  return bytes;
}

// One field of every type, a row with values and a row of nulls.
void MakeEveryType(TClientDataSet& pCds) {
  // The arguments after the type are size, required and precision. TXT and I2 are the required
  // fields, so both rows give them a value.
  pCds.AddField("TXT", TFieldType::String, 60, true);
  // The size of a WideString counts characters while the packet's WIDTH counts bytes, two for
  // each: 10 here is written as WIDTH="20".
  pCds.AddField("UNI", TFieldType::WideString, 10);
  pCds.AddField("FIX", TFieldType::FixedChar, 8);
  pCds.AddField("MEM", TFieldType::Memo);
  pCds.AddField("BLO", TFieldType::Blob);
  pCds.AddField("IMG", TFieldType::Graphic);
  pCds.AddField("I1", TFieldType::ShortInt);
  pCds.AddField("I2", TFieldType::SmallInt, 0, true);
  pCds.AddField("I4", TFieldType::Integer);
  pCds.AddField("I8", TFieldType::LargeInt);
  pCds.AddField("U1", TFieldType::Byte);
  pCds.AddField("U2", TFieldType::Word);
  pCds.AddField("U4", TFieldType::LongWord);
  pCds.AddField("BOO", TFieldType::Boolean);
  pCds.AddField("R8", TFieldType::Float);
  pCds.AddField("MON", TFieldType::Currency);
  // Size is the number of decimals and Precision the total digits, so this field is written with
  // DECIMALS="4" and WIDTH="18".
  pCds.AddField("BCD", TFieldType::BCD, 4, false, 18);
  pCds.AddField("FEC", TFieldType::Date);
  pCds.AddField("HOR", TFieldType::Time);
  pCds.AddField("FYH", TFieldType::DateTime);
  pCds.CreateDataSet();
  pCds.Append();
  // Puts in one value the markup characters, line ends, a tab, accents and a character outside the
  // Basic Multilingual Plane. The line ends and the tab must be written as references such as
  // &#13;, because an XML parser turns raw ones inside an attribute into blanks.
  pCds.FieldByName("TXT").SetAsString("a&b <c> \"d\" 'e'\r\n\tBogotá ñ 漢字 😀");
  pCds.FieldByName("UNI").SetAsString("Ñandú");
  // The six blanks at the end fill the field to its size of 8 and must come back from the packet
  // untrimmed.
  pCds.FieldByName("FIX").SetAsString("AB      ");
  pCds.FieldByName("MEM").SetAsString("<b>5:</b>  Falla\r\nsegunda línea");
  pCds.FieldByName("BLO").SetAsString(AllBytes());
  // The length 5 is given because the text holds a null byte; without it the string would end
  // after "BM". The five bytes 42 4D 00 01 FF are "Qk0AAf8=" in base64.
  pCds.FieldByName("IMG").SetAsString(std::string("BM\0\x01\xFF", 5));
  // The integer fields get a limit of their type, the smallest value for I1, I2 and I8 and the
  // largest for I4 and the unsigned ones, so that a reader or writer using a narrower type or the
  // wrong sign would change the value.
  pCds.FieldByName("I1").SetValue(int8_t{-128});
  pCds.FieldByName("I2").SetValue(int16_t{-32768});
  pCds.FieldByName("I4").SetValue(std::numeric_limits<int32_t>::max());
  pCds.FieldByName("I8").SetValue(std::numeric_limits<int64_t>::min());
  pCds.FieldByName("U1").SetValue(uint8_t{255});
  pCds.FieldByName("U2").SetValue(uint16_t{65535});
  pCds.FieldByName("U4").SetValue(std::numeric_limits<uint32_t>::max());
  pCds.FieldByName("BOO").SetAsBoolean(true);
  pCds.FieldByName("R8").SetAsFloat(0.1);
  pCds.FieldByName("MON").SetAsFloat(1234.5);
  pCds.FieldByName("BCD").SetAsFloat(12345.6789);
  // The three fields receive the same full moment, yet the packet must show just the day in FEC
  // and just the time in HOR.
  pCds.FieldByName("FEC").SetAsDateTime(kMoment);
  pCds.FieldByName("HOR").SetAsDateTime(kMoment);
  pCds.FieldByName("FYH").SetAsDateTime(kMoment);
  pCds.Post();
  pCds.Append();
  // In the second row an empty text, a zero and a false must stay distinct from null. The fields
  // not set here are null and get no attribute, so the row is written as TXT="" I2="0" BOO="FALSE"
  // R8="-1e+300" and nothing more.
  pCds.FieldByName("TXT").SetAsString("");
  pCds.FieldByName("I2").SetValue(int16_t{0});
  pCds.FieldByName("BOO").SetAsBoolean(false);
  pCds.FieldByName("R8").SetAsFloat(-1e300);
  pCds.Post();
}

// Compares the structure first, then each cell, and at the end the text of a second save, which
// also catches differences that the cell getters do not show.
TEST(XmlPacket, RoundTripsEveryFieldType) {
  TClientDataSet source;
  MakeEveryType(source);
  const std::string xml = source.SaveToXml();
  TClientDataSet copy;
  copy.LoadFromXml(xml);
  // Fatal, because the loops below use one index for the fields of both datasets.
  ASSERT_EQ(copy.FieldCount(), source.FieldCount());
  for (int i = 0; i < source.FieldCount(); ++i) {
    const TField& expected = source.Fields(i);
    const TField& actual = copy.Fields(i);
    EXPECT_EQ(actual.FieldName(), expected.FieldName());
    EXPECT_EQ(actual.DataType(), expected.DataType()) << expected.FieldName();
    EXPECT_EQ(actual.Size(), expected.Size()) << expected.FieldName();
    EXPECT_EQ(actual.Precision(), expected.Precision()) << expected.FieldName();
    EXPECT_EQ(actual.Required(), expected.Required()) << expected.FieldName();
  }
  // Also fatal: the loop below moves two cursors but tests just the end of the copy, so both
  // datasets must have the two rows that MakeEveryType appends.
  ASSERT_EQ(copy.RecordCount(), 2);
  source.First();
  for (copy.First(); !copy.Eof(); copy.Next(), source.Next()) {
    for (int i = 0; i < source.FieldCount(); ++i) {
      const TField& expected = source.Fields(i);
      const TField& actual = copy.Fields(i);
      EXPECT_EQ(actual.IsNull(), expected.IsNull())
          << expected.FieldName() << " row " << copy.RecNo();
      // Compares the type of the stored value as well, since the getters below convert: an integer
      // kept in another width would still pass AsLargeInt.
      EXPECT_EQ(actual.Value().Type(), expected.Value().Type()) << expected.FieldName();
      if (StorageKindOf(expected.DataType()) == TStorageKind::Text) {
        EXPECT_EQ(actual.AsString(), expected.AsString()) << expected.FieldName();
      } else if (StorageKindOf(expected.DataType()) == TStorageKind::Int) {
        EXPECT_EQ(actual.AsLargeInt(), expected.AsLargeInt()) << expected.FieldName();
      } else {
        // Exact equality is meant: the packet has to carry enough digits for 0.1 or 12345.6789 to
        // read back as the very same double.
        EXPECT_EQ(actual.AsFloat(), expected.AsFloat()) << expected.FieldName();
      }
    }
  }
  // Saving the copy gives the same packet.
  EXPECT_EQ(copy.SaveToXml(), xml);
}

TEST(XmlPacket, WritesTheClassicSpelling) {
  TClientDataSet cds;
  MakeEveryType(cds);
  const std::string xml = cds.SaveToXml();
  // Each piece is searched on its own, so the order of the pieces and what lies between them is
  // not checked here. The row pieces skip the BLO attribute with its 256 bytes; the round trip
  // above covers that value. In the row, a text keeps the apostrophe as it is but escapes the
  // double quote, which delimits the attribute.
  const char* expected[] = {
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><DATAPACKET Version="2.0">)"
      R"(<METADATA><FIELDS><FIELD attrname="TXT" fieldtype="string" required="true" WIDTH="60"/>)",
      R"(<FIELD attrname="UNI" fieldtype="string.uni" WIDTH="20"/>)",
      R"(<FIELD attrname="FIX" fieldtype="string" SUBTYPE="FixedChar" WIDTH="8"/>)",
      R"(<FIELD attrname="MEM" fieldtype="bin.hex" SUBTYPE="Text"/>)",
      R"(<FIELD attrname="BLO" fieldtype="bin.hex" SUBTYPE="Binary"/>)",
      R"(<FIELD attrname="IMG" fieldtype="bin.hex" SUBTYPE="Graphics"/>)",
      R"(<FIELD attrname="I1" fieldtype="i1"/><FIELD attrname="I2" fieldtype="i2" required="true"/>)",
      R"(<FIELD attrname="I4" fieldtype="i4"/><FIELD attrname="I8" fieldtype="i8"/>)",
      R"(<FIELD attrname="U1" fieldtype="ui1"/><FIELD attrname="U2" fieldtype="ui2"/><FIELD attrname="U4" fieldtype="ui4"/>)",
      R"(<FIELD attrname="BOO" fieldtype="boolean"/><FIELD attrname="R8" fieldtype="r8"/>)",
      R"(<FIELD attrname="MON" fieldtype="r8" SUBTYPE="Money"/>)",
      R"(<FIELD attrname="BCD" fieldtype="fixed" DECIMALS="4" WIDTH="18"/>)",
      R"(<FIELD attrname="FEC" fieldtype="date"/><FIELD attrname="HOR" fieldtype="time"/>)",
      R"(<FIELD attrname="FYH" fieldtype="dateTime"/></FIELDS><PARAMS/></METADATA><ROWDATA>)",
      R"(<ROW TXT="a&amp;b &lt;c&gt; &quot;d&quot; 'e'&#13;&#10;&#9;Bogotá ñ 漢字 😀" UNI="Ñandú" FIX="AB      ")",
      R"( MEM="&lt;b&gt;5:&lt;/b&gt;  Falla&#13;&#10;segunda línea")",
      R"( IMG="Qk0AAf8=" I1="-128" I2="-32768" I4="2147483647" I8="-9223372036854775808")",
      R"( U1="255" U2="65535" U4="4294967295" BOO="TRUE" R8="0.1" MON="1234.5" BCD="12345.6789")",
      R"( FEC="20240229" HOR="13:45:10250" FYH="20240229T13:45:10250"/>)",
      R"(<ROW TXT="" I2="0" BOO="FALSE" R8="-1e+300"/></ROWDATA></DATAPACKET>)",
  };
  for (const char* part : expected) EXPECT_NE(xml.find(part), std::string::npos) << part;
}

TEST(XmlPacket, ReadsAPacketAsTheOriginalPlatformWritesIt) {
  // Differs from what SaveToXml writes in several ways that must all be accepted: no encoding in
  // the declaration, blanks after it, numeric references for accented letters, a RowState on the
  // rows, a change log, "True" in mixed case, and a WIDTH on a Text field. The second row leaves
  // out most attributes and gives a time without milliseconds.
  const std::string packet =
      "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"COD_EMPR\" fieldtype=\"i2\" required=\"true\"/>"
      "<FIELD attrname=\"NOM_EMPR\" fieldtype=\"string\" WIDTH=\"60\"/>"
      "<FIELD attrname=\"NIT_EMPR\" fieldtype=\"string.uni\" WIDTH=\"40\"/>"
      "<FIELD attrname=\"COD_EMPL\" fieldtype=\"r8\"/>"
      "<FIELD attrname=\"SUE_BASI\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"18\"/>"
      "<FIELD attrname=\"FEC_INGR\" fieldtype=\"dateTime\"/>"
      "<FIELD attrname=\"FEC_NACI\" fieldtype=\"date\"/>"
      "<FIELD attrname=\"IND_ACTI\" fieldtype=\"boolean\"/>"
      "<FIELD attrname=\"TEX_EROR\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" WIDTH=\"1\"/>"
      "</FIELDS><PARAMS CHANGE_LOG=\"1 0 4 2 0 4\" LCID=\"3082\"/></METADATA><ROWDATA>"
      "<ROW RowState=\"4\" COD_EMPR=\"1\" NOM_EMPR=\"Compa&#241;&#237;a Dunar S.A.\" "
      "NIT_EMPR=\"900.123.456-7\" "
      "COD_EMPL=\"79123456\" SUE_BASI=\"2500000.50\" FEC_INGR=\"20190401T08:30:00000\" "
      "FEC_NACI=\"19850712\" "
      "IND_ACTI=\"True\" TEX_EROR=\"&lt;b&gt;5:&lt;/b&gt;  Falla&#13;&#10;Otra\"/>"
      "<ROW RowState=\"4\" COD_EMPR=\"2\" FEC_INGR=\"20200115T17:05:09\"/>"
      "</ROWDATA></DATAPACKET>";
  TClientDataSet cds;
  cds.LoadFromXml(packet);
  ASSERT_EQ(cds.RecordCount(), 2);
  EXPECT_EQ(cds.FieldByName("COD_EMPR").DataType(), TFieldType::SmallInt);
  EXPECT_TRUE(cds.FieldByName("COD_EMPR").Required());
  EXPECT_EQ(cds.FieldByName("NOM_EMPR").Size(), 60);
  EXPECT_EQ(cds.FieldByName("NIT_EMPR").DataType(), TFieldType::WideString);
  // WIDTH="40" counts bytes, so a string.uni field holds 40 / 2 = 20 characters, whereas the plain
  // string above keeps its 60.
  EXPECT_EQ(cds.FieldByName("NIT_EMPR").Size(), 20);
  EXPECT_EQ(cds.FieldByName("SUE_BASI").DataType(), TFieldType::BCD);
  EXPECT_EQ(cds.FieldByName("SUE_BASI").Size(), 2);
  EXPECT_EQ(cds.FieldByName("SUE_BASI").Precision(), 18);
  EXPECT_EQ(cds.FieldByName("TEX_EROR").DataType(), TFieldType::Memo);
  cds.First();
  EXPECT_EQ(cds.FieldByName("NOM_EMPR").AsString(), "Compañía Dunar S.A.");
  EXPECT_EQ(cds.FieldByName("COD_EMPL").AsFloat(), 79123456.0);
  // 2500000.5 has an exact binary form, so the comparison needs no tolerance.
  EXPECT_EQ(cds.FieldByName("SUE_BASI").AsFloat(), 2500000.5);
  EXPECT_EQ(cds.FieldByName("FEC_INGR").AsDateTime(),
            CombineDateTime(EncodeDate(2019, 4, 1), EncodeTime(8, 30, 0, 0)));
  EXPECT_EQ(cds.FieldByName("FEC_NACI").AsDateTime(), EncodeDate(1985, 7, 12));
  EXPECT_TRUE(cds.FieldByName("IND_ACTI").AsBoolean());
  EXPECT_EQ(cds.FieldByName("TEX_EROR").AsString(), "<b>5:</b>  Falla\r\nOtra");
  cds.Next();
  // The second row has no such attribute, and a missing attribute means null, not an empty text.
  EXPECT_TRUE(cds.FieldByName("NOM_EMPR").IsNull());
  EXPECT_TRUE(cds.FieldByName("TEX_EROR").IsNull());
  // "17:05:09" carries no millisecond digits, which counts as 0 ms.
  EXPECT_EQ(cds.FieldByName("FEC_INGR").AsDateTime(),
            CombineDateTime(EncodeDate(2020, 1, 15), EncodeTime(17, 5, 9, 0)));
}

// Each case gives a packet with the structure and rows expected from it, in the forms of
// FieldsText and RowsText. The same two texts are then expected from a copy loaded from the saved
// packet, whatever the encoding or spelling of the input was.
TEST(XmlPacket, ReadsGoodPackets) {
  struct TCase {
    const char* Name;
    std::string Xml;
    std::string Fields;
    std::string Rows;
  };
  const std::string errores =
      R"(<FIELD attrname="TEX_EROR" fieldtype="bin.hex" SUBTYPE="Text" WIDTH="1"/>)";
  const std::string idNom =
      R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NOM" fieldtype="string" WIDTH="20"/>)";
  const std::string nom = R"(<FIELD attrname="NOM" fieldtype="string" WIDTH="30"/>)";
  // Without a declaration this is not valid UTF-8. The bytes 80, 93 and 94 are the euro sign and
  // curly quotes in Windows-1252 but control characters in ISO-8859-1, so the expected text shows
  // that Windows-1252 is used under either label. The literal is split after \xF1 because the "a"
  // that follows is a hex digit and would be taken into the escape.
  const std::string latinBody = "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + nom +
                                "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW NOM=\"\x80 10 Espa\xF1"
                                "a \x93x\x94\"/>"
                                "</ROWDATA></DATAPACKET>";
  // Values worth tracing: a string.uni field of WIDTH="6" has size 3 and still keeps the five
  // characters "ab   "; "AAEC/w==" is the bytes 00 01 02 FF; the line break inside
  // "Qk0A&#13;&#10;Af8=" is skipped; and B="" is an empty blob, so its row reads "|~" with the
  // missing P as null.
  const TCase cases[] = {
      {"an error list as a server writes it, with its change log",
       Packet(
           errores,
           R"(<ROW RowState="4" TEX_EROR="&lt;b&gt;5:&lt;/b&gt;  Empleado sin contrato"/>)"
           R"(<ROW RowState="4" TEX_EROR="Segunda l&#237;nea&#13;&#10;otra"/><ROW RowState="4"/>)",
           R"( CHANGE_LOG="1 0 4 2 0 4 3 0 4")"),
       "TEX_EROR:Memo:0", "<b>5:</b>  Empleado sin contrato\nSegunda línea\r\notra\n~"},
      {"integers and numbers of every width, attributes in any order",
       Packet(
           R"(<FIELD attrname="A" fieldtype="i1"/><FIELD attrname="B" fieldtype="i2" required="true"/>)"
           R"(<FIELD attrname="C" fieldtype="i4" SUBTYPE="Autoinc" readonly="true"/><FIELD attrname="D" fieldtype="i8"/>)"
           R"(<FIELD attrname="E" fieldtype="ui1"/><FIELD attrname="F" fieldtype="ui2"/><FIELD attrname="G" fieldtype="ui4"/>)"
           R"(<FIELD attrname="H" fieldtype="r8"/><FIELD attrname="I" fieldtype="r8" SUBTYPE="Money"/>)"
           R"(<FIELD attrname="J" fieldtype="fixed" DECIMALS="2" WIDTH="18"/>)"
           R"(<FIELD attrname="K" fieldtype="fixedFMT" DECIMALS="6" WIDTH="32"/><FIELD attrname="L" fieldtype="boolean"/>)",
           R"(<ROW L="FALSE" K="-0.000001" J="2500000.50" I="1234.5" H="1E-300" G="4294967295" F="65535" E="255")"
           R"( D="-9223372036854775808" C="2147483647" B="-32768" A="-128"/><ROW B="0" L="true"/>)"),
       "A:ShortInt:0,B:SmallInt:0:R,C:Integer:0,D:LargeInt:0,E:Byte:0,F:Word:0,G:LongWord:0,H:"
       "Float:0,"
       "I:Currency:0,J:BCD:2.18,K:BCD:6.32,L:Boolean:0",
       "-128|-32768|2147483647|-9223372036854775808|255|65535|4294967295|1e-300|1234.5|2500000.5|-"
       "1e-06|FALSE\n"
       "~|0|~|~|~|~|~|~|~|~|~|TRUE"},
      {"dates, times and date-times with and without milliseconds",
       Packet(
           R"(<FIELD attrname="F" fieldtype="date"/><FIELD attrname="H" fieldtype="time"/>)"
           R"(<FIELD attrname="M" fieldtype="dateTime"/><FIELD attrname="S" fieldtype="SQLdateTime"/>)",
           R"(<ROW F="20240229" H="13:45:10250" M="19850712T08:30:00001" S="00010101T00:00:00000"/>)"
           R"(<ROW F="18991230" H="23:59:59" M="99991231T23:59:59999" S="18991229T06:00:00"/>)"),
       "F:Date:0,H:Time:0,M:DateTime:0,S:DateTime:0",
       "2024-02-29|13:45:10.250|1985-07-12 08:30:00.001|0001-01-01 00:00:00.000\n"
       "1899-12-30|23:59:59.000|9999-12-31 23:59:59.999|1899-12-29 06:00:00.000"},
      {"texts: empty differs from null, entities, fixed and Unicode widths, other subtypes",
       Packet(
           nom +
               R"(<FIELD attrname="U" fieldtype="string.uni" WIDTH="40"/>)"
               R"(<FIELD attrname="X" fieldtype="string.uni" SUBTYPE="FixedChar" WIDTH="6"/>)"
               R"(<FIELD attrname="G" fieldtype="string" SUBTYPE="Guid" WIDTH="38"><PARAM Name="ORIGIN" Value="T.G"/></FIELD>)",
           R"(<ROW NOM="" U="&lt;&amp;&gt;&quot;&apos;&#9;&#x41;&#10;" X="ab   "/><ROW/>)"
           R"(<ROW NOM="  Bogotá  " U="漢字 😀" G="{00000000-0000-0000-0000-000000000000}"/>)"),
       "NOM:String:30,U:WideString:20,X:FixedChar:3,G:String:38",
       "|<&>\"'\tA\n|ab   |~\n~|~|~|~\n  Bogotá  |漢字 😀|~|{00000000-0000-0000-0000-000000000000}"},
      {"binary fields in base64, with blanks between the digits",
       Packet(
           R"(<FIELD attrname="B" fieldtype="bin.hex" SUBTYPE="Binary"/><FIELD attrname="P" fieldtype="bin.hex" SUBTYPE="Graphics"/>)",
           R"(<ROW B="AAEC/w==" P="Qk0A&#13;&#10;Af8="/><ROW B=""/>)"),
       "B:Blob:0,P:Graphic:0", "000102FF|424D0001FF\n|~"},
      {"no ROWDATA: the structure alone",
       R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)" + nom +
           "</FIELDS><PARAMS/></METADATA></DATAPACKET>",
       "NOM:String:30", ""},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + Packet(nom, R"(<ROW NOM="Peñalosa"/>)"),
       "NOM:String:30", "Peñalosa"},
      {"Windows-1252 without a declaration",
       "<?xml version=\"1.0\" standalone=\"yes\"?>" + latinBody, "NOM:String:30",
       "€ 10 España “x”"},
      {"Windows-1252 declared as ISO-8859-1",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>" + latinBody,
       "NOM:String:30", "€ 10 España “x”"},
      {"UTF-16 with its byte-order mark", Utf16Le(Packet(nom, R"(<ROW NOM="Ñandú €"/>)")),
       "NOM:String:30", "Ñandú €"},
  };
  for (const TCase& c : cases) {
    TClientDataSet cds;
    // A packet that cannot be read ends the whole test at this case, while a wrong text below is
    // reported and the loop goes on.
    ASSERT_NO_THROW(cds.LoadFromXml(c.Xml)) << c.Name;
    EXPECT_EQ(FieldsText(cds), c.Fields) << c.Name;
    EXPECT_EQ(RowsText(cds), c.Rows) << c.Name;
    // What was read saves and reads back the same.
    TClientDataSet copy;
    copy.LoadFromXml(cds.SaveToXml());
    EXPECT_EQ(FieldsText(copy), c.Fields) << c.Name;
    EXPECT_EQ(RowsText(copy), c.Rows) << c.Name;
    EXPECT_EQ(copy.SaveToXml(), cds.SaveToXml()) << c.Name;
  }
}

// Loads each packet, checks its fields and every cell, then checks that what was read saves and
// reads back the same.
struct TReadCase {
  const char* Name;
  std::string Xml;
  // In the form of FieldsText.
  std::string Fields;
  // In the form of RowsText, with the current rows alone, in the order they are expected.
  std::string Rows;
};

// The ASSERT inside returns from this function and not from the test, so a caller that loops over
// cases still runs the later ones after a packet fails to load.
void ExpectReads(const TReadCase& pCase) {
  TClientDataSet cds;
  ASSERT_NO_THROW(cds.LoadFromXml(pCase.Xml)) << pCase.Name;
  EXPECT_EQ(FieldsText(cds), pCase.Fields) << pCase.Name;
  EXPECT_EQ(RowsText(cds), pCase.Rows) << pCase.Name;
  const std::string saved = cds.SaveToXml();
  // A saved packet holds current data, so no row may carry a state. The pattern includes =", so
  // attrname="RowState" does not match; a field of that name must therefore be written under
  // another attribute in its rows.
  EXPECT_EQ(saved.find("RowState=\""), std::string::npos) << pCase.Name;
  TClientDataSet copy;
  copy.LoadFromXml(saved);
  EXPECT_EQ(FieldsText(copy), pCase.Fields) << pCase.Name;
  EXPECT_EQ(RowsText(copy), pCase.Rows) << pCase.Name;
  EXPECT_EQ(copy.SaveToXml(), saved) << pCase.Name;
}

// The change log is a list of triples: a row number counted from 1, the row it replaces or 0, and
// a state. The states add up in RowState: 1 marks an old version, 2 a deletion, 4 an insertion and
// 8 an edit, so 5 is an inserted record since replaced, 13 an edit replaced in turn, and 6 an
// insertion later deleted.
TEST(XmlPacket, ReadsTheCurrentDataOfAChangeLog) {
  const std::string idNom =
      R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NOM" fieldtype="string" WIDTH="20"/>)";
  const std::string fields = "ID:Integer:0,NOM:String:20";
  // In the second case the triples 3 2 8, 4 3 8 and 6 4 8 chain rows 2, 3, 4 and 6: row 6, "d", is
  // the last version and stands where row 2 was, between "antes" and "dos". In the third case rows
  // 1, 3 and 5 are deleted by later triples and row 2 has been replaced by row 3, which leaves
  // rows 4 and 6.
  const TReadCase cases[] = {
      {"an edit saved at the end takes the place of the record it changes",
       Packet(idNom,
              R"(<ROW RowState="5" ID="1" NOM="uno"/><ROW RowState="4" ID="2" NOM="dos"/>)"
              R"(<ROW RowState="4" ID="3" NOM="tres"/><ROW RowState="12" ID="1" NOM="UNO"/>)",
              R"( CHANGE_LOG="1 0 4 2 0 4 3 0 4 4 1 8")"),
       fields, "1|UNO\n2|dos\n3|tres"},
      {"a record edited several times: its last version only, in its first place",
       Packet(idNom,
              R"(<ROW RowState="4" ID="0" NOM="antes"/><ROW RowState="5" ID="1" NOM="a"/>)"
              R"(<ROW RowState="13" ID="1" NOM="b"/><ROW RowState="13" ID="1" NOM="c"/>)"
              R"(<ROW RowState="4" ID="2" NOM="dos"/><ROW RowState="12" ID="1" NOM="d"/>)",
              R"( CHANGE_LOG="1 0 4 2 0 4 3 2 8 4 3 8 5 0 4 6 4 8")"),
       fields, "0|antes\n1|d\n2|dos"},
      {"deleted inserts, deleted edits and deleted originals are left out",
       Packet(
           idNom,
           R"(<ROW RowState="6" ID="1" NOM="borrado"/><ROW RowState="5" ID="2" NOM="dos"/>)"
           R"(<ROW RowState="14" ID="2" NOM="DOS"/><ROW ID="4" NOM="sin cambios"/>)"
           R"(<ROW RowState="2" ID="5" NOM="original borrado"/><ROW RowState="4" ID="6" NOM="nuevo"/>)",
           R"( CHANGE_LOG="1 0 4 2 0 4 3 2 8 1 0 2 3 0 2 5 0 2 6 0 4")"),
       fields, "4|sin cambios\n6|nuevo"},
      {"interleaved chains, each last version in the place of its record",
       Packet(
           idNom,
           R"(<ROW RowState="5" ID="1"/><ROW RowState="5" ID="2"/><ROW RowState="4" ID="3"/>)"
           R"(<ROW RowState="13" ID="20"/><ROW RowState="12" ID="10"/><ROW RowState="12" ID="21"/>)"
           R"(<ROW RowState="4" ID="7"/>)",
           R"( CHANGE_LOG="1 0 4 2 0 4 3 0 4 4 2 8 5 1 8 6 4 8 7 0 4")"),
       fields, "10|~\n21|~\n3|~\n7|~"},
      {"a modified version replaces the whole row: what it lacks is null",
       Packet(idNom,
              R"(<ROW RowState="5" ID="1" NOM="uno"/><ROW RowState="12" NOM="UNO"/>)"
              R"(<ROW RowState="5" ID="2" NOM="dos"/><ROW RowState="12" ID="2"/>)",
              R"( CHANGE_LOG="1 0 4 2 1 8 3 0 4 4 3 8" DATASET_DELTA="1")"),
       fields, "~|UNO\n2|~"},
      {"without a change log old versions are left out and the rest stays in order",
       Packet(idNom,
              R"(<ROW RowState="1" ID="1" NOM="viejo"/><ROW RowState="8" ID="1" NOM="nuevo"/>)"
              R"(<ROW RowState="64" ID="2"/><ROW RowState="0" ID="3"/>)"),
       fields, "1|nuevo\n2|~\n3|~"},
      {"a change of detail rows only (64) moves nothing",
       Packet(idNom, R"(<ROW RowState="4" ID="1"/><ROW RowState="4" ID="2"/>)",
              R"( CHANGE_LOG="1 0 4 2 0 4 2 2 64")"),
       fields, "1|~\n2|~"},
      {"a field named RowState is data, not a state",
       Packet(R"(<FIELD attrname="RowState" fieldtype="i4"/>)",
              R"(<ROW RowState="2"/><ROW RowState="1"/>)"),
       "RowState:Integer:0", "2\n1"},
  };
  // The interleaved case checks that chains are followed apart: row 5 replaces row 1, and row 6
  // replaces row 4, which replaced row 2, so IDs 10 and 21 come first and second, ahead of the
  // untouched rows 3 and 7.
  for (const TReadCase& c : cases) ExpectReads(c);
}

TEST(XmlPacket, MatchesFieldTypesAndAttributeNamesWithoutRegardToCase) {
  // Row attributes are matched to fields without regard to case as well: SDATE and N in the second
  // row fill sdate and n. The field names themselves keep the spelling of attrname, as the
  // expected structure shows.
  ExpectReads(
      {"types, FIELD attributes and row attributes in another case",
       Packet(R"(<FIELD attrname="sdate" fieldtype="DateTime"/>)"
              R"(<FIELD attrname="wono" fieldtype="STRING" width="20"/>)"
              R"(<FIELD ATTRNAME="n" FieldType="I4" Required="True"/>)"
              R"(<FIELD attrname="m" fieldtype="Bin.Hex" subtype="text"/>)"
              R"(<FIELD attrname="p" fieldtype="fixed" decimals="2" Width="10"/>)"
              R"(<FIELD attrname="u" fieldtype="String.Uni" WIDTH="8"/>)",
              R"(<ROW sdate="20240229T13:45:10250" wono="OT-1" n="7" m="memo" p="1.25" u="ab"/>)"
              R"(<ROW SDATE="19991231T00:00:00" N="8"/>)"),
       "sdate:DateTime:0,wono:String:20,n:Integer:0:R,m:Memo:0,p:BCD:2.10,u:WideString:4",
       "2024-02-29 13:45:10.250|OT-1|7|memo|1.25|ab\n1999-12-31 00:00:00.000|~|8|~|~|~"});
  // Written in the classic spelling.
  TClientDataSet cds;
  // With no rows, just the structure is written back. The input spells the type and subtype in
  // another case, and the output must use dateTime and Text whatever was read.
  cds.LoadFromXml(Packet(R"(<FIELD attrname="d" fieldtype="DateTime"/>)"
                         R"(<FIELD attrname="m" fieldtype="bin.hex" SUBTYPE="text"/>)",
                         ""));
  const std::string xml = cds.SaveToXml();
  EXPECT_NE(xml.find(R"(<FIELD attrname="d" fieldtype="dateTime"/>)"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<FIELD attrname="m" fieldtype="bin.hex" SUBTYPE="Text"/>)"),
            std::string::npos)
      << xml;
}

TEST(XmlPacket, KeepsFlagsAndSubtypesOnARoundTrip) {
  // Joins what a field can carry beyond its type: flags, subtypes, and PARAMS attributes of which
  // one is kept and one is not.
  const std::string packet =
      Packet(R"(<FIELD attrname="Id" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>)"
             R"(<FIELD attrname="LINK" fieldtype="ui4" hidden="true" linkfield="true"/>)"
             R"(<FIELD attrname="G" fieldtype="string" SUBTYPE="Guid" WIDTH="38" required="true"/>)"
             R"(<FIELD attrname="W" fieldtype="bin.hex" SUBTYPE="WideText"/>)"
             R"(<FIELD attrname="F" fieldtype="string.uni" SUBTYPE="FixedChar" WIDTH="8"/>)",
             R"(<ROW RowState="4" Id="1" LINK="7" G="{0}" W="ancho" F="abcd"/>)",
             R"( CHANGE_LOG="1 0 4" AUTOINCVALUE="2")");
  TClientDataSet cds;
  cds.LoadFromXml(packet);
  const TField& id = cds.FieldByName("Id");
  EXPECT_EQ(id.DataType(), TFieldType::Integer);
  EXPECT_TRUE(id.ReadOnly());
  EXPECT_FALSE(id.Hidden());
  EXPECT_EQ(id.SubType(), "Autoinc");
  EXPECT_TRUE(cds.FieldByName("LINK").Hidden());
  EXPECT_FALSE(cds.FieldByName("LINK").ReadOnly());
  EXPECT_TRUE(cds.FieldByName("G").Required());
  EXPECT_EQ(cds.FieldByName("G").SubType(), "Guid");
  // WideText is read as a Memo like Text, but SubType keeps the original word, so the save below
  // can write WideText again.
  EXPECT_EQ(cds.FieldByName("W").DataType(), TFieldType::Memo);
  EXPECT_EQ(RowsText(cds), "1|7|{0}|ancho|abcd");
  const std::string xml = cds.SaveToXml();
  // Three things change on the way: linkfield is not written back, CHANGE_LOG goes while
  // AUTOINCVALUE stays, and F, read as string.uni with WIDTH="8", has 4 characters and is saved as
  // a plain FixedChar string with WIDTH="4". The attributes come out in a fixed order, whatever
  // the order in the input: in Id and G the flags stand before SUBTYPE, and SUBTYPE before WIDTH.
  const char* expected[] = {
      R"(<FIELD attrname="Id" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>)",
      R"(<FIELD attrname="LINK" fieldtype="ui4" hidden="true"/>)",
      R"(<FIELD attrname="G" fieldtype="string" required="true" SUBTYPE="Guid" WIDTH="38"/>)",
      R"(<FIELD attrname="W" fieldtype="bin.hex" SUBTYPE="WideText"/>)",
      R"(<FIELD attrname="F" fieldtype="string" SUBTYPE="FixedChar" WIDTH="4"/>)",
      R"(<PARAMS AUTOINCVALUE="2"/>)",
  };
  for (const char* part : expected) EXPECT_NE(xml.find(part), std::string::npos) << part << xml;
  TClientDataSet copy;
  copy.LoadFromXml(xml);
  EXPECT_TRUE(copy.FieldByName("Id").ReadOnly());
  // Saving the copy must change nothing more, although F was already turned from string.uni into
  // string by the first save.
  EXPECT_EQ(copy.SaveToXml(), xml);
}

TEST(XmlPacket, ReadsTheFormsThatXmlAllows) {
  // In the first case ROWDATA comes before METADATA, so rows are met before the types of their
  // fields are known, and the ROW texts inside a comment and a CDATA section must not count as
  // rows. In the third, the bytes C3 A9 would be one letter in UTF-8, but the declared encoding
  // wins and they read as two. The last has no declaration and is not valid UTF-8, so names and
  // values alike are read as Windows-1252.
  const TReadCase cases[] = {
      {"indentation, comments, a document type, CDATA and ROWDATA before METADATA",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE DATAPACKET [<!ELEMENT ROW ANY>]>\n<!-- guardado -->\n"
       "<DATAPACKET Version=\"2.0\">\n  <ROWDATA>\n    <ROW NOM='a \"b\"'/>\n"
       "    <!-- <ROW NOM=\"no\"/> --><![CDATA[<ROW NOM=\"no\"/>]]>\n"
       "    <ROW\n      NOM = \"c\" ></ROW>\n  </ROWDATA>\n  <METADATA>\n    <FIELDS>\n"
       "      <FIELD attrname=\"NOM\" fieldtype=\"string\" WIDTH=\"30\"/>\n    </FIELDS>\n"
       "    <PARAMS/>\n  </METADATA>\n</DATAPACKET>\n<?fin?>\n",
       "NOM:String:30", "a \"b\"\nc"},
      {"a declared UTF-8 packet",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
           Packet(R"(<FIELD attrname="Ｎｏ" fieldtype="string" WIDTH="9"/>)",
                  R"(<ROW Ｎｏ="テスト１"/>)"),
       "Ｎｏ:String:9", "テスト１"},
      {"a packet that declares Windows-1252 is read in it, even when its bytes would be UTF-8",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><DATAPACKET><METADATA><FIELDS>"
       "<FIELD attrname=\"NOM\" fieldtype=\"string\" WIDTH=\"9\"/></FIELDS></METADATA><ROWDATA>"
       "<ROW NOM=\"\xC3\xA9\"/></ROWDATA></DATAPACKET>",
       "NOM:String:9", "Ã©"},
      {"Windows-1252 bytes in names and values",
       "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\xD1O\" fieldtype=\"string\" WIDTH=\"9\"/>"
       "</FIELDS><PARAMS T\xCDTULO=\"a\xF1o\"/></METADATA><ROWDATA><ROW "
       "A\xD1O=\"ca\xF1\x61&amp;\"/>"
       "</ROWDATA></DATAPACKET>",
       "AÑO:String:9", "caña&"},
  };
  for (const TReadCase& c : cases) ExpectReads(c);
}

TEST(XmlPacket, KeepsParamsAndDropsTheChangeLog) {
  TClientDataSet cds;
  cds.LoadFromXml(
      Packet(R"(<FIELD attrname="N" fieldtype="i4"/>)",
             R"(<ROW RowState="4" N="1"/><ROW RowState="2" N="2"/>)",
             R"( CHANGE_LOG="1 0 4 2 0 2" LCID="3082" DATASET_DELTA="1" TITULO="a&amp;b")"));
  // The row with state 2 is a deleted record, so one of the two rows remains.
  EXPECT_EQ(cds.RecordCount(), 1);
  const std::string xml = cds.SaveToXml();
  // CHANGE_LOG and DATASET_DELTA describe row versions that no longer exist once the current data
  // is loaded: the log names rows by number, and those numbers would point at other rows. The
  // remaining attributes are kept in their order and escaped again.
  EXPECT_NE(xml.find(R"(<PARAMS LCID="3082" TITULO="a&amp;b"/>)"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("CHANGE_LOG"), std::string::npos);
  EXPECT_EQ(xml.find("RowState"), std::string::npos);
  EXPECT_NE(xml.find(R"(<ROWDATA><ROW N="1"/></ROWDATA>)"), std::string::npos);
}

TEST(XmlPacket, BytesThatAreNoUtf8AreWrittenAsWindows1252) {
  TClientDataSet cds;
  cds.AddField("NOM", TFieldType::String, 30);
  // The name is split in two literals because the "a" after \xF1 would otherwise be read as part
  // of the hex escape.
  cds.AddField(
      "Ci\xF1"
      "a",
      TFieldType::Integer);  // a name with a stray Latin-1 byte
  cds.CreateDataSet();
  // Three of the texts are not valid UTF-8: one with Latin letters in single bytes, one with a
  // lone lead byte and one with a four-byte character cut to three. Each of their bytes above 7F
  // is converted on its own, so C3 becomes one letter and F0 9F 98 become three. The decision is
  // made for each text, which is why the valid second one is unchanged.
  const char* texts[] = {"Bogot\xE1 \x80", "Bogotá ñ", "\xC3", "ok \xF0\x9F\x98"};
  for (const char* text : texts) {
    cds.Append();
    cds.FieldByName("NOM").SetAsString(text);
    cds.Post();
  }
  const std::string xml = cds.SaveToXml();
  TClientDataSet copy;
  copy.LoadFromXml(xml);
  // One bad text does not turn the packet into Latin-1: the good UTF-8 row stays as it was.
  EXPECT_EQ(RowsText(copy), "Bogotá €|~\nBogotá ñ|~\nÃ|~\nok ðŸ˜|~");
  EXPECT_EQ(copy.Fields(1).FieldName(), "Ciña");
}

TEST(XmlPacket, SpecialCharactersInNamesAndValuesRoundTrip) {
  // Field names that cannot serve as XML attribute names as they stand, except for the one with ñ,
  // which XML allows. They must come back exactly, along with their values.
  const std::string names[] = {"a\"b", "<x>", "año", "x&y", "NOM PAIS", "'q'"};
  TClientDataSet cds;
  for (const std::string& name : names) cds.AddField(name, TFieldType::Memo);
  cds.CreateDataSet();
  // The fifth value contains text that looks like an entity and a reference. It must return
  // literally, so the ampersand itself has to be escaped on saving; otherwise "&amp;" would come
  // back as "&". Blanks at the ends, bare line feeds and control characters must survive too.
  const std::string values[] = {"<&>\"'",           "\t tab \r\n crlf \n lf ", "  blancos  ",
                                "\x01\x1F control", "]]> &amp; &#10;",         "漢字 😀 ñ"};
  cds.Append();
  for (std::size_t i = 0; i < std::size(names); ++i)
    cds.FieldByName(names[i]).SetAsString(values[i]);
  cds.Post();
  TClientDataSet copy;
  copy.LoadFromXml(cds.SaveToXml());
  // Checked before the loop uses the same index for the names array and the fields of the copy.
  ASSERT_EQ(copy.FieldCount(), 6);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(copy.Fields(static_cast<int>(i)).FieldName(), names[i]);
    EXPECT_EQ(copy.FieldByName(names[i]).AsString(), values[i]) << names[i];
  }
}

TEST(XmlPacket, ReadsLatin1WhenThePacketIsNotUtf8) {
  const std::string body =
      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"NOM\" fieldtype=\"string\" "
      "WIDTH=\"20\"/>"
      "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW NOM=\"Bogot\xE1 Espa\xF1"
      "a\"/></ROWDATA></DATAPACKET>";
  // The bytes E1 and F1 are the same letters in ISO-8859-1 and Windows-1252, so the result is the
  // same with and without the declared encoding.
  const std::string packets[] = {
      "<?xml version=\"1.0\" standalone=\"yes\"?>" + body,
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>" + body,
  };
  for (const std::string& packet : packets) {
    TClientDataSet cds;
    cds.LoadFromXml(packet);
    EXPECT_EQ(cds.FieldByName("NOM").AsString(), "Bogotá España");
  }
}

TEST(XmlPacket, FieldNamesThatAreNoXmlNamesTravelInFieldname) {
  TClientDataSet cds;
  // Each name has its own obstacle: a blank is not allowed in an XML name, and its replacement
  // collides with the next field; RowState is the attribute that holds a row's state; and an XML
  // name cannot start with a digit.
  cds.AddField("Nombre Completo", TFieldType::String, 40);
  cds.AddField("Nombre_Completo", TFieldType::String, 40);
  cds.AddField("RowState", TFieldType::Integer);
  cds.AddField("1ER", TFieldType::Integer);
  cds.CreateDataSet();
  cds.Append();
  cds.FieldByName("Nombre Completo").SetAsString("uno");
  cds.FieldByName("Nombre_Completo").SetAsString("dos");
  cds.FieldByName("RowState").SetAsInteger(3);
  cds.FieldByName("1ER").SetAsInteger(4);
  cds.Post();
  TClientDataSet copy;
  copy.LoadFromXml(cds.SaveToXml());
  ASSERT_EQ(copy.FieldCount(), 4);
  EXPECT_EQ(copy.Fields(0).FieldName(), "Nombre Completo");
  // The two lookups with different values show that the similar names were given separate
  // attributes; had they shared one, a value would be lost or appear in both.
  EXPECT_EQ(copy.FieldByName("Nombre Completo").AsString(), "uno");
  EXPECT_EQ(copy.FieldByName("Nombre_Completo").AsString(), "dos");
  EXPECT_EQ(copy.FieldByName("RowState").AsInteger(), 3);
  EXPECT_EQ(copy.FieldByName("1ER").AsInteger(), 4);
}

TEST(XmlPacket, ManyNamesThatCleanToTheSameAttributeStayApart) {
  // 30 x 30 names of the form "x??" whose two marks are no name characters: all clean to "x__".
  const std::string marks = " !#$%()*+,/:;=?@[]^`{|}~'\\&<>\"";
  TClientDataSet cds;
  // marks has exactly 30 characters, so the two loops add 900 fields, each with a different name.
  for (char first : marks.substr(0, 30)) {
    for (char second : marks.substr(0, 30))
      cds.AddField(std::string("x") + first + second, TFieldType::Integer);
  }
  // These two are valid attribute names already, and they are also what a cleaned or numbered name
  // could turn into. Added last, they must not clash with the attributes given to the 900 fields
  // before them.
  cds.AddField("x__", TFieldType::Integer);
  cds.AddField("x__1", TFieldType::Integer);
  cds.CreateDataSet();
  cds.Append();
  // Each field holds its own index, so values swapped between two attributes would show as a wrong
  // number in the check below.
  for (int i = 0; i < cds.FieldCount(); ++i) cds.Fields(i).SetAsInteger(i);
  cds.Post();
  TClientDataSet copy;
  copy.LoadFromXml(cds.SaveToXml());
  ASSERT_EQ(copy.FieldCount(), cds.FieldCount());
  for (int i = 0; i < cds.FieldCount(); ++i) {
    EXPECT_EQ(copy.Fields(i).FieldName(), cds.Fields(i).FieldName());
    EXPECT_EQ(copy.Fields(i).AsInteger(), i);
  }
}

// Spelled exactly as SaveToXml writes it, because several tests compare a saved packet with this
// text; a change in the writer's output has to be made here too. The second of its three rows has
// COD_PAIS 0, which the filter test relies on to hide one row.
constexpr const char* kGoodPacket =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="COD_PAIS" fieldtype="i2"/><FIELD attrname="NOM_PAIS" fieldtype="string" WIDTH="40"/>)"
    R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW COD_PAIS="57" NOM_PAIS="Colombia"/>)"
    R"(<ROW COD_PAIS="0" NOM_PAIS="Ninguno"/><ROW COD_PAIS="56" NOM_PAIS="Chile"/></ROWDATA></DATAPACKET>)";

// A packet with one field of the given type and one row with the given value.
std::string OneValue(const std::string& pStFieldAttrs, const std::string& pStValue) {
  // Both arguments are inserted as they are, so a case can pass markup or broken values. The field
  // is named X and its row is number 1, as the expected messages say.
  return R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="X" )" + pStFieldAttrs +
         R"(/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW X=")" + pStValue +
         R"("/></ROWDATA></DATAPACKET>)";
}

TEST(XmlPacket, MalformedPacketsLeaveTheDatasetUnchanged) {
  struct TCase {
    // Within this struct the name hides the function Packet, but the cases below are built outside
    // it and can still call the function.
    std::string Packet;
    std::string Message;  // the start of the message
  };
  const std::string prefix = "Error al leer el paquete XML: ";
  // A case with the bare prefix accepts any detail after it. Some limits in numbers: 70000 exceeds
  // the 32767 of an i2; 20230229 is no date because 2023 is not a leap year; five numbers in a
  // change log do not make whole triples; and "1 3 8 2 1 8 3 2 8" leads from row 1 to 3, to 2 and
  // back to 1. The row with a null byte is built with its length, 14, as a plain literal would end
  // at that byte.
  const TCase cases[] = {
      {"", prefix + "el paquete está vacío"},
      {"<DATAPACKET Version=\"2.0\"><METADATA>", prefix},
      {"no es xml", prefix},
      {"<OTRO/>", prefix + "falta el elemento DATAPACKET"},
      {"<DATAPACKET/>", prefix + "falta el elemento METADATA"},
      {"<DATAPACKET><METADATA/></DATAPACKET>", prefix + "falta el elemento FIELDS"},
      {"<DATAPACKET><METADATA><FIELDS/></METADATA></DATAPACKET>",
       prefix + "el paquete no define campos"},
      {OneValue(R"(fieldtype="r16")", "1"),
       prefix + "tipo de campo desconocido 'r16' en el campo X"},
      {OneValue(R"(fieldtype="bin.hex" SUBTYPE="Sound")", ""),
       prefix + "tipo de campo desconocido 'bin.hex' (SUBTYPE 'Sound') en el campo X"},
      {OneValue(R"(fieldtype="string" WIDTH="ancho")", ""),
       prefix + "valor de WIDTH no válido en el campo X"},
      {R"(<DATAPACKET><METADATA><FIELDS><FIELD fieldtype="i4"/></FIELDS></METADATA></DATAPACKET>)",
       prefix + "un campo no tiene attrname"},
      {R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="A" fieldtype="i4"/><FIELD attrname="a" fieldtype="i4"/>)"
       R"(</FIELDS></METADATA></DATAPACKET>)",
       prefix + "el campo a está repetido"},
      {OneValue(R"(fieldtype="i2")", "70000"),
       prefix + "el valor '70000' de la fila 1 no es válido para el campo X (SmallInt)"},
      {OneValue(R"(fieldtype="ui1")", "-1"),
       prefix + "el valor '-1' de la fila 1 no es válido para el campo X (Byte)"},
      {OneValue(R"(fieldtype="i4")", "12a"),
       prefix + "el valor '12a' de la fila 1 no es válido para el campo X (Integer)"},
      {OneValue(R"(fieldtype="i4")", ""),
       prefix + "el valor '' de la fila 1 no es válido para el campo X (Integer)"},
      {OneValue(R"(fieldtype="i4")", " 5"), prefix + "el valor ' 5' de la fila 1 no es válido"},
      {OneValue(R"(fieldtype="r8")", "1,5"),
       prefix + "el valor '1,5' de la fila 1 no es válido para el campo X (Float)"},
      {OneValue(R"(fieldtype="r8")", "nan"), prefix + "el valor 'nan' de la fila 1 no es válido"},
      {OneValue(R"(fieldtype="r8")", "inf"), prefix + "el valor 'inf' de la fila 1 no es válido"},
      {OneValue(R"(fieldtype="fixed" DECIMALS="2")", "1.5.0"),
       prefix + "el valor '1.5.0' de la fila 1 no es válido"},
      {OneValue(R"(fieldtype="date")", "2024-02-29"),
       prefix + "el valor '2024-02-29' de la fila 1 no es válido para el campo X (Date)"},
      {OneValue(R"(fieldtype="date")", "20230229"),
       prefix + "el valor '20230229' de la fila 1 no es válido"},
      {OneValue(R"(fieldtype="time")", "25:00:00000"),
       prefix + "el valor '25:00:00000' de la fila 1 no es válido"},
      {OneValue(R"(fieldtype="time")", "10:00:0"),
       prefix + "el valor '10:00:0' de la fila 1 no es válido"},
      {OneValue(R"(fieldtype="dateTime")", "20240229 13:45:10"),
       prefix + "el valor '20240229 13:45:10' de la fila 1 no es válido"},
      {OneValue(R"(fieldtype="boolean")", "SI"),
       prefix + "el valor 'SI' de la fila 1 no es válido para el campo X (Boolean)"},
      {OneValue(R"(fieldtype="bin.hex" SUBTYPE="Binary")", "!!!!"),
       prefix + "el valor '!!!!' de la fila 1 no es válido"},
      {R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="X" fieldtype="i4"/></FIELDS></METADATA>)"
       R"(<ROWDATA><ROW X="1"/><ROW Y="2"/></ROWDATA></DATAPACKET>)",
       prefix + "la fila 2 tiene el atributo desconocido Y"},
      {std::string(kGoodPacket).substr(0, std::string(kGoodPacket).size() / 2), prefix},
      {"<DATAPACKET><METADATA></DATAPACKET>", prefix},
      {"\xFF\xFE", prefix},
      {OneValue(R"(fieldtype="nested")", ""),
       prefix + "el campo X es un conjunto de datos anidado (fieldtype \"nested\"), que no se "
                "admite"},
      {OneValue(R"(fieldtype="Nested")", ""),
       prefix + "el campo X es un conjunto de datos anidado"},
      {R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="X" fieldname="" fieldtype="i4"/></FIELDS></METADATA>)"
       R"(</DATAPACKET>)",
       prefix + "nombre de campo no válido ''"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X="1" X="2"/>)"),
       prefix + "la fila 1 repite el atributo X"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW RowState="nuevo" X="1"/>)"),
       prefix + "el RowState 'nuevo' de la fila 1 no es válido"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW RowState="-4" X="1"/>)"),
       prefix + "el RowState '-4' de la fila 1 no es válido"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X="1"/><ROW X="2"/>)",
              R"( CHANGE_LOG="1 0 4 2 0")"),
       prefix + "el registro de cambios (CHANGE_LOG) no es válido"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X="1"/>)",
              R"( CHANGE_LOG="1 0 4 x 0 4")"),
       prefix + "el registro de cambios (CHANGE_LOG) no es válido"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X="1"/><ROW X="2"/>)",
              R"( CHANGE_LOG="1 0 4 3 1 8")"),
       prefix + "el registro de cambios nombra la fila 3, que no existe"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X="1"/>)",
              R"( CHANGE_LOG="0 0 4")"),
       prefix + "el registro de cambios nombra la fila 0, que no existe"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)",
              R"(<ROW RowState="8" X="1"/><ROW RowState="8" X="2"/><ROW RowState="8" X="3"/>)",
              R"( CHANGE_LOG="1 3 8 2 1 8 3 2 8")"),
       prefix + "el registro de cambios tiene un ciclo en la fila 1"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW RowState="8" X="1"/>)",
              R"( CHANGE_LOG="1 1 8")"),
       prefix + "el registro de cambios tiene un ciclo en la fila 1"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X="1"/>)",
              R"( LCID="3082" LCID="1033")"),
       prefix + "PARAMS repite el atributo LCID"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4" WIDTH="1" width="2"/>)", ""),
       prefix + "un campo repite el atributo width"},
      {Packet(R"(<FIELD attrname="X" fieldtype="string" WIDTH="9"/>)", R"(<ROW X="a&nbsp;b"/>)"),
       prefix + "el valor 'a&nbsp;b' de la fila 1 no es válido para el campo X (String)"},
      {Packet(R"(<FIELD attrname="X" fieldtype="string" WIDTH="9"/>)", R"(<ROW X="a&#0;b"/>)"),
       prefix + "el valor 'a&#0;b' de la fila 1 no es válido"},
      {Packet(R"(<FIELD attrname="X" fieldtype="string" WIDTH="9"/>)", R"(<ROW X="a & b"/>)"),
       prefix + "el valor 'a & b' de la fila 1 no es válido"},
      {Packet(R"(<FIELD attrname="X" fieldtype="string" WIDTH="9"/>)",
              std::string("<ROW X=\"a\0b\"/>", 14)),
       prefix + "el paquete contiene un carácter nulo"},
      {Packet(R"(<FIELD attrname="X" fieldtype="string" WIDTH="9"/>)", R"(<ROW X="a<b"/>)"),
       prefix},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X="1"></ROWDATA>)"), prefix},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X="1"/>)") + "<OTRO/>",
       prefix + "hay contenido después del elemento DATAPACKET"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X=1/>)"),
       prefix + "falta la comilla del atributo"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<ROW X="1/>)"), prefix},
      {Packet(R"(<FIELD attrname="X" fieldtype="i4"/>)", R"(<!-- sin cerrar <ROW X="1"/>)"),
       prefix + "comentario sin cerrar"},
      {Packet(R"(<FIELD attrname="X" fieldtype="string" WIDTH="5"/>)", R"(<ROW X="&#xD800;"/>)"),
       prefix + "el valor '"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i2"/>)",
              R"(<ROW X="1"/><ROW X="2"/><ROW X="3.5"/>)"),
       prefix + "el valor '3.5' de la fila 3 no es válido para el campo X (SmallInt)"},
      {Packet(R"(<FIELD attrname="X" fieldtype="i2"/>)",
              R"(<ROW X="1"/><ROW RowState="8" X="x"/>)"),
       prefix + "el valor 'x' de la fila 2 no es válido para el campo X (SmallInt)"},
  };
  for (const TCase& c : cases) {
    TClientDataSet cds;
    cds.LoadFromXml(kGoodPacket);
    // Moves off the first row, so that a failed load that resets the cursor is noticed by the
    // RecNo check below.
    cds.Next();
    try {
      cds.LoadFromXml(c.Packet);
      // Reached when the load raised nothing, which is a failure too. An exception of a type other
      // than EDatabaseError is not caught here and fails the test.
      ADD_FAILURE() << c.Packet << ": no error";
    } catch (const EDatabaseError& error) {
      // Compares as many characters as the expected start has, so a case can leave the rest of the
      // message open.
      EXPECT_EQ(std::string(error.what()).substr(0, c.Message.size()), c.Message) << error.what();
    }
    // From here on the dataset must be as it was before the failed load: two fields, three rows,
    // the cursor on row 2 and the same packet when saved. A reader that filled the dataset while
    // still parsing would fail on the cases whose error is in a later row.
    ASSERT_EQ(cds.FieldCount(), 2) << c.Packet;
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(cds.RecNo(), 2);
    EXPECT_EQ(cds.FieldByName("NOM_PAIS").AsString(), "Ninguno");
    EXPECT_EQ(cds.SaveToXml(), kGoodPacket);
  }
}

TEST(XmlPacket, LoadingAppliesTheFilterAndKeepsLabels) {
  TClientDataSet cds;
  cds.LoadFromXml(kGoodPacket);
  cds.FieldByName("COD_PAIS").SetDisplayLabel("Pais");
  // The field is named in lower case although the packet spells it COD_PAIS, so the filter's
  // lookup must ignore case.
  cds.SetFilter("cod_pais > 0");
  cds.SetFiltered(true);
  // Loads again over the open dataset: the filter and the label were set before this call and must
  // both hold for the new rows.
  cds.LoadFromXml(kGoodPacket);
  // The row with COD_PAIS 0 does not pass the filter, so two of the three rows count.
  EXPECT_EQ(cds.RecordCount(), 2);
  EXPECT_EQ(cds.FieldByName("COD_PAIS").DisplayLabel(), "Pais");
  // A packet without the filter's field is refused; the dataset keeps its state.
  EXPECT_THROW(cds.LoadFromXml(OneValue(R"(fieldtype="i4")", "1")), EDatabaseError);
  // The refused packet had just the field X, so the filter on cod_pais could not be applied to it.
  // Still counting two rows shows that the old data and filter are in place.
  EXPECT_EQ(cds.RecordCount(), 2);
  // The packet holds every row, filtered or not.
  EXPECT_EQ(cds.SaveToXml(), kGoodPacket);
}

TEST(XmlPacket, SavesAndLoadsFiles) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "velora_xml_packet_test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "paises.xml";
  TClientDataSet cds;
  cds.LoadFromXml(kGoodPacket);
  cds.SaveToFile(file);
  TClientDataSet copy;
  copy.LoadFromFile(file);
  // Comparing the text saved from the copy covers writing and reading the file in one step.
  EXPECT_EQ(copy.SaveToXml(), kGoodPacket);
  EXPECT_THROW(copy.LoadFromFile(dir / "no_existe.xml"), EInOutError);
  // The folder does not exist: saving must raise the error and not create the folder.
  EXPECT_THROW(cds.SaveToFile(dir / "no_existe" / "x.xml"), EInOutError);
  // A dataset with neither fields nor CreateDataSet has no structure to write, so saving it is an
  // error and does not give an empty packet.
  TClientDataSet closed;
  EXPECT_THROW(closed.SaveToXml(), EDatabaseError);
  std::filesystem::remove_all(dir);
}

TEST(XmlPacket, HundredThousandRowsRoundTrip) {
  TClientDataSet cds;
  cds.AddField("TEX_EROR", TFieldType::Memo);
  cds.AddField("NRO", TFieldType::Integer);
  cds.CreateDataSet();
  // The rows are numbered from 0 to 99999, and each memo contains markup that has to be escaped,
  // so the writer and the reader do real work on a packet of this size.
  for (int i = 0; i < 100000; ++i) {
    cds.Append();
    cds.FieldByName("TEX_EROR")
        .SetAsString("<b>" + std::to_string(i) + ":</b>  Empleado sin contrato vigente");
    cds.FieldByName("NRO").SetAsInteger(i);
    cds.Post();
  }
  const std::string xml = cds.SaveToXml();
  TClientDataSet copy;
  copy.LoadFromXml(xml);
  ASSERT_EQ(copy.RecordCount(), 100000);
  // The last row holds the highest number; together with the record count it shows that no row was
  // lost or shifted on the way.
  copy.Last();
  EXPECT_EQ(copy.FieldByName("TEX_EROR").AsString(),
            "<b>99999:</b>  Empleado sin contrato vigente");
  EXPECT_EQ(copy.FieldByName("NRO").AsInteger(), 99999);
}

}  // namespace
}  // namespace velora
