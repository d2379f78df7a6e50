#pragma once
// Other processes as media capture needs them: whether a player still runs, and the parent of a
// process (to tell a player's child processes). On Linux both come from /proc.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace tess::platform {

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The process exists and is not a zombie. Pid 0 never runs.
  virtual bool running(std::uint32_t pid) = 0;
  // Its parent's pid; none when it cannot be read.
  virtual std::optional<std::uint32_t> parent(std::uint32_t pid) = 0;
};

// /proc/<pid>/stat.
class ProcProcessTable final : public ProcessTable {
 public:
  bool running(std::uint32_t pid) override;
  std::optional<std::uint32_t> parent(std::uint32_t pid) override;
};

// `pid` is `ancestor` or one of its descendants (at most 64 generations up).
bool descends_from(ProcessTable& table, std::uint32_t pid, std::uint32_t ancestor);

class ScriptedProcessTable final : public ProcessTable {
 public:
  void set_running(std::uint32_t pid, bool on);
  void set_parent(std::uint32_t pid, std::uint32_t parent);
  bool running(std::uint32_t pid) override;
  std::optional<std::uint32_t> parent(std::uint32_t pid) override;
  int queries() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::uint32_t> running_;
  std::map<std::uint32_t, std::uint32_t> parents_;
  int queries_ = 0;
};

}  // namespace tess::platform
