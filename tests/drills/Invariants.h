#pragma once

#include "DrillChanges.h"
#include "TreeSnapshot.h"

// The promise every drill holds the tool to, comparing snapshots of the tree and the
// backup folders taken before and after it:
// - no content has disappeared: every file of before is found again, in place or moved,
//   with its content and its modification time (a moved file keeps its time);
// - nothing was overwritten: a file still at its path has the content and time it had;
// - nothing appeared that was never there, such as a partial copy left in a backup folder.
// Paths and contents the drill itself changed are exempt. Reports through Qt Test; the
// caller checks QTest::currentTestFailed() afterwards.
void check_invariants(const TreeSnapshot& before, const TreeSnapshot& after,
                      const DrillChanges& changes = DrillChanges());
