// The one answer a program gives about itself instead of running: its usage
// or its version, for a user who asks the way the platform's users ask.
#include <string_view>

#include "textio/system.h"
#include "textio/textio.h"

namespace textio {

namespace {

void say(std::string_view text) {
    sys::write_standard_output(text.data(), text.size());
}

// The pieces are written in the order of the calls, with the platform's own switch added to the
// synopsis only where it has one.
void write_usage(const program_about &about, const sys::help_conventions &here) {
    say("Usage: ");
    say(about.name);
    say(" [--help | --version");
    if (here.help_switch != nullptr) {
        say(" | ");
        say(here.help_switch);
    }
    say("]\n");
    say(about.name);
    say(" reads ");
    say(about.input);
    say(" in the current folder and writes its answer to ");
    say(about.output);
    say(" there.\n"
        "It takes no other arguments: given any, it says they are ignored and runs as always.\n"
        "Exit status: 0 when the answer is written; otherwise the number of the run-time error\n"
        "that stopped the run, reported on standard output and explained on standard error;\n"
        "255 when the user broke the run off.\n"
        "Manual: ");
    // The manual's place is the program's name set between two platform-given parts.
    say(here.manual_before);
    say(about.name);
    say(here.manual_after);
    say("\n");
}

} // namespace

// Comes back to the caller unless the request is recognized, so it has to be called before the run
// starts.
void answer_help_request(int argc, const char *const *argv, const program_about &about) {
    // Only a sole argument counts: "--help x" makes argc 3 and runs as always.
    if (argc != 2 || argv[1] == nullptr) return;
    const std::string_view asked = argv[1];
    const sys::help_conventions here = sys::help_conventions_here();
    // The null test must come first, since comparing a string_view with a null pointer would read
    // through it.
    if (asked == "--help" || (here.help_switch != nullptr && asked == here.help_switch)) {
        write_usage(about, here);
    } else if (asked == "--version") {
        say(about.name);
        say(" (textio) ");
        say(about.version);
        say("\n");
    } else {
        // Left to the caller, whose count of ignored arguments includes this one.
        return;
    }
    sys::exit_process(0);
}

} // namespace textio
