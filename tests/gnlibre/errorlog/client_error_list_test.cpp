/*
 * Checks the client-side error list: creating and emptying it, writing single messages, and
 * copying in the rows of an XML packet. Each test ties a list to its own bool, which the writers
 * set and the copy leaves alone, then reads the stored texts back through Entries. Packet supplies
 * the copy's input by saving a one-column dataset as XML.
 */
#include <velora/gnlibre/errorlog/client_error_list.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

// Moves the dataset's own cursor while reading. A list with no dataset yet gives the same empty
// result as an emptied one, so a test that cares must check the pointer itself.
std::vector<std::string> Entries(TClientErrorList& pList) {
  std::vector<std::string> entries;
  TClientDataSet* cds = pList.CdsRptErrores();
  if (cds == nullptr) return entries;
  for (cds->First(); !cds->Eof(); cds->Next())
    entries.push_back(cds->FieldByName("TXT_ERRO").AsString());
  return entries;
}

// A packet of the auxiliary list's shape: one TEX_EROR memo per row.
std::string Packet(const std::vector<std::string>& pTexts) {
  TClientDataSet aux;
  aux.AddField("TEX_EROR", TFieldType::Memo);
  aux.CreateDataSet();
  for (const std::string& text : pTexts) {
    aux.Append();
    aux.FieldByName("TEX_EROR").SetAsString(text);
    aux.Post();
  }
  // With no texts the packet still carries the TEX_EROR definition, so it stays readable with zero
  // rows.
  return aux.SaveToXml();
}

TEST(ClientErrorList, ResetCreatesAndEmptiesTheList) {
  bool boIndErro = false;
  TClientErrorList list(boIndErro);
  EXPECT_EQ(list.CdsRptErrores(), nullptr);
  list.Reset();
  ASSERT_NE(list.CdsRptErrores(), nullptr);
  EXPECT_TRUE(list.CdsRptErrores()->IsEmpty());
  list.GrabarLogQ2Cli("x");
  // Reset must empty the dataset in place, so a pointer taken earlier is still the list's own
  // afterwards.
  TClientDataSet* before = list.CdsRptErrores();
  list.Reset();
  EXPECT_EQ(list.CdsRptErrores(), before);
  EXPECT_TRUE(list.CdsRptErrores()->IsEmpty());
}

TEST(ClientErrorList, WritersCleanTrimAndCut) {
  struct {
    bool withCode;
    Variant code;
    std::string message;
    std::string expected;
  } cases[] = {
      {true, Variant(int32_t{5}), "   Falla \t\r\n", "<b>5:</b>  Falla"},
      {true, Variant("0012"), "[Microsoft]x", "<b>12:</b>  x"},
      {true, Variant::Null(), "y", "<b>:</b>  y"},
      {false, Variant(), "  [SQL Server]sin codigo  ", "sin codigo"},
      {false, Variant(), std::string(1500, 'a'), std::string(1024, 'a')},
      {false, Variant(), Utf8Encode(std::u32string(1500, U'ü')),
       Utf8Encode(std::u32string(1024, U'ü'))},
      {true, Variant(int32_t{1}), std::string(1500, 'b'),
       Utf8Left("<b>1:</b>  " + std::string(1500, 'b'), 1024)},
  };
  // The cut counts code points, prefix included: "<b>1:</b>  " uses 11 of the 1024 and leaves room
  // for 1013 letters b, while 1024 ü stay although they take 2048 bytes.
  for (const auto& c : cases) {
    bool boIndErro = false;
    TClientErrorList list(boIndErro);
    list.Reset();
    if (c.withCode) {
      list.GrabarLogCli(c.code, c.message);
    } else {
      list.GrabarLogQ2Cli(c.message);
    }
    EXPECT_TRUE(boIndErro);
    EXPECT_EQ(Entries(list), std::vector<std::string>{c.expected});
  }
}

TEST(ClientErrorList, WriterBeforeResetCreatesTheList) {
  bool boIndErro = false;
  TClientErrorList list(boIndErro);
  // Without a Reset the writer has to create the dataset itself.
  list.GrabarLogQ2Cli("temprano");
  EXPECT_EQ(Entries(list), std::vector<std::string>{"temprano"});
}

TEST(ClientErrorList, CopiarErroresAppendsEveryRowInOrder) {
  bool boIndErro = false;
  TClientErrorList list(boIndErro);
  list.Reset();
  list.GrabarLogQ2Cli("propia");
  // Clears what the writer just set, so the later check sees only the effect of CopiarErrores.
  boIndErro = false;
  const std::string longText = Utf8Encode(std::u32string(2000, U'ñ'));
  // Copied texts are cut but not trimmed, and an empty one still makes a row.
  list.CopiarErrores(Packet({"uno", "  dos  ", longText, ""}));
  EXPECT_FALSE(boIndErro);
  EXPECT_EQ(Entries(list),
            (std::vector<std::string>{"propia", "uno", "  dos  ", Utf8Left(longText, 1024), ""}));
  list.CopiarErrores(Packet({}));
  EXPECT_EQ(Entries(list).size(), 5u);
}

TEST(ClientErrorList, UnreadablePacketsRaiseBeforeAnyEntry) {
  TClientDataSet other;
  other.AddField("OTRO", TFieldType::String, 10);
  other.CreateDataSet();
  other.Append();
  other.FieldByName("OTRO").SetAsString("x");
  other.Post();
  const std::string cases[] = {
      "", "no es xml", "<DATAPACKET Version=\"2.0\"><METADATA>",
      other.SaveToXml(),  // readable, but without TEX_EROR
  };
  for (const std::string& packet : cases) {
    bool boIndErro = false;
    TClientErrorList list(boIndErro);
    list.Reset();
    // This earlier entry shows that a failed copy neither adds nor removes rows.
    list.GrabarLogQ2Cli("antes");
    EXPECT_THROW(list.CopiarErrores(packet), EDatabaseError) << packet;
    EXPECT_EQ(Entries(list), std::vector<std::string>{"antes"});
  }
}

}  // namespace
}  // namespace velora
