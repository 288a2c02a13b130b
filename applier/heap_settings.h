// How the C library's heap serves Mirel_tag, which builds and drops a few
// tables of some megabytes in turn (the test data's, the model's, the
// decoder's).
#pragma once

namespace mirel::applier {

// Keeps blocks up to 16 MB in the heap and up to 16 MB free at its top, so
// that a table freed in one step lends its pages, already touched, to the
// tables of the next. By default glibc maps such blocks afresh and gives
// them back when freed, and every page is faulted in again. Does nothing
// when the environment sets the heap's thresholds, or outside glibc.
void keepFreedBlocksForReuse();

}  // namespace mirel::applier
