#pragma once
// Giving the file's space back after a wipe: the wipe frees its pages without overwriting them
// (overwriting every page of a large store takes far longer than the wipe itself), so until the
// file is rebuilt the wiped text is still in its free pages. The wipe marks the compaction as
// pending in the same transaction that removes the rows; the compaction (VACUUM, then a
// truncating checkpoint of the journal) clears the mark only once the old pages are gone from
// both files. Opening the store finishes a compaction that a crash or a busy reader left
// pending.

#include "database/sqlite.hpp"
#include "error/app_error.hpp"

namespace tess::database {

inline constexpr std::string_view kCompactionPendingKey = "compaction_pending";

// Marks the compaction as pending (inside the wipe's transaction).
Status mark_compaction_pending(Connection& conn);

// Rebuilds the file and empties the journal; true when both are done and the mark is cleared,
// false when a reader kept the journal from being emptied (the mark stays for the next open).
Result<bool> compact(Connection& conn);

// The compaction a mark asks for, when there is one; logs what it did.
Status finish_pending_compaction(Connection& conn);

}  // namespace tess::database
