// textio: the run-time library that every program links. Text channels, the
// program frame with its end sequence and run-time error report, the stack
// check, and reading and writing of whole numbers, characters and short strings.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "textio/location.h"

namespace textio {

using integer = int16_t;
using longint = int32_t;

// A length of 0 to 255 and that many characters. The capacity of a
// variable is given to the operations that fill it (255 in every program).
// The routines that take a name or a text take any string_view, a literal
// or a short_string alike, and keep the short-string rule: of a longer
// text they take the first 255 characters.
constexpr uint8_t short_string_capacity = 255;
struct short_string {
    uint8_t length = 0;
    std::array<char, short_string_capacity> chars{};

    short_string() = default;
    short_string(std::string_view text); // cut to 255 characters
    std::string_view view() const { return {chars.data(), length}; }
    operator std::string_view() const { return view(); }
};

// A zero-filled channel is unbound, so program-wide channels start that way.
enum class channel_mode : uint8_t { unbound = 0, closed, reading, writing };

constexpr uint16_t buffer_size = 128;
constexpr uint8_t name_capacity = 79;

struct text_channel {
    std::array<char, name_capacity + 1> name{}; // NUL-terminated, at most 79 characters
    channel_mode mode = channel_mode::unbound;
    uint16_t handle = 0;
    uint16_t position = 0; // reading: next unread byte; writing: bytes held
    uint16_t end = 0;      // reading: valid bytes after the last fill
    bool flush_each_statement = false;
    std::array<uint8_t, buffer_size> buffer{};

  private:
    // What the library keeps up beside the data model, out of a program's
    // reach: only the library's internal headers name it (channel_access).
    friend struct channel_access;

    // Where reading stands in the file, for the lines a person reads; kept
    // up as bytes are consumed. A line ends at CR, or CR LF; an LF alone
    // ends nothing. Offsets count the bytes of the file from 0.
    struct read_counters {
        uint64_t before_buffer = 0; // bytes consumed before the buffer's first
        uint64_t line_start = 0;    // offset of the current line's first byte
        uint64_t past_cr = 0;       // offset of the latest CR plus 2: an LF there is its line end
        uint64_t lines_ended = 0;   // the current line is lines_ended + 1
        uint64_t token_line = 0;    // where the latest number token starts
        uint64_t token_column = 0;
        uint64_t lone_lf_line = 0; // line of a lone LF met by line reading, until the line ends or it is told
        uint64_t numbers_taken = 0; // read_number calls that looked for a number
        bool utf16 = false;         // the first block looks like text of two bytes a character
    };
    struct library_state {
        bool at_end = false; // reading: the last fill brought nothing
        // Set by the first refused write: nothing more of the run reaches the
        // handle, so the file keeps a prefix of what was written, never a hole.
        bool write_refused = false;
        read_counters counters;
    };
    library_state library_;
};

// Program-wide state. io_result is the first pending input/output failure.
extern uint16_t io_result;
extern text_channel std_input;
extern text_channel std_output;

// Frame (every program: start_program, task body, stop).
// The programs take no arguments; main gives their count before the run
// starts, so that the run can say they are ignored.
void note_arguments(int count);
// What a program tells of itself when asked.
struct program_about {
    std::string_view name;
    std::string_view input;  // the file it reads in the current folder
    std::string_view output; // the file it writes there
    std::string_view version;
};
// Asked with --help or --version (or the platform's own help switch) as
// the only argument, writes the usage or the version line on standard
// output and ends the process with 0 before any file is touched, so that
// asking never costs the output file; otherwise returns.
void answer_help_request(int argc, const char *const *argv, const program_about &about);
void start_program();
[[noreturn]] void stop(integer code);
[[noreturn]] void stop_with_error(integer code, location where = location::here());
void check_io(location where = location::here());

// The stack check: every routine announces its frame on entry; the frame is
// given back when the routine returns. Stops with 202 when frame + 512 bytes
// no longer fit in the 16384-byte stack.
void check_stack(uint16_t frame_size, location where = location::here());
class stack_frame {
  public:
    explicit stack_frame(uint16_t frame_size, location where = location::here());
    ~stack_frame();
    stack_frame(const stack_frame &) = delete;
    stack_frame &operator=(const stack_frame &) = delete;

