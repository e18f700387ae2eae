/*
 * Checks how output files get their names when the disk may already hold a file of that name.
 * NumberedFileName builds a name from text alone; one form of GenerarSecuenciaArchivo tries such
 * names from counter 1 upwards and returns the first usable one, another draws a number at random
 * and hands the name back through its last argument. What counts as usable depends on the disk, so
 * the fixture prepares real files, folders, links, mode bits and exclusive locks before the call.
 * The fixture is built anew for each test, so names do not carry over.
 */
#include <velora/gnlibre/runfiles/file_naming.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>
#include "tests/support/expect_raises.h"
#include "tests/support/temp_folder.h"

namespace velora::runfiles {
namespace {

using testing::ExpectRaises;

namespace fs = std::filesystem;

class FileNamingTest : public ::testing::Test {
 protected:
  // Joining with an absolute name would drop the test folder, so names passed here must not start
  // with a slash.
  std::string Path(const std::string& pStName) const { return (FDir.Path() / pStName).string(); }
  std::string Touch(const std::string& pStName) const { return FDir.Write(pStName).string(); }
  // Another holder of the file, as another program would be.
  void Hold(const std::string& pStName) {
    // The holder has to outlive this call, so it is opened in place inside the vector. When the
    // vector grows it relocates the earlier holders, and their locks must survive that.
    FHeld.emplace_back();
    EXPECT_TRUE(FHeld.back().Open(Path(pStName), TOpenMode::ReadWrite)) << pStName;
  }
  void MakeReadOnly(const std::string& pStName) const {
    // Without further options permissions() replaces the whole mode, so the write bits go and 0444
    // remains. The file must exist by then.
    fs::permissions(Path(pStName),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }

  const velora::testing::TTempFolder FDir{"velora-naming"};
  // Declared after FDir, so the files are let go before the folder object is destroyed.
  std::vector<TExclusiveFile> FHeld;
};

// The name alone, without a file system: the counter in at least three digits.
TEST(NumberedFileName, NameOfTheCounter) {
  // The split is at the last dot after the last slash: "datos.2024.csv" gives "datos.2024" and
  // ".csv". A leading dot counts too, so ".oculto" has an empty base and the counter comes first,
  // whereas std::filesystem would treat that whole name as the stem.
  const struct {
    const char* Given;
    int16_t Contador;
    const char* Expected;
  } cases[] = {
      {"/salida/nomina.txt", 1, "/salida/nomina_001.txt"},
      {"/salida/nomina.txt", 42, "/salida/nomina_042.txt"},
      {"/salida/nomina.txt", 999, "/salida/nomina_999.txt"},
      {"/salida/nomina.txt", 1000, "/salida/nomina_1000.txt"},
      {"/salida/nomina.txt", INT16_MAX, "/salida/nomina_32767.txt"},
      {"/salida/resumen", 7, "/salida/resumen_007"},
      {"/salida/datos.2024.csv", 1, "/salida/datos.2024_001.csv"},
      {"copia.txt.old.txt", 2, "copia.txt.old_002.txt"},
      {"/sal.ida/informe", 3, "/sal.ida/informe_003"},  // a dot of the folder is no extension
      {".oculto", 1, "_001.oculto"},
      {"", 1, "_001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberedFileName(c.Given, c.Contador), c.Expected) << c.Given << " " << c.Contador;
  }
}

TEST_F(FileNamingTest, NumberedNameSplitsFolderBaseAndLastExtension) {
  const struct {
    const char* Given;
    const char* Expected;
  } cases[] = {
      {"nomina.txt", "nomina_001.txt"},
      {"resumen", "resumen_001"},
      {"datos.2024.csv", "datos.2024_001.csv"},
      {"copia.txt.old.txt", "copia.txt.old_001.txt"},
      {"a\\b.txt", "a\\b_001.txt"},  // a backslash is part of the name here
  };
  // Nothing exists in the folder, so counter 1 is accepted whether or not existing files may be
  // taken.
  for (const auto& c : cases) {
    EXPECT_EQ(GenerarSecuenciaArchivo(Path(c.Given), false), Path(c.Expected));
    EXPECT_EQ(GenerarSecuenciaArchivo(Path(c.Given), true), Path(c.Expected));
  }
  // A bare name is looked up in the working directory, so this holds as long as no nomina_001.txt
  // lies there.
  EXPECT_EQ(GenerarSecuenciaArchivo("nomina.txt", false), "nomina_001.txt");
  // Names written the Windows way keep their shape: the backslashes are part of the name.
  EXPECT_EQ(GenerarSecuenciaArchivo("C:\\Salida\\nomina.txt", false), "C:\\Salida\\nomina_001.txt");
  EXPECT_EQ(GenerarSecuenciaArchivo("C:\\Salida\\resumen", false), "C:\\Salida\\resumen_001");
  // A missing folder makes every candidate absent.
  EXPECT_EQ(GenerarSecuenciaArchivo(Path("no/existe/nomina.txt"), false),
            Path("no/existe/nomina_001.txt"));
}

TEST_F(FileNamingTest, NumberedNameSkipsExistingFiles) {
  Touch("nomina.txt");
  Touch("nomina_001.txt");
  Touch("nomina_002.txt");
  // The plain nomina.txt plays no part in the search, as the first candidate already carries a
  // counter; 001 and 002 are passed because the flag is false.
  EXPECT_EQ(GenerarSecuenciaArchivo(Path("nomina.txt"), false), Path("nomina_003.txt"));
}

TEST_F(FileNamingTest, NumberedNameTakesAnExistingFileNotInUse) {
  Touch("nomina_001.txt");
  EXPECT_EQ(GenerarSecuenciaArchivo(Path("nomina.txt"), true), Path("nomina_001.txt"));
}

TEST_F(FileNamingTest, NumberedNamePassesFilesInUseOrReadOnly) {
  Touch("nomina_001.txt");
  Hold("nomina_001.txt");
  EXPECT_EQ(GenerarSecuenciaArchivo(Path("nomina.txt"), true), Path("nomina_002.txt"));
  // Made only now, because the check above needs 002 to be absent. Next, 001 is still held, 002
  // exists but is read-only, and 003 exists and is free, so the search has to pass two different
  // obstacles.
  Touch("nomina_002.txt");
  MakeReadOnly("nomina_002.txt");
  Touch("nomina_003.txt");
  EXPECT_EQ(GenerarSecuenciaArchivo(Path("nomina.txt"), true), Path("nomina_003.txt"));
}

// A folder or a broken link holds a name as well: no file of that name can be written.
TEST_F(FileNamingTest, NumberedNamePassesFoldersAndBrokenLinks) {
  fs::create_directory(Path("nomina_001.txt"));
  // An existence test that follows links would report this name as absent, so the link itself has
  // to be looked at.
  fs::create_symlink(Path("no-existe"), Path("nomina_002.txt"));
  for (const bool useExist : {false, true}) {
    EXPECT_EQ(GenerarSecuenciaArchivo(Path("nomina.txt"), useExist), Path("nomina_003.txt"))
        << useExist;
  }
  // A link to a free file is that file.
  Touch("destino.txt");
  // The same link gives two answers: its target can be taken when existing files are allowed, yet
  // the name counts as occupied when they are not, which moves the result to 004.
  fs::create_symlink(Path("destino.txt"), Path("nomina_003.txt"));
  EXPECT_EQ(GenerarSecuenciaArchivo(Path("nomina.txt"), true), Path("nomina_003.txt"));
  EXPECT_EQ(GenerarSecuenciaArchivo(Path("nomina.txt"), false), Path("nomina_004.txt"));
}

TEST_F(FileNamingTest, NumberedNameGrowsPast999) {
  for (int i = 1; i <= 999; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "nomina_%.3d.txt", i);
    Touch(name);
  }
  EXPECT_EQ(GenerarSecuenciaArchivo(Path("nomina.txt"), false), Path("nomina_1000.txt"));
}

// The counter is an int16_t, so 32767 is the last value it can hold and the search must end there
// instead of wrapping to a negative number. The error names the path as it was given, not the last
// candidate.
TEST_F(FileNamingTest, NumberedNameStopsAfter32767) {
  for (int i = 1; i <= 32767; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "r_%.3d", i);
    std::FILE* file = std::fopen(Path(name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Closed in each pass, since thousands of open files would exceed the usual descriptor limit.
    std::fclose(file);
  }
  ExpectRaises<EInOutError>(
      [&] { GenerarSecuenciaArchivo(Path("r"), false); },
      "No hay un nombre de archivo disponible para la función GenerarSecuenciaArchivo: " +
          Path("r"));
}

// A name the file system cannot hold is never handed out as free: the caller could not create
// it. The limits are the folder's NAME_MAX (255 here) and PATH_MAX.
TEST_F(FileNamingTest, NamesTooLongForTheFileSystemAreErrorsNamingTheLimit) {
  // With ".txt" the given name has 254 bytes and would fit by itself. The counter pushes it over,
  // so the length has to be measured on the candidate.
  const std::string longBase(250, 'n');  // 250 + "_001.txt" is 258 bytes
  std::string deepFolders;  // 17 folders of 250 bytes: each fits, the path (over 4096) does not
  for (int i = 0; i < 17; ++i) deepFolders += std::string(250, 'c') + "/";
  const std::string deepPath = Path(deepFolders + "a.txt");
  // The 5000-byte name breaks both limits and NAME_MAX is the one reported. PATH_MAX shows up only
  // for the deep path, whose single parts all fit: 17 times 251 bytes is 4267.
  struct {
    std::string What;
    std::function<void()> Call;
    std::string Limit;
  } const cases[] = {
      {"numbered, name", [&] { GenerarSecuenciaArchivo(Path(longBase + ".txt"), false); },
       "NAME_MAX = 255"},
      {"numbered, path",
       [&] { GenerarSecuenciaArchivo(Path(std::string(5000, 'p') + ".txt"), true); },
       "NAME_MAX = 255"},
      {"numbered, a folder of the path",
       [&] { GenerarSecuenciaArchivo(Path(std::string(300, 'f') + "/a.txt"), false); },
       "NAME_MAX = 255"},
      {"numbered, whole path", [&] { GenerarSecuenciaArchivo(deepPath, false); },
       "PATH_MAX = 4096"},
      {"random, name",
       [&] {
         // The suffix adds seven bytes, as in "007.txt", so 252 becomes 259.
         std::string chosen;
         GenerarSecuenciaArchivo(Path(std::string(252, 'r')), "txt", chosen);
       },
       "NAME_MAX = 255"},
  };
  for (const auto& c : cases) {
    try {
      c.Call();
      ADD_FAILURE() << c.What << ": no exception";
    } catch (const EInOutError& e) {
      EXPECT_THAT(e.Message(), ::testing::StartsWith("Nombre de archivo demasiado largo para la "
                                                     "función GenerarSecuenciaArchivo: "))
          << c.What;
      EXPECT_THAT(e.Message(), ::testing::HasSubstr(c.Limit)) << c.What;
      EXPECT_EQ(e.ErrorCode(), ENAMETOOLONG) << c.What;
    }
  }
  // At the limit itself the name is still free.
  const std::string fits(255 - 8, 'n');
  // 247 bytes and the 8 of "_001.txt" make exactly 255.
  EXPECT_EQ(GenerarSecuenciaArchivo(Path(fits + ".txt"), false), Path(fits + "_001.txt"));
}

TEST_F(FileNamingTest, RandomNameHasAThreeDigitSuffixBelow100) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    // A starting value that cannot match the pattern, so a call that leaves the argument alone is
    // noticed.
    std::string chosen = "sin cambiar";
    GenerarSecuenciaArchivo(Path("Errores"), "txt", chosen);
    EXPECT_THAT(chosen, ::testing::MatchesRegex(Path("Errores") + "0[0-9][0-9]\\.txt"));
    seen.insert(chosen);
  }
  EXPECT_GT(seen.size(), 1u);  // drawn, not fixed
}

TEST_F(FileNamingTest, RandomNameTakesAnExistingFileItCanOpen) {
  std::set<std::string> all;
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Errores%03d.txt", i);
    all.insert(Touch(name));
  }
  std::string chosen;
  GenerarSecuenciaArchivo(Path("Errores"), "txt", chosen);
  // All 100 possible names exist, so the result must be one of them. This form has no flag to
  // forbid existing files.
  EXPECT_EQ(all.count(chosen), 1u) << chosen;
}

TEST_F(FileNamingTest, RandomNameDrawsAgainPastFilesInUse) {
  std::set<std::string> free;
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Errores%03d.txt", i);
    // The ten numbers ending in 3 stay absent. Of the rest, the 50 even ones are held and the 40
    // odd ones are read-only, so nine draws in ten hit a blocked name.
    if (i % 10 == 3) {
      free.insert(Path(name));  // absent
    } else {
      Touch(name);
      if (i % 2 == 0) {
        Hold(name);
      } else {
        MakeReadOnly(name);
      }
    }
  }
  std::string chosen;
  GenerarSecuenciaArchivo(Path("Errores"), "txt", chosen);
  EXPECT_EQ(free.count(chosen), 1u) << chosen;
}

