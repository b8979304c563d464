// Reading number tokens, characters and lines, and the short-string helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "textio/textio.h"

namespace {

using namespace textio;
using namespace std::string_literals;

// A channel reading `contents` from a file of its own.
class reader {
  public:
    explicit reader(const std::string &contents) : folder_(test_support::make_folder()) {
        io_result = 0;
        std::string path = folder_ + "/in.txt";
        test_support::write_file(path, contents);
        open_read(channel, short_string(path));
        EXPECT_EQ(io_result, 0);
    }
    ~reader() {
        close_channel(channel);
        test_support::remove_folder(folder_);
        io_result = 0;
    }
    text_channel channel;

  private:
    std::string folder_;
};

struct token_case {
    std::string input;
    std::vector<longint> values; // read one after another
    uint16_t result;             // io_result after the last read
};

TEST(ReadNumber, TokensSignsAndForms) {
    const token_case cases[] = {
        // Separators: any character up to 32 but 26.
        {"  12\r\n-7\r\n", {12, -7, 0}, 0},
        {"3\t4\x01"
         "5\x1f"
         "6",
         {3, 4, 5, 6},
         0},
        {"+8 -0 0", {8, 0, 0}, 0},
        {"\0\0 12\0-7"s, {12, -7}, 0},
        // Hexadecimal.
        {"$1F $ff -$10 $FFFFFFFF $80000000 $00000000A", {31, 255, -16, -1, -2147483647 - 1, 10}, 0},
        {"$123456789", {0}, 106},
        // The last eight significant digits fit; a ninth pushes a 1 bit out.
        {"$0FFFFFFFF $10000000 -$80000000 -$FFFFFFFF", {-1, 268435456, -2147483647 - 1, 1}, 0},
        {"$100000000", {0}, 106},
        {"-$100000000", {0}, 106},
        {"$", {0}, 106},
        {"$g", {0}, 106},
        // Decimal limits.
        {"2147483647 -2147483648", {2147483647, -2147483647 - 1}, 0},
        {"2147483648", {0}, 106},
        {"-2147483649", {0}, 106},
        {"+2147483647 -2147483647", {2147483647, -2147483647}, 0},
        {"+2147483648", {0}, 106},
        {"4294967296", {0}, 106}, // 2^32: no wrap to 0
        {"0000000000000000000000000000007", {7}, 0},
        {"99999999999", {0}, 106},
        // Malformed tokens.
        {"12abc", {0}, 106},
        {"1.5", {0}, 106},
        {"1e3", {0}, 106},
        {"+", {0}, 106},
        {"-", {0}, 106},
        {"+x", {0}, 106},
        // A token holds at most 32 characters; the rest begins the next one.
        {"0000000000000000000000000000000077", {0, 77}, 0},
        {"0000000000000000000000000000001x5", {0}, 106},
        // End of file and code 26 give 0 without error, again and again.
        {"42", {42, 0, 0}, 0},
        {"", {0, 0}, 0},
        {" 5\x1a 6", {5, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        reader r(c.input);
        for (size_t i = 0; i < c.values.size(); ++i) {
            longint got = read_number(r.channel);
            end_read(r.channel);
            EXPECT_EQ(got, c.values[i]) << '"' << c.input << "\" read " << i;
        }
        EXPECT_EQ(io_result, c.result) << '"' << c.input << '"';
    }
}

TEST(ReadNumber, StopsBeforeTheByteThatEndsTheToken) {
    reader r("17\r\nx");
    EXPECT_EQ(read_number(r.channel), 17);
    EXPECT_EQ(read_char(r.channel), '\r');
    reader code26("9\x1a"
                  "8");
    EXPECT_EQ(read_number(code26.channel), 9);
    EXPECT_EQ(read_number(code26.channel), 0);
    EXPECT_EQ(read_char(code26.channel), '\x1a'); // left in place by read_number
    EXPECT_EQ(read_number(code26.channel), 8);
}

TEST(ReadNumber, TokensAndLineEndsAcrossBlockBoundaries) {
    // A token that straddles the 128-byte refill, then a CR ending one block
    // with its LF in the next.
    std::string text = std::string(126, ' ') + "1234 ";
    EXPECT_EQ(text.substr(126, 2), "12");
    reader r(text);
    EXPECT_EQ(read_number(r.channel), 1234);

    std::string lines = std::string(127, 'a') + "\r\nb";
    reader l(lines);
    short_string line;
    read_line(l.channel, line, 255);
    EXPECT_EQ(line.length, 127);
    end_read_line(l.channel);
    EXPECT_EQ(read_char(l.channel), 'b');
    EXPECT_EQ(io_result, 0);
}

TEST(ReadChar, ReturnsEveryByteThenEndOfFile) {
    reader r("a\r\n\x1a"
             "b");
    std::string got;
    for (int i = 0; i < 7; ++i) got += read_char(r.channel);
    EXPECT_EQ(got, std::string("a\r\n\x1a"
                               "b\x1a\x1a"));
}

TEST(ReadLine, StopsAtCrOr26AndAtTheCapacity) {
    std::string long_line = std::string(300, 'q') + "\r\nnext\n\nline\r\nlast\x1arest";
    reader r(long_line);
    short_string line;
    read_line(r.channel, line, 255);
    EXPECT_EQ(line.view(), std::string(255, 'q'));
    end_read_line(r.channel); // skips the other 45 and the CR LF
    read_line(r.channel, line, 255);
    EXPECT_EQ(line.view(), "next\n\nline"); // a lone LF is an ordinary character
    read_line(r.channel, line, 255);
    EXPECT_EQ(line.length, 0) << "the line end was not consumed";
    end_read_line(r.channel);
    read_line(r.channel, line, 3);
    EXPECT_EQ(line.view(), "las");
    end_read_line(r.channel);
    end_read_line(r.channel); // stops at the 26 and leaves it
    EXPECT_EQ(read_char(r.channel), '\x1a');
    read_line(r.channel, line, 255);
    EXPECT_EQ(line.view(), "rest");
    end_read_line(r.channel);
    read_line(r.channel, line, 255);
    EXPECT_EQ(line.length, 0);
}

TEST(ReadLine, LineFeedOnlyFilesAreOneLine) {
    reader r("ab\ncd\nef");
    short_string line;
    read_line(r.channel, line, 255);
    EXPECT_EQ(line.view(), "ab\ncd\nef");
}

TEST(Reading, ChannelsThatAreNotReadingFailWith104) {
    io_result = 0;
    text_channel unbound;
    EXPECT_EQ(read_number(unbound), 0);
    EXPECT_EQ(io_result, 104);
    // A pending error makes every later read do nothing.
    EXPECT_EQ(read_char(unbound), '\x1a');
    EXPECT_EQ(io_result, 104);
    io_result = 0;
    short_string line("stale");
    read_line(unbound, line, 255);
    EXPECT_EQ(line.length, 0);
    EXPECT_EQ(io_result, 104);
    io_result = 0;
}

TEST(ParseInteger, ValueAndErrorPosition) {
    struct {
        const char *text;
        longint value;
        integer position;
    } cases[] = {
        {"  6", 6, 0},
        {"x", 0, 1},
        {"", 0, 1},
        {"6x", 0, 2},
        {"5 ", 0, 2},
        {"   ", 0, 4},
        {"-", 0, 2},
        {"\t6", 0, 1},
        {"$ff", 255, 0},
        {"-$10", -16, 0},
        {"+x", 0, 2},
        {"-0", 0, 0},
        {"2147483648", 0, 11},
        {"99999999999", 0, 10},
        {" -2147483648", -2147483647 - 1, 0},
        {"-2147483649", 0, 12},
        // From 268435456 on no digit may follow: the tenth digit fails there,
        // while a smaller ten-digit value fails the range test after its end.
        {"2684354559", 0, 11},
        {"2684354560", 0, 10},
        {"4294967296", 0, 10},
        {"$FFFFFFFF", -1, 0},
        {"$100000000", 0, 10},
    };
    for (const auto &c : cases) {
        integer position = -1;
        EXPECT_EQ(parse_integer(short_string(c.text), position), c.value) << '"' << c.text << '"';
        EXPECT_EQ(position, c.position) << '"' << c.text << '"';
    }
}

TEST(ShortStrings, SubstringStoreAndCharText) {
    short_string abc("abc");
    struct {
        integer start, count;
        const char *want;
    } cases[] = {{0, 2, "ab"}, {3, 5, "c"}, {4, 1, ""}, {1, -1, ""}, {-5, 3, "abc"}, {2, 1, "b"}};
    for (const auto &c : cases)
        EXPECT_EQ(substring(abc, c.start, c.count).view(), c.want) << c.start << ", " << c.count;
    short_string cut;
    store_text(cut, 2, abc);
    EXPECT_EQ(cut.view(), "ab");
    EXPECT_EQ(char_text('7').view(), "7");
    EXPECT_EQ(short_string(std::string(300, 'z')).length, 255);
}

} // namespace
