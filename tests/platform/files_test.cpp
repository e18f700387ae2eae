/*
 * Checks the path and file helpers, and the file object that holds an exclusive lock, against real
 * files, links and pipes in temporary folders. Queries and whole-file reads report trouble through
 * their result, while a refused exclusive open is also judged by errno. The lock tests go from two
 * objects in one process, through moving the lock between objects, to a forked child that trades
 * the file with its parent over two pipes. The last tests look up paths whose letter case differs
 * from the names on disk.
 */
#include <velora/platform/files.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace velora {
namespace {

namespace fs = std::filesystem;

using velora::testing::TTempFolder;

TEST(Files, ExistenceTests) {
  const TTempFolder folder("velora-files");
  const fs::path file = folder.Write("a.txt");
  fs::create_directory(folder.Path() / "sub");
  fs::create_symlink(file, folder.Path() / "link");
  fs::create_symlink(folder.Path() / "missing", folder.Path() / "dangling");
  // A pipe exists but is neither a regular file nor a directory, so both questions must be
  // answered with no.
  ASSERT_EQ(mkfifo((folder.Path() / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path Path;
    bool File, Directory;
  };
  const Case cases[] = {
      {file, true, false},
      {folder.Path() / "sub", false, true},
      {folder.Path() / "sub/", false, true},
      {folder.Path() / "link", true, false},  // links are followed
      {folder.Path() / "dangling", false, false},
      {folder.Path() / "fifo", false, false},
      {folder.Path() / "missing", false, false},
      {file / "below", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.Path), c.File) << c.Path;
    EXPECT_EQ(DirectoryExists(c.Path), c.Directory) << c.Path;
  }
}

TEST(Files, ForceDirectories) {
  const TTempFolder folder("velora-files");
  const fs::path file = folder.Write("file");
  EXPECT_TRUE(ForceDirectories(folder.Path() / "a/b/c"));
  EXPECT_TRUE(DirectoryExists(folder.Path() / "a/b/c"));
  EXPECT_TRUE(ForceDirectories(folder.Path() / "a/b/c"));  // already there
  // Only the last level is new here, and the trailing slash must not count as one more, nameless
  // level.
  EXPECT_TRUE(ForceDirectories(folder.Path() / "a/b/d/"));
  EXPECT_FALSE(ForceDirectories(file));  // a file is in the way
  EXPECT_FALSE(ForceDirectories(file / "below"));
  EXPECT_FALSE(ForceDirectories(""));
}

// The path the system gives for this process: a test binary of this build.
TEST(Files, ExecutableFileName) {
  const std::string executable = ExecutableFileName();
  // The kernel keeps this link pointing at the running binary, which gives a reference that does
  // not depend on argv or the current folder.
  EXPECT_EQ(executable, fs::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(fs::path(executable).is_absolute()) << executable;
  EXPECT_TRUE(FileExists(executable)) << executable;
}

TEST(Files, ReadFileContent) {
  const TTempFolder folder("velora-files");
  // Big enough that a reader which stops after one small buffer would return a shortened text.
  const std::string big(200000, 'z');
  // The carriage return must survive: content comes back byte for byte, with no line end
  // translation.
  EXPECT_EQ(ReadFileContent(folder.Write("a", "hola\r\n")), "hola\r\n");
  // An empty file gives an empty string, which differs from the nullopt of a failed read.
  EXPECT_EQ(ReadFileContent(folder.Write("empty", "")), "");
  EXPECT_EQ(ReadFileContent(folder.Write("big", big)), big);
  ASSERT_EQ(mkfifo((folder.Path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReadFileContent(folder.Path() / "fifo"), std::nullopt);  // does not wait for a writer
  EXPECT_EQ(ReadFileContent(folder.Path()), std::nullopt);
  EXPECT_EQ(ReadFileContent(folder.Path() / "missing"), std::nullopt);
}

TEST(Files, ExclusiveOpenOfMissingOrSpecialFilesFails) {
  const TTempFolder folder("velora-files");
  ASSERT_EQ(mkfifo((folder.Path() / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path Path;
    int Errno;
  };
  const Case cases[] = {
      {folder.Path() / "missing", ENOENT},
      {folder.Path() / "fifo", EINVAL},
  };
  for (const Case& c : cases) {
    TExclusiveFile file;
    // Cleared so that a value left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_FALSE(file.Open(c.Path, TOpenMode::Read)) << c.Path;
    EXPECT_EQ(errno, c.Errno) << c.Path;
    EXPECT_FALSE(file.IsOpen());
  }
  TExclusiveFile directory;
  EXPECT_FALSE(directory.Open(folder.Path(), TOpenMode::Read));
  EXPECT_FALSE(fs::exists(folder.Path() / "missing")) << "an exclusive open never creates the file";
}

TEST(Files, ReadOnlyFileCannotBeOpenedForWriting) {
  const TTempFolder folder("velora-files");
  const fs::path path = folder.Write("solo-lectura.txt");
  // Permission bits do not bind root, so the refusals below hold only when the tests run as an
  // ordinary user.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const TOpenMode refused[] = {TOpenMode::Write, TOpenMode::ReadWrite};
  for (TOpenMode mode : refused) {
    TExclusiveFile file;
    errno = 0;
    EXPECT_FALSE(file.Open(path, mode));
    EXPECT_EQ(errno, EACCES);
  }
  TExclusiveFile reader;
  EXPECT_TRUE(reader.Open(path, TOpenMode::Read));
}

TEST(Files, ExclusiveFileIsHeldUntilClosed) {
  const TTempFolder folder("velora-files");
  const fs::path path = folder.Write("en-uso.txt", "datos");
  const TOpenMode modes[] = {TOpenMode::Read, TOpenMode::Write, TOpenMode::ReadWrite};
  // All nine pairs of modes must conflict, reading with reading included: the lock is exclusive
  // whatever the mode.
  for (TOpenMode first : modes) {
    for (TOpenMode second : modes) {
      TExclusiveFile holder;
      ASSERT_TRUE(holder.Open(path, first));
      // Both objects live in one process, so the lock must belong to each open and not to the
      // process. The same object is refused first and succeeds later, which shows that a failed
      // open leaves it usable.
      TExclusiveFile other;
      errno = 0;
      EXPECT_FALSE(other.Open(path, second));
      EXPECT_EQ(errno, EWOULDBLOCK);
      holder.Close();
      EXPECT_FALSE(holder.IsOpen());
      EXPECT_TRUE(other.Open(path, second));
    }
  }
  EXPECT_EQ(ReadFileContent(path), "datos") << "opening for writing does not truncate";
}

TEST(Files, ExclusiveFileMovesItsLock) {
  const TTempFolder folder("velora-files");
  const fs::path path = folder.Write("f");
  // Declared outside the block so that it outlives the object it takes the lock from; the end of
  // that block must not close the handle that was moved.
  TExclusiveFile moved;
  {
    TExclusiveFile first;
    ASSERT_TRUE(first.Open(path, TOpenMode::ReadWrite));
    const int handle = first.Handle();
    moved = std::move(first);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(moved.Handle(), handle);
  }
  TExclusiveFile other;
  EXPECT_FALSE(other.Open(path, TOpenMode::Read)) << "the moved-to object still holds the file";
  TExclusiveFile constructed(std::move(moved));
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_TRUE(constructed.IsOpen());
  // Assigning an empty object over the holder has to release the file, or the open below would be
  // refused.
  constructed = TExclusiveFile();
  EXPECT_TRUE(other.Open(path, TOpenMode::Read));
}

TEST(Files, ExclusiveFileIsHeldAgainstAnotherProcess) {
  const TTempFolder folder("velora-files");
  const fs::path path = folder.Write("compartido.txt");
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child takes the file and tells the parent; on its word it lets the file go, and on
    // the next tries to take the file that the parent holds by then.
    TExclusiveFile file;
    const char held = file.Open(path, TOpenMode::ReadWrite) ? 'y' : 'n';
    char go = 0;
    // Each one-byte read blocks until the other side has written, so the steps run in a fixed
    // order without sleeps.
    if (write(toParent[1], &held, 1) != 1 || read(toChild[0], &go, 1) != 1) _exit(2);
    file.Close();
    const char released = 'r';
    // Sent only after the close, so the parent's second attempt cannot run before the release.
    if (write(toParent[1], &released, 1) != 1 || read(toChild[0], &go, 1) != 1) _exit(2);
    TExclusiveFile again;
    // The exit code carries the verdict: 0 when the open was refused as expected, 1 when it
    // succeeded, 2 when a pipe failed. _exit skips destructors and exit handlers, which belong to
    // the parent's run.
    _exit(again.Open(path, TOpenMode::Read) ? 1 : 0);
  }
  char answer = 0;
  // Waiting for this byte guarantees that the child has already tried the lock when the parent
  // tries.
  ASSERT_EQ(read(toParent[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  TExclusiveFile parent;
  EXPECT_FALSE(parent.Open(path, TOpenMode::ReadWrite)) << "held by the child";
  EXPECT_EQ(errno, EWOULDBLOCK);
  const char go = 'g';
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  ASSERT_EQ(read(toParent[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'r');
  EXPECT_TRUE(parent.Open(path, TOpenMode::ReadWrite)) << "released by the child";
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  int status = 0;
  // The parent's object is still alive here, so the file stays held until the child has finished
  // its attempt.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child could open the file the parent held";
  for (int handle : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(handle);
}

TEST(Files, ResolvePathNoCase) {
  const TTempFolder folder("velora-files");
  folder.Write("Version/Textos.ini");
  folder.Write("Mixed/ABC.txt");
  // Differs from the name above only in case. Upper case letters have lower byte values, so
  // "ABC.txt" comes before "abc.TXT".
  folder.Write("Mixed/abc.TXT");
  folder.Write("Exact/file");
  folder.Write("Exact/FILE");
  const fs::path root = folder.Path();
  struct Case {
    fs::path Input, Expected;
  };
  // Each component is matched in the folder resolved so far. Once one is not found, it and the
  // rest stay as written: "nothing/version" keeps its lower case although "Version" exists one
  // level up.
  const Case cases[] = {
      {root / "version/textos.ini", root / "Version/Textos.ini"},
      {root / "VERSION/TEXTOS.INI", root / "Version/Textos.ini"},
      {root / "Version/Textos.ini", root / "Version/Textos.ini"},
      {root / "mixed/abc.txt", root / "Mixed/ABC.txt"},  // first match in byte order
      {root / "exact/FILE", root / "Exact/FILE"},        // the exact name wins
      {root / "exact/File", root / "Exact/FILE"},
      {root / "version/missing/textos.ini", root / "Version/missing/textos.ini"},
      {root / "nothing/version", root / "nothing/version"},
      {root / "version/textos.ini/below", root / "Version/Textos.ini/below"},
      {root / "version/./textos.ini", root / "Version/./Textos.ini"},
      {root / "version/", root / "Version/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePathNoCase(c.Input), c.Expected) << c.Input;
}

TEST(Files, ResolvePathNoCaseRelative) {
  const TTempFolder folder("velora-files");
  folder.Write("Version/Textos.ini");
  const fs::path previous = fs::current_path();
  fs::current_path(folder.Path());
  EXPECT_EQ(ResolvePathNoCase("version/TEXTOS.ini"), fs::path("Version/Textos.ini"));
  EXPECT_EQ(ResolvePathNoCase("nada"), fs::path("nada"));
  EXPECT_EQ(ResolvePathNoCase(""), fs::path(""));
  // The current folder belongs to the whole process, so it is put back before the temporary folder
  // goes out of scope.
  fs::current_path(previous);
}

}  // namespace
}  // namespace velora
