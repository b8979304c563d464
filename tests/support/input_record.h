// An input of the programs as one line of text, so that the inputs the tests
// give the programs can be kept in a file and run again on every build:
//   TASK NAME "CONTENTS" NAME "CONTENTS" ...
// with the contents quoted and escaped (\\ \" \r \n \t \xHH), so the line
// survives any editor or line-end conversion.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct program_input {
    std::string task;                         // train, vorta or kesmo
    std::map<std::string, std::string> files; // written into the folder before the run
};

std::string encode_input(const program_input &input);
std::optional<program_input> decode_input(std::string_view line); // none for a malformed line

// "kesmo_flood" -> "kesmo": the programs of a task share its files.
std::string task_of(const std::string &program);
// The two programs of a task; none for another name.
std::vector<std::string> programs_of(const std::string &task);

// A 64-bit FNV-1a hash, as sixteen hexadecimal digits where text is wanted.
uint64_t text_hash(std::string_view text, uint64_t hash = 0xCBF2'9CE4'8422'2325);
std::string hex64(uint64_t value);

// With TEXTIO_RECORD_INPUTS naming a folder, keeps an input of one of the
// six programs there as one file named after the hash of its line; otherwise
// does nothing.
void record_input(const std::string &program, const std::map<std::string, std::string> &files);

} // namespace test_support
