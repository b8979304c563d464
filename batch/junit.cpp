/*
 * Turns an input's run record and its check into one JUnit test case, and the sums over a batch
 * into the opening of the file. The totals and the text of a case both come from one_case, so the
 * counts in the head agree with the cases below it as long as both passes are given the same
 * cases. The head opens two elements that junit_tail closes, and the caller writes the cases
 * between them. Text from outside reaches an attribute through xml_text.
 */
#include "batch/junit.h"

#include <cstdio>

#include "batch/report.h"
#include "batch/utf8.h"

namespace batch {

namespace {

const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Milliseconds as seconds with three decimals: 1500 gives "1.500".
std::string seconds(double wall_ms) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.3f", wall_ms / 1000);
    return digits;
}

std::string element(const char *name, const std::string &type, const std::string &message) {
    return std::string("    <") + name + " type=\"" + xml_text(type) + "\" message=\"" + xml_text(message) +
           "\"/>\n";
}

struct case_text {
    std::string text;
    size_t failures = 0, errors = 0, skipped = 0;
};

// The first branch that fits decides: no record is a skip, a missing answer is an error, and only
// a run with answers can fail on its check's lines.
case_text one_case(const std::string &suite, const junit_case &c) {
    case_text made;
    std::string body;
    if (c.record == nullptr) {
        body = element("skipped", "not run", "the batch stopped before this input ran");
        made.skipped = 1;
    } else if (!gave_answer(*c.record) || (c.checked != nullptr && c.checked->said == verdict::no_answer)) {
        // The check's first line is preferred because the missing answer may be the other side's,
        // which this run's own outcome would not tell.
        std::string why = c.checked != nullptr && !c.checked->lines.empty() ? c.checked->lines.front()
                                                                            : outcome_text(*c.record);
        body = element("error", "no answer", why);
        made.errors = 1;
    } else if (c.checked != nullptr) {
        for (const std::string &line : c.checked->lines)
            body += element("failure", verdict_text(c.checked->said), line);
        // Counts the case, not its lines: three differences write three failure elements but add
        // 1, so failures stays within tests.
        made.failures = c.checked->lines.empty() ? 0 : 1;
    }
    std::string time = c.record != nullptr ? seconds(c.record->wall_ms) : "0.000";
    made.text = "  <testcase classname=\"" + xml_text(suite) + "\" name=\"" + xml_text(c.source->name) +
                "\" time=\"" + time + "\"" + (body.empty() ? "/>\n" : ">\n" + body + "  </testcase>\n");
    return made;
}

} // namespace

std::string xml_text(const std::string &text) {
    static const std::string special = "&<>\"'\t\n\r";
    // In the order of the characters in special, whose index picks the entity: '<' is at 1 and
    // gives "&lt;". A change to one needs the same change to the other.
    static const char *const entity[] = {"&amp;",  "&lt;", "&gt;",  "&quot;",
                                         "&apos;", "&#9;", "&#10;", "&#13;"};
    std::string written;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = utf8_length(text, i);
        size_t named = length == 1 ? special.find(static_cast<char>(c)) : std::string::npos;
        // Tab, LF and CR are below 0x20 too, so this test has to come before the one that replaces
        // control characters.
        if (named != std::string::npos) {
            written += entity[named];
        } else if (length == 0 || c < 0x20 || c == 0x7f) {
            // XML 1.0 holds no other control character, not even as a reference.
            written += replacement;
        } else {
            written.append(text, i, length);
        }
        // A byte that starts no valid sequence has length 0; stepping over it alone keeps the loop
        // moving and gives each such byte its own U+FFFD.
        i += length == 0 ? 1 : length;
    }
    return written;
}

void junit_totals::add(const std::string &suite, const junit_case &c) {
    case_text made = one_case(suite, c);
    ++tests;
    failures += made.failures;
    errors += made.errors;
    skipped += made.skipped;
    // An input that did not run counts as a test but adds no time.
    if (c.record != nullptr) total_ms += c.record->wall_ms;
}

std::string junit_head(const std::string &suite, const junit_totals &totals) {
    std::string counts = "tests=\"" + std::to_string(totals.tests) + "\" failures=\"" +
                         std::to_string(totals.failures) + "\" errors=\"" + std::to_string(totals.errors) +
                         "\"";
    // The file has a single suite, so both elements carry the same counts.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites " + counts + ">\n<testsuite name=\"" +
           xml_text(suite) + "\" " + counts + " skipped=\"" + std::to_string(totals.skipped) + "\" time=\"" +
           seconds(totals.total_ms) + "\">\n";
}

std::string junit_case_text(const std::string &suite, const junit_case &c) {
    return one_case(suite, c).text;
}

} // namespace batch
