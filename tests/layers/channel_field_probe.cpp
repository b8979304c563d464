// A program that names a field of a channel. CHANNEL_FIELD chooses which: a
// field of the data model builds, and any of the library's own fields, or
// the way the library reaches them, does not.
#include "textio/textio.h"

textio::text_channel channel;

int main() {
    textio::start_program();
    CHANNEL_USE;
    textio::stop(0);
}