TEST_F(FileNamingTest, RandomNameDrawsAgainPastFoldersAndBrokenLinks) {
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Errores%03d.txt", i);
    // 98 of 100 names are blocked, so a search that stopped after a few draws would often miss the
    // two that are left.
    if (i == 7 || i == 42) continue;  // the free names
    if (i % 2 == 0) {
      fs::create_directory(Path(name));
    } else {
      fs::create_symlink(Path("no-existe"), Path(name));
    }
  }
  std::string chosen;
  GenerarSecuenciaArchivo(Path("Errores"), "txt", chosen);
  EXPECT_THAT(chosen, ::testing::AnyOf(Path("Errores007.txt"), Path("Errores042.txt")));
}

TEST_F(FileNamingTest, RandomNameGivesUpWhenEveryNameIsInUse) {
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Errores%03d.txt", i);
    Touch(name);
    Hold(name);
  }
  std::string chosen;
  ExpectRaises<EInOutError>(
      [&] { GenerarSecuenciaArchivo(Path("Errores"), "txt", chosen); },
      "No hay un nombre de archivo disponible para la función GenerarSecuenciaArchivo: " +
          Path("Errores") + ".txt");
  // The argument holds a tried name even though the call raised, so a filled value is no sign of
  // success.
  EXPECT_THAT(chosen, ::testing::MatchesRegex(Path("Errores") + "0[0-9][0-9]\\.txt"));
}

