// Real arithmetic of the programs: the floating-point environment with its
// traps, operators on extended values that trap at their own source position,
// six-byte real variables, and writing reals as decimal text.
#pragma once

#include <array>
#include <cstdint>

#include "textio/extended.h"
#include "textio/textio.h"

namespace textio {

// Control words: bits 0..5 mask invalid, denormal, zero-divide, overflow,
// underflow and inexact; 0x1300 selects 64-bit precision and nearest-even.
constexpr uint16_t program_control_word = 0x1332; // invalid, zero-divide, overflow trap
constexpr uint16_t masked_control_word = 0x133F;  // nothing traps

// Sets program_control_word and clears the status flags.
void start_reals();
uint16_t control_word();
void set_control_word(uint16_t word);
uint8_t status_flags();
void clear_status_flags();

// OR-s flags into the status word; when one of them is unmasked the run stops
// at `where` with 207 (invalid), else 200 (zero divide), else 205 (overflow).
void raise_flags(uint8_t flags, location where);

class real;

// An operand of a real expression, or the value stored into a real variable.
// Converting to it records where the expression stands, so a trap is
// reported at the operation's (or the store's) own position.
struct real_operand {
    extended value;
    location where;
    real_operand(extended x, location at = location::here()) : value(x), where(at) {}
    real_operand(longint x, location at = location::here()) : value(ext_from_longint(x)), where(at) {}
    real_operand(const real &x, location at = location::here());
};

extended operator+(real_operand a, real_operand b);
extended operator-(real_operand a, real_operand b);
extended operator*(real_operand a, real_operand b);
extended operator/(real_operand a, real_operand b);
bool operator==(real_operand a, real_operand b);
bool operator<(real_operand a, real_operand b);
bool operator<=(real_operand a, real_operand b);
bool operator>(real_operand a, real_operand b);
bool operator>=(real_operand a, real_operand b);
extended round_to_integer(real_operand a);

// The six-byte storage format: byte 0 exponent (bias 129, 0 means zero),
// bytes 1..5 the 39 fraction bits lowest first, bit 7 of byte 5 the sign.
struct real48 {
    std::array<uint8_t, 6> bytes{};
};
extended load_real48(real48 x);                                     // exact
real48 store_real48(extended x, location where = location::here()); // 205 beyond the range

// A real variable: narrowed through store_real48 on every assignment and
// widened through load_real48 on every read.
class real {
  public:
    real() = default;
    real &operator=(real_operand x) {
        stored_ = store_real48(x.value, x.where);
        return *this;
    }
    operator extended() const { return load_real48(stored_); }
    real48 stored() const { return stored_; }

  private:
    real48 stored_{};
};

inline real_operand::real_operand(const real &x, location at) : value(x), where(at) {}

// Writes x in fixed form with `decimals` decimals, or in scientific form when
// decimals < 0, right-aligned in at least `width` characters.
void write_real(text_channel &channel, extended value, integer width, integer decimals);
// The same text as write_real with width 0, for a line for a person.
message &append_real(message &text, extended value, integer decimals);

} // namespace textio
