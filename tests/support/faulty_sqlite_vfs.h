#pragma once
// A SQLite file layer for tests that fails the Nth write to one database (its journal and WAL
// files included), as a full disk or a failing device does, so that a test can sweep a fault
// over every write of a run. It wraps the default layer and becomes the default itself; files
// other than the target are passed through untouched.
//   TFaultySqliteVfs& vfs = TFaultySqliteVfs::Instance();
//   vfs.Target(folder.Path() / "negocio.db");          // count the writes of this database
//   ... a run ...;  const int writes = vfs.Writes();     // how many there are to sweep
//   vfs.FailWrite(7, SQLITE_FULL, /*pBoPersist=*/true);  // the 7th and every later write fail
//   vfs.Reset();                                         // back to passing everything through

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace velora::testing {

class TFaultySqliteVfs {
 public:
  static TFaultySqliteVfs& Instance() {
    static TFaultySqliteVfs vfs;
    return vfs;
  }

  // Counts and fails the writes of the database at pPath (and of its -journal and -wal files)
  // from now on, with the write count back at 0 and no fault set.
  void Target(const std::filesystem::path& pPath) {
    std::lock_guard lock(FMutex);
    FTarget = pPath.string();
    FWrites = 0;
    FFailAt = 0;
    FFailed = 0;
  }
  // The write numbered pInNth (from 1, counted since Target) fails with pInCode; with
  // pBoPersist every later one fails too, as on a disk that stays full.
  void FailWrite(int pInNth, int pInCode, bool pBoPersist) {
    FCode = pInCode;
    FPersist = pBoPersist;
    FFailAt = pInNth;
  }
  void Reset() {
    std::lock_guard lock(FMutex);
    FTarget.clear();
    FFailAt = 0;
    FWrites = 0;
    FFailed = 0;
  }
  int Writes() const { return FWrites; }
  // How many writes were made to fail.
  int Failed() const { return FFailed; }

 private:
  struct TFile {
    sqlite3_file Base;
    sqlite3_file* Real;
    const char* Name;  // valid until the file is closed
  };

  TFaultySqliteVfs() {
    sqlite3_initialize();
    FReal = sqlite3_vfs_find(nullptr);
    if (FReal == nullptr) throw std::runtime_error("sin capa de archivos de SQLite");
    FVfs = *FReal;
    FVfs.szOsFile = static_cast<int>(sizeof(TFile)) + FReal->szOsFile;
    FVfs.zName = "velora-faulty";
    FVfs.pAppData = this;
    FVfs.xOpen = &Open;
    FMethods.iVersion = 3;
    FMethods.xClose = [](sqlite3_file* f) {
      sqlite3_file* real = Real(f);
      const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
      return rc;
    };
    FMethods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
      return Real(f)->pMethods->xRead(Real(f), b, n, o);
    };
    FMethods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      const char* name = reinterpret_cast<TFile*>(f)->Name;
      if (name != nullptr && Instance().IsTarget(name)) {
        const int fault = Instance().NextWriteFault();
        if (fault != SQLITE_OK) return fault;
      }
      return Real(f)->pMethods->xWrite(Real(f), b, n, o);
    };
    FMethods.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) {
      return Real(f)->pMethods->xTruncate(Real(f), s);
    };
    FMethods.xSync = [](sqlite3_file* f, int flags) {
      return Real(f)->pMethods->xSync(Real(f), flags);
    };
    FMethods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) {
      return Real(f)->pMethods->xFileSize(Real(f), s);
    };
    FMethods.xLock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); };
    FMethods.xUnlock = [](sqlite3_file* f, int l) {
      return Real(f)->pMethods->xUnlock(Real(f), l);
    };
    FMethods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
      return Real(f)->pMethods->xCheckReservedLock(Real(f), r);
    };
    FMethods.xFileControl = [](sqlite3_file* f, int op, void* a) {
      return Real(f)->pMethods->xFileControl(Real(f), op, a);
    };
    FMethods.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
    FMethods.xDeviceCharacteristics = [](sqlite3_file* f) {
      return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
    };
    FMethods.xShmMap = [](sqlite3_file* f, int i, int s, int e, void volatile** p) {
      return Real(f)->pMethods->xShmMap(Real(f), i, s, e, p);
    };
    FMethods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
      return Real(f)->pMethods->xShmLock(Real(f), o, n, fl);
    };
    FMethods.xShmBarrier = [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); };
    FMethods.xShmUnmap = [](sqlite3_file* f, int d) {
      return Real(f)->pMethods->xShmUnmap(Real(f), d);
    };
    FMethods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
      return Real(f)->pMethods->xFetch(Real(f), o, n, p);
    };
    FMethods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
      return Real(f)->pMethods->xUnfetch(Real(f), o, p);
    };
    if (sqlite3_vfs_register(&FVfs, 1) != SQLITE_OK) {
      throw std::runtime_error("no se pudo registrar la capa de archivos de prueba");
    }
  }

  static sqlite3_file* Real(sqlite3_file* pFile) { return reinterpret_cast<TFile*>(pFile)->Real; }

  static int Open(sqlite3_vfs* pVfs, const char* pStName, sqlite3_file* pFile, int pInFlags,
                  int* pOutFlags) {
    auto& self = *static_cast<TFaultySqliteVfs*>(pVfs->pAppData);
    auto* file = reinterpret_cast<TFile*>(pFile);
    file->Real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->Real->pMethods = nullptr;
    file->Name = pStName;
    const int rc = self.FReal->xOpen(self.FReal, pStName, file->Real, pInFlags, pOutFlags);
    file->Base.pMethods = file->Real->pMethods ? &self.FMethods : nullptr;
    return rc;
  }

  bool IsTarget(const char* pStName) {
    std::lock_guard lock(FMutex);
    return !FTarget.empty() && std::strncmp(pStName, FTarget.c_str(), FTarget.size()) == 0;
  }

  int NextWriteFault() {
    const int write = ++FWrites;
    const int failAt = FFailAt;
    if (failAt > 0 && (write == failAt || (FPersist && write > failAt))) {
      ++FFailed;
      return FCode;
    }
    return SQLITE_OK;
  }

  sqlite3_vfs* FReal = nullptr;
  sqlite3_vfs FVfs{};
  sqlite3_io_methods FMethods{};
  std::mutex FMutex;
  std::string FTarget;
  std::atomic<int> FWrites{0};
  std::atomic<int> FFailAt{0};
  std::atomic<int> FCode{SQLITE_FULL};
  std::atomic<bool> FPersist{false};
  std::atomic<int> FFailed{0};
};

}  // namespace velora::testing
