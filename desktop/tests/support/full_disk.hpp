#pragma once
// A disk that fills up on demand, for the store's tests. While it lives, it is SQLite's default
// file system (over the real one), so a store opened after it is made writes through it; while
// full, every write that would make a file longer (a journal frame appended, the database
// grown) fails with SQLITE_FULL, as on a real full disk, and writes within a file's present size
// still succeed.

namespace tess::test_support {

class FullDisk {
 public:
  FullDisk();
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  void fill();
  void free_space();
};

}  // namespace tess::test_support
