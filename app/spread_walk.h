// The spread walk: the kept walk's writes, found by several threads side by
// side. A slot's outcome depends only on its key (app/walk_memory.h), and
// the only thing the order of the walk decides is which slot of each key
// comes first, where its text is placed. So the records are shared out in
// runs among the threads, which find every slot's key, the first slot of
// each key and the text it places; one thread places those texts in walk
// order (paf/name_tree_batch.h), which gives each key its record; then the
// threads re-point their records and write them back while one links the
// new nodes, and last each writes a part of the nodes and notes their
// writes, each as the kept walk makes it, where it comes in the journal.
// The files and the journal come out byte for byte and write for write as
// the kept walk leaves them.
#pragma once

#include <cstdint>

#include "app/walk_journal.h"
#include "places/edit_selection.h"
#include "platform/file_system.h"

namespace rollshear {

// The files of a walk on in-memory copies: the records and the new nodes
// are written in place, and noted in the journal, by the walk itself.
struct SpreadWalkFiles {
  RecordFile& oldNames;
  RecordFile& individuals;
  RecordFile& marriages;
  RecordFile& newNames;
};

// Both walks of the records on |threads| threads (the caller's among them),
// as WalkRecordFiles makes them with the kept walk; |journal| (may be null)
// notes the records written back. Returns false, having written nothing,
// where the walk would stop: a slot that points beyond the end of NAME2.DAT
// (itself, or the next slot the county hook looks at), a record file that
// ends with a partial record, or a new name file that would pass 65536
// records. The caller then walks one slot at a time, which stops at the
// very slot the plain walk stops at. Also false, with nothing written,
// when the system gives it no thread.
bool WalkSpread(const SpreadWalkFiles& files, WalkJournal* journal, const EditSelection& selection,
                std::int32_t nextFreeRecord, int threads);

}  // namespace rollshear
