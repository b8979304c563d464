#include "tests/support/program_run.h"
#include "tests/support/child_process.h"
#include "tests/support/input_record.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> run_result::file(const std::string &name) const {
    fs::path path = fs::path(folder) / name;
    if (!fs::exists(path)) return std::nullopt;
    return read_file(path.string());
}

run_result::run_result(run_result &&other) noexcept
    : status(other.status), out(std::move(other.out)), err(std::move(other.err)),
      folder(std::move(other.folder)) {
    other.folder.clear();
}

run_result::~run_result() {
    if (!folder.empty()) remove_folder(folder);
}

void remove_folder(const std::string &folder) {
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto &entry : fs::recursive_directory_iterator(folder, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
}

std::string program_path(const std::string &program) {
    return std::string(PROGRAM_DIR) + "/" + program + PROGRAM_SUFFIX;
}

namespace {

// The streams of a child go to files beside its folder's listing.
run_result run_child(const child &what, const std::string &folder) {
    run_result result;
    result.folder = folder;
    std::string out_path = folder + "/.stdout", err_path = folder + "/.stderr";
    result.status = run_child_process(what, folder, out_path, err_path);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
}

} // namespace

run_result run_in(const std::string &program, const std::string &folder) {
    return run_child({program_path(program), nullptr}, folder);
}

run_result run_function(void (*body)(), const std::map<std::string, std::string> &files) {
    std::string folder = make_folder();
    for (const auto &[name, contents] : files) write_file(folder + "/" + name, contents);
    return run_child({"", body}, folder);
}

run_result run_program(const std::string &program, const std::map<std::string, std::string> &files,
                       void (*prepare)(const std::string &folder)) {
    // A prepared folder holds more than its files, so only plain inputs are kept.
    if (prepare == nullptr) record_input(program, files);
    std::string folder = make_folder();
    for (const auto &[name, contents] : files) write_file(folder + "/" + name, contents);
    if (prepare != nullptr) prepare(folder);
    return run_in(program, folder);
}

bool is_error_report(const std::string &out, int code) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", code % 256);
    std::string shape = std::string("Runtime error ") + digits + " at HHHH:HHHH.\r\n";
    if (out.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool hex = (out[i] >= '0' && out[i] <= '9') || (out[i] >= 'A' && out[i] <= 'F');
        if (shape[i] == 'H' ? !hex : out[i] != shape[i]) return false;
    }
    return true;
}

} // namespace test_support
