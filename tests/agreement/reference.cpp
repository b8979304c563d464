// The files the agreement is kept in. Read with the C library alone, and
// without exceptions, so that a build for WebAssembly reads them too.
#include "tests/agreement/agreement.h"

#include <cstdio>
#include <cstdlib>

namespace agreement {

namespace {

const std::string reference_file = "tests/agreement/reference.txt";

// Ends the process instead of returning an error, so the readers and writers below have no failure
// value for callers to check.
[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "agreement: %s\n", what.c_str());
    std::abort();
}

// The lines of a file that are neither empty nor comments, line ends removed.
std::vector<std::string> read_lines(const std::string &path) {
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) fail("cannot read " + path);
    std::string text;
    char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
    std::fclose(in);
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then lands one past the
        // end, which stops the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Taken off before the emptiness test, so that a blank line ending in CR LF is skipped
        // too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

void write_lines(const std::string &path, const std::string &header, const std::vector<std::string> &lines) {
    std::string text = header;
    for (const auto &line : lines) text += line + '\n';
    std::FILE *out = std::fopen(path.c_str(), "wb");
    // A file that did not open short-circuits to false, so fwrite never gets a null stream.
    bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show here; the
    // file is closed even after a short write.
    if (out != nullptr && std::fclose(out) != 0) written = false;
    if (!written) fail("cannot write " + path);
}

} // namespace

std::string source_path(const std::string &relative) {
    return std::string(AGREEMENT_SOURCE_DIR) + "/" + relative;
}

std::vector<std::string> read_suite_lines() {
    return read_lines(source_path(suite_file));
}

// Each header line starts with #, so read_lines drops it when the file is read back.
void write_suite_lines(const std::vector<std::string> &lines) {
    write_lines(source_path(suite_file),
                "# The inputs that the test suite gives the programs, one a line, collected by\n# " +
                    std::string(regenerate_command) + "\n",
                lines);
}

reference read_reference() {
    reference entries;
    for (const auto &line : read_lines(source_path(reference_file))) {
        // The key itself holds blanks, so the split is at the last one: "vorta_ring K 00ff" gives
        // key "vorta_ring K" and digest "00ff". A digest must therefore contain no blank. If a key
        // is repeated, the later line wins.
        size_t last = line.rfind(' ');
        if (last == std::string::npos) fail(reference_file + ": malformed line " + line);
        entries[line.substr(0, last)] = line.substr(last + 1);
    }
    return entries;
}

void write_reference(const reference &entries) {
    std::vector<std::string> lines;
    for (const auto &[what, digest] : entries) lines.push_back(what + " " + digest);
    write_lines(source_path(reference_file),
                "# What the native build gives: a digest of each program's run on each shared input\n"
                "# (exit status, standard output, standard error, every file) and of each kind of\n"
                "# arithmetic. Written, after the x87 comparison has passed, by\n# " +
                    std::string(regenerate_command) + "\n",
                lines);
}

std::string program_entry(const std::string &program, const shared_input &input) {
    // Writer and test both build their keys here, so changing this form makes the stored reference
    // stale until it is regenerated.
    return program + " " + input.key;
}

} // namespace agreement
