/*
 * Puts a thin layer between SQLite and its default file system. The constructor copies the real
 * vfs and registers the copy as the default, with its own open; files opened through it carry a
 * method table that forwards each call to the real file, except for memory mapping, which is
 * turned off. One global flag, set by fill() and cleared by free_space(), makes writes past a
 * file's end fail, in files already open too. All state is global, so only one FullDisk may live
 * at a time.
 */
#include "support/full_disk.hpp"

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>

namespace tess::test_support {

namespace {

std::atomic<bool> g_full{false};
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;

// Our file, with the real file's own memory right after it.
struct File {
  sqlite3_file base;
};
// Steps over our File to the real one behind it; vfs_open and the szOsFile set in the constructor
// rely on this same layout.
sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(f) + 1); }
const sqlite3_io_methods& io(sqlite3_file* f) { return *real(f)->pMethods; }

int file_close(sqlite3_file* f) { return io(f).xClose(real(f)); }
int file_read(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return io(f).xRead(real(f), p, n, at); }
// With a file of 4096 bytes on a full disk, 4096 bytes at 0 end at 4096 and go through; the same
// at 4096 would end at 8192 and are refused with nothing written.
int file_write(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  if (g_full) {
    sqlite3_int64 size = 0;
    if (io(f).xFileSize(real(f), &size) == SQLITE_OK && at + n > size) return SQLITE_FULL;
  }
  return io(f).xWrite(real(f), p, n, at);
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) { return io(f).xTruncate(real(f), size); }
int file_sync(sqlite3_file* f, int flags) { return io(f).xSync(real(f), flags); }
int file_size(sqlite3_file* f, sqlite3_int64* size) { return io(f).xFileSize(real(f), size); }
int file_lock(sqlite3_file* f, int level) { return io(f).xLock(real(f), level); }
int file_unlock(sqlite3_file* f, int level) { return io(f).xUnlock(real(f), level); }
int file_reserved(sqlite3_file* f, int* out) { return io(f).xCheckReservedLock(real(f), out); }
int file_control(sqlite3_file* f, int op, void* arg) { return io(f).xFileControl(real(f), op, arg); }
int file_sector(sqlite3_file* f) { return io(f).xSectorSize(real(f)); }
int file_device(sqlite3_file* f) { return io(f).xDeviceCharacteristics(real(f)); }
int file_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return io(f).xShmMap(real(f), region, size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) { return io(f).xShmLock(real(f), offset, n, flags); }
void file_shm_barrier(sqlite3_file* f) { io(f).xShmBarrier(real(f)); }
int file_shm_unmap(sqlite3_file* f, int remove) { return io(f).xShmUnmap(real(f), remove); }
// No memory-mapped reads: every page goes through xRead, and every write through xWrite.
int file_fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  // A null page with SQLITE_OK is no error: it tells SQLite to read the page the ordinary way.
  return SQLITE_OK;
}
int file_unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kMethods = {
    3,           file_close,    file_read,        file_write,       file_truncate,  file_sync,
    file_size,   file_lock,     file_unlock,      file_reserved,    file_control,   file_sector,
    file_device, file_shm_map,  file_shm_lock,    file_shm_barrier, file_shm_unmap, file_fetch,
    file_unfetch,
};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  sqlite3_file* inner = real(f);
  const int rc = g_real->xOpen(g_real, name, inner, flags, out_flags);
  // SQLite calls xClose only on a file whose pMethods is set, so a file that did not open gets
  // null.
  f->pMethods = rc == SQLITE_OK && inner->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}

}  // namespace

FullDisk::FullDisk() {
  g_real = sqlite3_vfs_find(nullptr);
  if (g_real == nullptr) throw std::runtime_error("no default sqlite vfs");
  g_vfs = *g_real;
  // SQLite allocates this many bytes per file, so it must cover our part and the real file's.
  g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
  g_vfs.zName = "tessarine-full-disk";
  g_vfs.pNext = nullptr;
  g_vfs.xOpen = vfs_open;
  g_full = false;
  if (sqlite3_vfs_register(&g_vfs, 1) != SQLITE_OK) throw std::runtime_error("cannot register the full-disk vfs");
}

// The real vfs is made the default again, so stores opened later bypass this layer.
FullDisk::~FullDisk() {
  g_full = false;
  sqlite3_vfs_unregister(&g_vfs);
  sqlite3_vfs_register(g_real, 1);
}

void FullDisk::fill() { g_full = true; }
void FullDisk::free_space() { g_full = false; }

}  // namespace tess::test_support