TEST_F(FileNamingTest, ArchivoenUso) {
  Touch("libre.txt");
  Touch("tomado.txt");
  Hold("tomado.txt");
  Touch("lectura.txt");
  MakeReadOnly("lectura.txt");
  // A missing file is not in use, while a read-only one is reported as in use although nobody
  // holds it.
  const struct {
    const char* Name;
    bool InUse;
  } cases[] = {
      {"libre.txt", false},
      {"tomado.txt", true},
      {"lectura.txt", true},  // for root too: the mode, not the open, decides
      {"no-existe.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchivoenUso(Path(c.Name)), c.InUse) << c.Name;
  // Asking closes again: the free file can still be taken exclusively.
  TExclusiveFile after;
  EXPECT_TRUE(after.Open(Path("libre.txt"), TOpenMode::ReadWrite));
}

TEST_F(FileNamingTest, ArchivoenUsoEndsWithTheHolder) {
  Touch("nomina.txt");
  {
    TExclusiveFile holder;
    // Opened just for reading, and that is already enough for the file to count as in use. The end
    // of the block destroys the holder and frees it.
    ASSERT_TRUE(holder.Open(Path("nomina.txt"), TOpenMode::Read));
    EXPECT_TRUE(ArchivoenUso(Path("nomina.txt")));
  }
  EXPECT_FALSE(ArchivoenUso(Path("nomina.txt")));
}

}  // namespace
}  // namespace velora::runfiles
