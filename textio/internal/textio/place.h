// A place is a spot in the program's source that can stop a run: its
// location and the kind of operation there (a spot in an input file is a
// file_position). Every such operation marks its place on the way in,
// whether it stops or not. The variant of the library built for the test of
// error addresses records each mark; in the library proper a mark only sets
// the kind.
#pragma once

#include "textio/location.h"

namespace textio {

#if defined(TEXTIO_RECORD_PLACES)
void record_place(const location &where); // defined by the test that links the variant
#else
inline void record_place(const location &) {}
#endif

inline location mark_place(location where, place_kind kind) {
    where.kind = kind;
    record_place(where);
    return where;
}

} // namespace textio
