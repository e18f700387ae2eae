/*
 * Saves a prepared report as one binary file and reads it back. Writing and reading follow the
 * same field order, so a change on one side needs the same change on the other and a new version
 * number. The file is put together in memory before it is written. Reading checks every length,
 * count and index before using it, and a file that breaks a rule raises EInOutError.
 */
#include "prepared_report.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>

#include "replace_file.h"

namespace velora::report {

namespace {

// "VELORAPR", a version, then little-endian fields: texts and images as a 32-bit length and
// their bytes, numbers as 64-bit IEEE doubles. Each distinct image is stored once and named by
// its index from the pictures.
constexpr char kMagic[] = "VELORAPR";
// LoadFromFile accepts this number only, so raising it makes files saved earlier unreadable.
constexpr uint32_t kVersion = 1;
constexpr const char* kLoadStep = "Error al cargar el reporte preparado: ";

class TWriter {
 public:
  // Shifting gives the same bytes on every machine, whatever its own byte order: 0x01020304 is
  // written as 04 03 02 01.
  void U32(uint32_t pValue) {
    for (int i = 0; i < 4; ++i) FOut += static_cast<char>((pValue >> (8 * i)) & 0xff);
  }
  void F64(double pValue) {
    const auto bits = std::bit_cast<uint64_t>(pValue);
    for (int i = 0; i < 8; ++i) FOut += static_cast<char>((bits >> (8 * i)) & 0xff);
  }
  void Text(const std::string& pSt) {
    U32(static_cast<uint32_t>(pSt.size()));
    FOut += pSt;
  }
  std::string& Out() { return FOut; }

 private:
  std::string FOut;
};

// Holds a reference to the bytes, which must outlive the reader. FPos never passes the end,
// because every read asks Need first.
class TReader {
 public:
  explicit TReader(const std::string& pBytes) : FIn(pBytes) {}
  uint32_t U32() {
    Need(4);
    uint32_t value = 0;
    // The step through unsigned char matters: a byte such as 0x80 could otherwise be negative and
    // spread its sign over the higher bits.
    for (int i = 0; i < 4; ++i)
      value |= static_cast<uint32_t>(static_cast<unsigned char>(FIn[FPos++])) << (8 * i);
    return value;
  }
  double F64() {
    Need(8);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
      bits |= static_cast<uint64_t>(static_cast<unsigned char>(FIn[FPos++])) << (8 * i);
    return std::bit_cast<double>(bits);
  }
  std::string Text() {
    const uint32_t size = U32();
    Need(size);
    std::string out = FIn.substr(FPos, size);
    FPos += size;
    return out;
  }
  // A count of items of at least pInMinBytes each, checked against what is left of the file.
  uint32_t Count(std::size_t pInMinBytes) {
    // Keeps a damaged count from causing a huge allocation: with 100 bytes left and items of at
    // least 36, a count above 2 is refused. Dividing avoids the overflow that multiplying the
    // count could bring.
    const uint32_t count = U32();
    if (pInMinBytes > 0 && count > (FIn.size() - FPos) / pInMinBytes) Bad();
    return count;
  }
  bool AtEnd() const { return FPos == FIn.size(); }
  [[noreturn]] static void Bad() { throw EInOutError(std::string(kLoadStep) + "el archivo está dañado"); }

