/*
 * Turns the command line into an options value, or into one line of text that says what is wrong.
 * getopt_long hands over one item at a time, and its code decides whether the item goes to
 * take_word, misuse, take_flag or take_argument. What needs the whole line known, such as whether
 * --merge was given or PROGRAM is there, is checked after the loop. getopt's globals (optind,
 * optarg, optopt, opterr) carry state between the steps, so two calls must not run at once.
 */
#include "batch/options.h"

#include <charconv>
#include <cmath>
#include <getopt.h>
#include <iterator>

namespace batch {

namespace {

constexpr unsigned most_jobs = 4096;
// The message for --timeout in take_argument spells this limit out as 10000000, so the two change
// together.
constexpr double longest_timeout = 1e7; // seconds; beyond it a deadline is no longer a time

// Numbering from 256 keeps these codes clear of every character, so none can be mistaken for 'j',
// 'o', 'q', ':' or '?', nor for the 1 that marks a plain word.
enum long_only : int {
    opt_match = 256,
    opt_from,
    opt_timeout,
    opt_json,
    opt_check,
    opt_answer_ext,
    opt_junit,
    opt_resume,
    opt_adopt,
    opt_shard,
    opt_merge,
    opt_separate,
    opt_help,
    opt_version
};

// The null third field makes getopt_long return the fourth one as its code. --jobs, --output and
// --quiet return the letters of -j, -o and -q, so both spellings take the same path. The row of
// zeros ends the table and must stay last.
const option long_options[] = {{"match", required_argument, nullptr, opt_match},
                               {"from", required_argument, nullptr, opt_from},
                               {"timeout", required_argument, nullptr, opt_timeout},
                               {"json", no_argument, nullptr, opt_json},
                               {"check", required_argument, nullptr, opt_check},
                               {"answer-ext", required_argument, nullptr, opt_answer_ext},
                               {"junit", required_argument, nullptr, opt_junit},
                               {"resume", no_argument, nullptr, opt_resume},
                               {"adopt", no_argument, nullptr, opt_adopt},
                               {"shard", required_argument, nullptr, opt_shard},
                               {"merge", no_argument, nullptr, opt_merge},
                               {"separate-processes", no_argument, nullptr, opt_separate},
                               {"jobs", required_argument, nullptr, 'j'},
                               {"output", required_argument, nullptr, 'o'},
                               {"quiet", no_argument, nullptr, 'q'},
                               {"help", no_argument, nullptr, opt_help},
                               {"version", no_argument, nullptr, opt_version},
                               {nullptr, 0, nullptr, 0}};

// from_chars takes no leading space or plus sign, and the test of `stop` refuses leftovers, as in
// "4x". 0 is refused too: in options it stands for one job per usable core, which is asked for by
// leaving -j out.
bool parse_jobs(const std::string &text, unsigned &jobs) {
    const char *end = text.data() + text.size();
    auto [stop, fault] = std::from_chars(text.data(), end, jobs);
    return fault == std::errc() && stop == end && jobs >= 1 && jobs <= most_jobs;
}

// The fixed format stops at an exponent, so "1e3" fails the test of `stop`. from_chars does read
// "inf" and "nan", which is why isfinite is needed.
bool parse_seconds(const std::string &text, double &seconds) {
    const char *end = text.data() + text.size();
    auto [stop, fault] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    return fault == std::errc() && stop == end && std::isfinite(seconds) && seconds >= 0 &&
           seconds <= longest_timeout;
}

// Applied once, by whoever returns the final text. take_argument returns its text bare because
// parse_options wraps it; wrapping there as well would print the hint twice.
std::string mistake(const std::string &what) {
    return what + " (batch_run --help lists the options)";
}

// PROGRAM is the first word that is no option; the inputs are the others.
void take_word(const std::string &word, options &chosen, bool &have_program) {
    if (have_program) {
        chosen.inputs.push_back(word);
    } else {
        chosen.program = word;
        have_program = true;
    }
}

// An option without an argument; false when `code` is none.
bool take_flag(int code, options &chosen) {
    // `flags` and `codes` are matched by position: a new flag needs an entry at the same place in
    // both.
    bool *flags[] = {&chosen.quiet, &chosen.json, &chosen.resume,  &chosen.adopt,
                     &chosen.merge, &chosen.help, &chosen.version, &chosen.separate_processes};
    const int codes[] = {'q',       opt_json, opt_resume,  opt_adopt,
                         opt_merge, opt_help, opt_version, opt_separate};
    for (size_t i = 0; i < std::size(codes); ++i)
        if (codes[i] == code) {
            *flags[i] = true;
            return true;
        }
    // Not an error: parse_options then passes the code on to take_argument.
    return false;
}

// An option's argument taken in; "" or what is wrong with it.
std::string take_argument(int code, const std::string &argument, options &chosen) {
    // The tail of the messages below: "-j 0" ends in `, not "0"`.
    std::string given = ", not \"" + argument + "\"";
    switch (code) {
    case 'j':
        if (parse_jobs(argument, chosen.jobs)) return "";
        return "-j wants a whole number of parallel runs from 1 to " + std::to_string(most_jobs) + given;
    case opt_timeout:
        if (parse_seconds(argument, chosen.timeout_seconds)) return "";
        return "--timeout wants seconds from 0 (no limit) to 10000000, such as 60 or 2.5" + given;
    case opt_answer_ext:
        // A size below 2 rules out both the empty text and a lone dot; ".ans" passes, while "ans"
        // and ".a/b" do not.
        if (argument.size() < 2 || argument.front() != '.' || argument.find('/') != std::string::npos)
            return "--answer-ext wants an extension such as .ans" + given;
        chosen.answer_extension = argument;
        return "";
    case opt_match:
        // An empty pattern is stored as well; being optional, the field still tells it from no
        // --match at all.
        chosen.match = argument;
        return "";
    case opt_shard:
        if (parse_shard(argument, chosen.shard)) return "";
        return "--shard wants K/N, part K of N with 1 <= K <= N <= " + std::to_string(most_shards) +
               ", such as 2/8" + given;
    }
    // Only -o, --from, --junit and --check get this far, the cases above having returned. The last
    // branch of the message stands for --check by elimination, so another option with an argument
    // needs a case of its own or a branch here.
    if (argument.empty()) {
        return code == 'o'         ? "-o wants a folder name, not an empty one"
               : code == opt_from  ? "--from wants a file name or -, not an empty one"
               : code == opt_junit ? "--junit wants a file name, not an empty one"
                                   : "--check wants a folder name, not an empty one";
    }
    if (code == 'o') chosen.output_folder = argument;
    // --from adds up, so two of them give two lists in order; for -o, --junit and --check the last
    // one given wins.
    if (code == opt_from) chosen.from_lists.push_back(argument);
    if (code == opt_junit) chosen.junit_file = argument;
    if (code == opt_check) chosen.check_folder = argument;
    return "";
}

// An option missing its argument, given one it takes none of, or unknown.
std::string misuse(int code, const std::string &word) {
    bool long_one = word.rfind("--", 0) == 0;
    // A short option is named from optopt, not from `word`, because letters can be joined: for
    // "-qj" the word is the whole cluster, but the message says "-j wants an argument".
    if (code == ':')
        return mistake(long_one ? word + " wants an argument"
                                : std::string("-") + static_cast<char>(optopt) + " wants an argument");
    // For a long option optopt is nonzero only when a known one was given an argument it does not
    // take. "--json=1" thus becomes "--json takes no argument", cut at the '='.
    if (optopt != 0 && long_one) return mistake(word.substr(0, word.find('=')) + " takes no argument");
    if (optopt != 0) return mistake(std::string("unknown option -") + static_cast<char>(optopt));
    // With optopt 0 the long name matched nothing, or is a shortened form that fits several, such
    // as "--j" for --json, --junit and --jobs.
    return mistake("unknown option " + word.substr(0, word.find('=')));
}

// With --merge every word is a part's folder, and only -o goes with it:
// it runs nothing, so no other option means anything there.
std::variant<options, std::string> merge_options(options &chosen, bool have_program,
                                                 const std::string &not_for_merge) {
    // The word is kept as typed, so "--timeout=5" is cut to "--timeout" for the message.
    if (!not_for_merge.empty())
        return mistake("--merge takes only -o and the parts' folders, not " +
                       not_for_merge.substr(0, not_for_merge.find('=')));
    // take_word has put the first folder into `program`, so it goes back in front: "--merge a b"
    // arrives as program "a" and inputs {"b"}, and leaves as parts {"a", "b"}.
    if (have_program) chosen.parts.push_back(chosen.program);
    chosen.parts.insert(chosen.parts.end(), chosen.inputs.begin(), chosen.inputs.end());
    // Cleared so that the folders stand in `parts` alone and are not also taken for a program and
    // its inputs.
    chosen.program.clear();
    chosen.inputs.clear();
    if (chosen.parts.empty()) return mistake("--merge wants the results folders of the parts");
    return chosen;
}

// The defaults quoted here (./results, 60 seconds, .out, one job per core) are set in the options
// struct, and the option names in long_options; a change there has to be repeated in this text.
const char usage[] = "Usage: batch_run PROGRAM [OPTION]... INPUT...\n"
                     "  or:  batch_run --merge [-o DIR] PART...\n"
                     "Run PROGRAM once for every INPUT, each in a fresh private folder holding only\n"
                     "that input under the program's fixed input name, and collect what it leaves.\n"
                     "\n"
                     "PROGRAM is train_step, train_segments, vorta_ring, vorta_search, kesmo_flood or\n"
                     "kesmo_front (looked for beside batch_run, then on PATH), or a path to one.\n"
                     "An INPUT folder is walked through its subfolders (hidden entries and links to\n"
                     "folders left out) for the files named as the task's input (train.in, ...) or\n"
                     "ending in .in, in byte order. Options may stand before or after the inputs;\n"
                     "-- ends them.\n"
                     "\n"
                     "  -o, --output DIR    put the results in DIR (default ./results): for tests/01/\n"
                     "                      train.in found in the folder tests, 01/train.out,\n"
                     "                      01/train.stdout and 01/train.stderr (for a file given\n"
                     "                      directly, NAME.out... by its base name), and report.csv;\n"
                     "                      an earlier batch's results in DIR are removed first\n"
                     "      --match GLOB    take from folders the files whose name matches GLOB\n"
                     "                      instead\n"
                     "      --from FILE     read more input paths from FILE, one a line (- reads\n"
                     "                      standard input)\n"
                     "      --timeout SECS  end a run after SECS seconds (default 60, 0 for no limit)\n"
                     "      --json          write report.jsonl (JSON Lines) instead of report.csv\n"
                     "      --check DIR2    then compare the results with those in DIR2: a folder\n"
                     "                      written by batch_run, or of expected answers named as\n"
                     "                      the results (a test set with its answers beside its\n"
                     "                      inputs is one)\n"
                     "      --answer-ext .EXT  the expected answers in DIR2 end in .EXT, not .out\n"
                     "      --junit FILE    also write the batch as a JUnit XML file\n"
                     "      --resume        keep the complete results of an earlier batch in DIR\n"
                     "                      that stopped, and run only the other inputs\n"
                     "      --adopt         write into a DIR that is not empty and that batch_run\n"
                     "                      did not write (its other files stay)\n"
                     "      --shard K/N     run only part K of N of the inputs, chosen by their\n"
                     "                      result names alone (every machine makes the same split)\n"
                     "      --merge         join the results folders PART... of the parts of a\n"
                     "                      sharded batch into DIR, as one batch of the whole set\n"
                     "                      leaves it; refused when they overlap, disagree or miss\n"
                     "                      an input\n"
                     "  -j, --jobs N        run N at a time (default: one per usable core)\n"
                     "      --separate-processes  start PROGRAM as a process for every input, even\n"
                     "                      when it is the one beside batch_run, which otherwise\n"
                     "                      runs inside batch_run's worker processes\n"
                     "  -q, --quiet         no progress bar\n"
                     "      --help          show this help and exit\n"
                     "      --version       show the version and exit\n"
                     "\n"
                     "Exit status: 0 when every run gave an answer (its output or its run-time error\n"
                     "report) and, with --check, every result matches; 1 when a result differs;\n"
                     "2 when batch_run could not do the job; 3 when a run gave no answer (it ran\n"
                     "out of time, was killed, or could not be started or finished); 130 when it\n"
                     "was interrupted.\n";

} // namespace

std::variant<options, std::string> parse_options(int argc, char **argv) {
    options chosen;
    bool have_program = false;
    std::string not_for_merge; // the first option given that --merge takes none of
    // Leading '-': every word that is not an option comes back in its place,
    // so PROGRAM is the first of them whatever POSIXLY_CORRECT says; ':' lets
    // a missing argument be told from an unknown option.
    static const char short_options[] = "-:j:o:q";
    // Keeps getopt from printing its own messages to standard error; misuse words them instead.
    opterr = 0;
    optind = 1;
    for (;;) {
        // Taken before the call, which moves optind past the word and its argument. Within a
        // cluster such as "-qj" optind stays until the last letter, so this still points at the
        // right word.
        int previous = optind;
        int code = getopt_long(argc, argv, short_options, long_options, nullptr);
        if (code == -1) break;
        // Noted whether or not --merge has been seen, since it may come later: "--json --merge a"
        // is refused just as "--merge --json a" is. Code 1 is a plain word, which --merge takes as
        // a folder.
        if (code != 1 && code != 'o' && code != opt_merge && not_for_merge.empty() && previous < argc)
            not_for_merge = argv[previous];
        // optarg is null after an option without an argument, and a std::string must not be built
        // from null.
        std::string argument = optarg != nullptr ? optarg : "";
        if (code == 1) {
            take_word(argument, chosen, have_program);
        } else if (code == ':' || code == '?') {
            // The first mistake ends the parsing, so a --help after it has no effect.
            return misuse(code, previous < argc ? argv[previous] : "");
        } else if (!take_flag(code, chosen)) {
            std::string fault = take_argument(code, argument, chosen);
            if (!fault.empty()) return mistake(fault);
        }
    }
    // Words after "--" are left for the caller in order.
    for (int i = optind; i < argc; ++i) take_word(argv[i], chosen, have_program);
    // Comes before the checks below, because "batch_run --help" alone has neither PROGRAM nor
    // INPUT.
    if (chosen.help || chosen.version) return chosen;
    if (chosen.merge) return merge_options(chosen, have_program, not_for_merge);
    // An empty first word sets have_program too, so the name itself is tested as well.
    if (!have_program || chosen.program.empty()) return mistake("no PROGRAM given");
    // A --from list is enough here even if it turns out to name nothing; it is not read at this
    // point.
    if (chosen.inputs.empty() && chosen.from_lists.empty()) return mistake("no INPUT given");
    return chosen;
}

std::string usage_text() {
    return usage;
}

} // namespace batch
