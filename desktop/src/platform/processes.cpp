/*
 * Answers whether a process runs and who its parent is, either from /proc or from tables the
 * caller fills in. Both kinds sit behind ProcessTable, and descends_from climbs from parent to
 * parent through whichever it is given. The /proc side keeps no state and reads the file anew for
 * each question, so two answers may come from different moments.
 */
#include "platform/processes.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace tess::platform {

namespace {

// The state letter and the parent pid of /proc/<pid>/stat. The command name (second field) is in
// parentheses and may itself hold blanks and parentheses, so the fields after it are read from
// the last ')'.
struct Stat {
  char state = '?';
  std::uint32_t ppid = 0;
};

std::optional<Stat> read_stat(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "7 (a) b) S 1 ..." the rest is " S 1 ...", which gives state 'S' and parent 1.
  std::istringstream rest(line.substr(close + 1));
  Stat s;
  long long ppid = -1;
  // Read as signed so that a negative parent is refused instead of wrapping to a huge pid.
  if (!(rest >> s.state >> ppid) || ppid < 0) return std::nullopt;
  s.ppid = static_cast<std::uint32_t>(ppid);
  return s;
}

}  // namespace

bool ProcProcessTable::running(std::uint32_t pid) {
  auto s = read_stat(pid);
  // A zombie keeps its /proc entry until its parent reaps it, so finding the file is not enough.
  return s && s->state != 'Z' && s->state != 'X' && s->state != 'x';
}

std::optional<std::uint32_t> ProcProcessTable::parent(std::uint32_t pid) {
  auto s = read_stat(pid);
  if (!s) return std::nullopt;
  return s->ppid;
}

bool descends_from(ProcessTable& table, std::uint32_t pid, std::uint32_t ancestor) {
  if (pid == 0 || ancestor == 0) return false;
  // The bound also ends the climb when the recorded parents form a loop.
  for (int i = 0; i < 64 && pid > 1; ++i) {
    if (pid == ancestor) return true;
    auto p = table.parent(pid);
    if (!p || *p == pid) return false;
    pid = *p;
  }
  // The loop stops at pid 1 without comparing it, so an ancestor of 1 is matched here.
  return pid == ancestor;
}

void ScriptedProcessTable::set_running(std::uint32_t pid, bool on) {
  std::lock_guard lock(mutex_);
  if (on) {
    running_.insert(pid);
  } else {
    running_.erase(pid);
  }
}

void ScriptedProcessTable::set_parent(std::uint32_t pid, std::uint32_t parent) {
  std::lock_guard lock(mutex_);
  parents_[pid] = parent;
}

bool ScriptedProcessTable::running(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  // Only running() is counted; parent() leaves the count alone.
  ++queries_;
  return pid != 0 && running_.contains(pid);
}

std::optional<std::uint32_t> ScriptedProcessTable::parent(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  auto it = parents_.find(pid);
  if (it == parents_.end()) return std::nullopt;
  return it->second;
}

int ScriptedProcessTable::queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

}  // namespace tess::platform