  private:
    uint16_t size_;
};

// Whole-number division and remainder: a zero divisor, and the most negative
// longint divided by -1, stop the run with 200 as a hardware fault would.
longint int_div(longint dividend, longint divisor, location where = location::here());
longint int_mod(longint dividend, longint divisor, location where = location::here());
// A longint sum (or difference, with b negated) wraps modulo 2^32, as the
// machine's adds do, and never stops the run.
constexpr longint wrapping_sum(longint a, longint b) {
    return static_cast<longint>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Channels.
void open_read(text_channel &channel, std::string_view name);
void open_write(text_channel &channel, std::string_view name);
void close_channel(text_channel &channel);

// Writing; a write statement ends with end_line.
void write_number(text_channel &channel, longint value, integer width);
void write_char(text_channel &channel, char c, integer width);
void write_text(text_channel &channel, std::string_view text, integer width);
void end_line(text_channel &channel);

// Reading; a read statement ends with end_read or end_read_line.
constexpr char end_of_file_char = 26;
// What a number of the input stands for, in the lines a person reads: "the
// speed of segment" and 7. An index of 0 is left out.
struct number_name {
    std::string_view what;
    longint index = 0;
};
// A number missing at the end of the data reads as 0; the first one missing
// is named in a warning.
longint read_number(text_channel &channel, number_name name = {});
char read_char(text_channel &channel);
void read_line(text_channel &channel, short_string &destination, uint8_t capacity);
void end_read(text_channel &channel);
void end_read_line(text_channel &channel);
// No byte is left before the end of the file or a byte 26; so also a channel
// not reading, or with an error pending. Looks without consuming.
bool end_of_data(text_channel &channel);
// Whether reading has met the end of the file: the latest read found no byte
// left (and returned end_of_file_char for it), not a stored byte 26.
bool reached_end_of_file(const text_channel &channel);

// Short strings and bytes.
longint parse_integer(std::string_view text, integer &error_position);
short_string substring(std::string_view text, integer start, integer count);
void store_text(short_string &destination, uint8_t capacity, std::string_view source);
short_string char_text(char c);
void copy_block(const void *source, void *destination, uint16_t count);

// Lines for a person on standard error. The report on standard output, the
// exit status and the files never depend on them.

// Text built in a fixed buffer: nothing is allocated, and text past the
// buffer's end is dropped.
class message {
  public:
    static constexpr size_t capacity = 400;
    message() = default;
    explicit message(std::string_view text) { append(text); }
    message &append(std::string_view text);
    message &append_number(int64_t value);
    // In double quotes; a byte outside printable ASCII as \xHH, and a quote
    // or backslash after a backslash, so that every byte can be told apart.
    message &append_quoted(std::string_view bytes);
    std::string_view view() const { return {chars_.data(), length_}; }

  private:
    std::array<char, capacity> chars_{};
    size_t length_ = 0;
};

// Where in an input or output file a line points (a spot in the program's
// source is a location); a line or column of 0 is left out.
struct file_position {
    std::string_view file;
    uint64_t line = 0;
    uint64_t column = 0;
};
file_position file_of(const text_channel &channel);        // the file alone
file_position token_position(const text_channel &channel); // where the latest number token starts

// What the line for a person says if the run stops with `code`, in place of
// the bare cause: the position (left out when it has no file) and what was wrong.
// The latest explanation replaces an earlier one, as does a later failure of
// an input or output operation.
void explain_error(integer code, file_position where, const message &what);
// Explains the error, then stops the run with it.
[[noreturn]] void stop_with_error(integer code, file_position where, const message &what,
                                  location at = location::here());

// Input that the reading rules take otherwise than an editor shows it, and
// answers that rest on what is not in the file.
enum class warning : uint8_t {
    lone_line_feed,
    cut_to_16_bits,
    wrapped_in_16_bits,
    byte_order_mark,
    missing_numbers,
    missing_lines,
    split_token,
    utf16,
    arguments_ignored,
};
// "program: warning: file:line: what" on standard error, at most once per
// kind in a run.
void warn(warning kind, file_position where, const message &what);

// A number read from `source` as a 16-bit integer variable keeps it: its low
// 16 bits. Warns when that changes the value; `name` says which number it is
// and `consequence`, if any, what the kept value then does.
integer keep_low_16_bits(longint value, const text_channel &source, number_name name = {},
                         std::string_view consequence = {});

} // namespace textio
