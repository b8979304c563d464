/*
 * Gathers the inputs that the builds are compared on and reduces what a program did with one of
 * them to a single 64-bit digest. The inputs come from three sources in a fixed order, and each
 * gets a key hashed from its encoded form, by which repeats are dropped. A finished run is read
 * back from its folder and passed on to the digest of an outcome given in full, so both ways of
 * running a program end in the same hash. The descriptions put inputs and runs into one line for
 * messages, with long texts cut.
 */
#include "tests/agreement/agreement.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#include "task_table.h"
#include "tests/agreement/generated_inputs.h"
#include "tests/support/child_process.h"

namespace agreement {

namespace fs = std::filesystem;
using test_support::program_input;

namespace {

// Every file under examples/TASK/ that ends in ".in" is an input of the task.
void add_examples(std::vector<shared_input> &inputs) {
    std::vector<shared_input> found;
    for (std::string_view name : task_table::tasks) {
        const std::string task(name);
        fs::path folder = source_path("examples/" + task);
        // The directory iterator throws on a missing folder, so a task without examples is passed
        // over here.
        if (!fs::is_directory(folder)) continue;
        for (const auto &entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".in") continue;
            // Whatever the example file is called, its bytes are stored under the task's input
            // name, where the program looks for them.
            program_input input{task,
                                {{std::string(task_table::find_task(task)->input),
                                  test_support::read_file(entry.path().string())}}};
            found.push_back({"example " + fs::relative(entry.path(), source_path("")).string(), input, ""});
        }
    }
    // Directory iteration has no specified order; sorting by source keeps the list the same from
    // one machine to the next.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.source < b.source; });
    inputs.insert(inputs.end(), found.begin(), found.end());
}

// The cut is made before encoding, so the limit counts bytes of the text itself, not of its
// encoded form. With a limit of 200, a text of 250 bytes shows its first 200 and then " (250
// bytes)".
std::string quoted_cut(const std::string &text, size_t most) {
    std::string line = test_support::encode_input({"", {{"", text.substr(0, most)}}});
    return line.substr(2) + (text.size() > most ? " (" + std::to_string(text.size()) + " bytes)" : "");
}

} // namespace

std::vector<shared_input> shared_inputs() {
    std::vector<shared_input> inputs;
    add_examples(inputs);
    int line_number = 0;
    for (const auto &line : read_suite_lines()) {
        // Counted before decoding, so the message of the exception numbers lines from 1.
        ++line_number;
        auto input = test_support::decode_input(line);
        if (!input)
            throw std::runtime_error(std::string(suite_file) + ": malformed line " +
                                     std::to_string(line_number));
        inputs.push_back({"test suite input " + std::to_string(line_number), *input, ""});
    }
    for (auto &generated : shared_generated_inputs())
        inputs.push_back({generated.source, std::move(generated.input), ""});
    std::set<std::string> seen;
    std::vector<shared_input> unique;
    for (auto &input : inputs) {
        input.key = test_support::hex64(test_support::text_hash(test_support::encode_input(input.input)));
        // The first input with a key stays: an example wins over the same input from the suite,
        // and either over a generated one.
        if (seen.insert(input.key).second) unique.push_back(std::move(input));
    }
    return unique;
}

// The system's words for a missing input file, which the human line quotes,
// are the platform's own: a build for another system is held to the native
// words in their place, and to every other byte as it is.
static std::string in_native_words(std::string err) {
    static const std::string own = ": " + test_support::missing_file_words() + ";";
    static const std::string native = ": No such file or directory;";
    if (own == native) return err;
    // The search resumes behind the replacement, so replaced words are never scanned again and the
    // loop ends.
    for (size_t at = err.find(own); at != std::string::npos; at = err.find(own, at + native.size()))
        err.replace(at, own.size(), native);
    return err;
}

uint64_t outcome_digest(int status, const std::string &out, const std::string &err,
                        const std::vector<std::pair<std::string, std::string>> &files) {
    // Each field with its length, so that no two outcomes run together alike.
    uint64_t hash = test_support::text_hash("");
    auto add = [&hash](const std::string &field) {
        // The fields "ab" and "c" are hashed as "2:ab1:c", while "a" and "bc" give "1:a2:bc".
        hash = test_support::text_hash(std::to_string(field.size()) + ":", hash);
        hash = test_support::text_hash(field, hash);
    };
    add(std::to_string(status));
    add(out);
    add(in_native_words(err));
    // The files are hashed in the order given, so a caller has to sort them by name for equal
    // outcomes to match.
    for (const auto &[name, bytes] : files) {
        add(name);
        add(bytes);
    }
    return hash;
}

// The folder must still exist, since the files are read from it now. An entry that yields no
// contents is hashed with a fixed text, so its name still counts.
uint64_t outcome_digest(const test_support::run_result &run) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(run.folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &name : names) files.emplace_back(name, run.file(name).value_or("(not a regular file)"));
    return outcome_digest(run.status, run.out, run.err, files);
}

// Names are sorted as for the digest, but an entry without contents shows as empty text.
std::string describe(const test_support::run_result &run) {
    std::ostringstream text;
    text << "exit status " << run.status << ", standard output " << quoted_cut(run.out, 200)
         << ", standard error " << quoted_cut(run.err, 200);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(run.folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto &name : names)
        text << ", " << name << " " << quoted_cut(run.file(name).value_or(""), 200);
    return text.str();
}

std::string describe(const program_input &input) {
    std::string text;
    for (const auto &[name, contents] : input.files)
        text += (text.empty() ? "" : ", ") + name + " " + quoted_cut(contents, 300);
    // An input may hold no file at all, for a run that finds its input missing.
    return text.empty() ? "no files" : text;
}

} // namespace agreement