 private:
  void Need(std::size_t pInBytes) const {
    // Subtracting can't wrap around, since FPos is at most the size, whereas FPos + pInBytes
    // could.
    if (FIn.size() - FPos < pInBytes) Bad();
  }
  const std::string& FIn;
  std::size_t FPos = 0;
};

}  // namespace

std::string TTextLine::PlainText() const {
  std::string out;
  for (const TTextRun& run : Runs) out += run.Text;
  return out;
}

void TPreparedReport::SaveToFile(const std::filesystem::path& pPath) const {
  TWriter w;
  w.Out().append(kMagic, 8);
  w.U32(kVersion);
  w.Text(Title);
  w.F64(PageWidth);
  w.F64(PageHeight);
  // Images are told apart by the address of their shared bytes, not by content, so equal bytes
  // held in two strings are stored twice. The zeros are replaced by the real numbers below.
  std::map<const std::string*, uint32_t> images;
  for (const TPreparedPage& page : Pages)
    for (const TPicture& picture : page.Pictures)
      if (picture.Data) images.emplace(picture.Data.get(), 0);
  w.U32(static_cast<uint32_t>(images.size()));
  uint32_t index = 0;
  // Numbers are given in the order in which the images are written, so a number is also the
  // image's position in the list that LoadFromFile builds.
  for (auto& [data, number] : images) {
    number = index++;
    w.Text(*data);
  }
  w.U32(static_cast<uint32_t>(Pages.size()));
  for (const TPreparedPage& page : Pages) {
    w.U32(static_cast<uint32_t>(page.Rects.size()));
    for (const TFillRect& r : page.Rects) {
      for (double v : {r.X, r.Y, r.Width, r.Height}) w.F64(v);
      w.U32(r.Rgb);
    }
    w.U32(static_cast<uint32_t>(page.Pictures.size()));
    for (const TPicture& p : page.Pictures) {
      for (double v : {p.X, p.Y, p.Width, p.Height}) w.F64(v);
      // UINT32_MAX marks a picture without data; the reader leaves its Data null.
      w.U32(p.Data ? images.at(p.Data.get()) : UINT32_MAX);
    }
    w.U32(static_cast<uint32_t>(page.Lines.size()));
    for (const TTextLine& l : page.Lines) {
      for (double v : {l.Top, l.Height, l.Baseline, l.SizePx}) w.F64(v);
      w.Text(l.FontFamily);
      w.U32(static_cast<uint32_t>(l.Runs.size()));
      for (const TTextRun& run : l.Runs) {
        w.F64(run.X);
        w.F64(run.Width);
        w.U32(run.Bold ? 1 : 0);
        w.Text(run.Text);
      }
    }
  }
  w.U32(static_cast<uint32_t>(Outline.size()));
  for (const TOutlineEntry& entry : Outline) {
    w.Text(entry.Text);
    w.U32(static_cast<uint32_t>(entry.Pages.size()));
    for (int page : entry.Pages) w.U32(static_cast<uint32_t>(page));
  }
  ReplaceFile(pPath, "Error al guardar el reporte preparado: ",
              [&](const std::filesystem::path& pTemp) {
                std::ofstream file(pTemp, std::ios::binary | std::ios::trunc);
                file.write(w.Out().data(), static_cast<std::streamsize>(w.Out().size()));
                file.close();
                if (!file) throw EInOutError(pPath.string() + ": no se puede escribir");
              });
}

TPreparedReport TPreparedReport::LoadFromFile(const std::filesystem::path& pPath) {
  const std::optional<std::string> bytes = ReadFileContent(pPath);
  if (!bytes) throw EInOutError(std::string(kLoadStep) + pPath.string() + ": no se puede leer");
  // 12 bytes are the 8 of the magic and the 4 of the version.
  if (bytes->size() < 12 || bytes->compare(0, 8, kMagic) != 0)
    throw EInOutError(std::string(kLoadStep) + pPath.string() + ": no es un reporte preparado");
  TReader r(*bytes);
  // Two 32-bit reads step over the 8 bytes already compared.
  for (int i = 0; i < 2; ++i) r.U32();  // the magic
  if (r.U32() != kVersion) TReader::Bad();
  TPreparedReport out;
  out.Title = r.Text();
  out.PageWidth = r.F64();
  out.PageHeight = r.F64();
  // The number passed to Count is the smallest size an item can have in the file, here the length
  // field of an empty image. It must follow any change in the fields.
  std::vector<std::shared_ptr<const std::string>> images(r.Count(4));
  for (auto& image : images) image = std::make_shared<const std::string>(r.Text());
  // An empty page is three counts of 4 bytes.
  out.Pages.resize(r.Count(12));
  for (TPreparedPage& page : out.Pages) {
    // Four doubles and the colour: 4 * 8 + 4 = 36.
    page.Rects.resize(r.Count(36));
    for (TFillRect& rect : page.Rects) {
      // The comma operator runs these reads from left to right, in the order in which they were
      // saved.
      rect.X = r.F64(), rect.Y = r.F64(), rect.Width = r.F64(), rect.Height = r.F64();
      rect.Rgb = r.U32();
    }
    page.Pictures.resize(r.Count(36));
    for (TPicture& picture : page.Pictures) {
      picture.X = r.F64(), picture.Y = r.F64(), picture.Width = r.F64(), picture.Height = r.F64();
      const uint32_t index = r.U32();
      if (index != UINT32_MAX) {
        if (index >= images.size()) TReader::Bad();
        picture.Data = images[index];
      }
    }
    // Four doubles, the length of the font name and the count of runs: 32 + 4 + 4 = 40.
    page.Lines.resize(r.Count(40));
    for (TTextLine& line : page.Lines) {
      line.Top = r.F64(), line.Height = r.F64(), line.Baseline = r.F64(), line.SizePx = r.F64();
      line.FontFamily = r.Text();
      // Two doubles, the bold flag and the length of the text: 16 + 4 + 4 = 24.
      line.Runs.resize(r.Count(24));
      for (TTextRun& run : line.Runs) {
        run.X = r.F64();
        run.Width = r.F64();
        run.Bold = r.U32() != 0;
        run.Text = r.Text();
      }
    }
  }
  out.Outline.resize(r.Count(8));
  for (TOutlineEntry& entry : out.Outline) {
    entry.Text = r.Text();
    entry.Pages.resize(r.Count(4));
    for (int& page : entry.Pages) {
      page = static_cast<int>(r.U32());
      // A stored value above the int range turns negative in the cast, so the first test catches
      // it.
      if (page < 0 || page >= static_cast<int>(out.Pages.size())) TReader::Bad();
    }
  }
  // Bytes left over mean that the fields were not read as they were written, so the file counts as
  // damaged.
  if (!r.AtEnd()) TReader::Bad();
  return out;
}

}  // namespace velora::report
