/*
 * Keeps run records out of memory: each is packed into bytes and handed to spill, and only its
 * place stays in places_. Reading an element fetches the bytes and unpacks them. The bytes carry
 * no field names, so packed and operator[] must agree on the order: flags, code, wall_ms, digest,
 * then four texts.
 */
#include "batch/record_list.h"

#include <cstdint>
#include <cstring>

#include "batch/spill.h"

namespace batch {

namespace {

// The outcome shares its byte with the two flags, so its values must stay below 16.
constexpr unsigned cut_bit = 0x10, binary_digest_bit = 0x20, outcome_bits = 0x0f;

void put_size(std::string &bytes, size_t size) {
    // Seven bits a byte, the last without its top bit.
    for (; size >= 0x80; size >>= 7) bytes += static_cast<char>(0x80 | (size & 0x7f));
    // 300 is stored as 0xAC 0x02: the low seven bits (44) with the top bit set, then 2.
    bytes += static_cast<char>(size);
}

// Moves `at` past the size; there is no end to check against, so it must stand where put_size
// wrote.
size_t take_size(const char *&at) {
    size_t size = 0;
    for (unsigned shift = 0;; shift += 7) {
        unsigned char byte = static_cast<unsigned char>(*at++);
        size |= static_cast<size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return size;
    }
}

void put_text(std::string &bytes, const std::string &text) {
    put_size(bytes, text.size());
    bytes += text;
}

std::string take_text(const char *&at) {
    size_t size = take_size(at);
    std::string text(at, size);
    at += size;
    return text;
}

int hex_value(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A digest as the hashing gives it: 64 lowercase hexadecimal digits.
bool is_hex_digest(const std::string &text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (hex_value(c) < 0) return false;
    return true;
}

std::string packed(const run_record &record) {
    // 64 digits shrink to 32 bytes. Any other text, an empty one included, is stored as it is, and
    // the flag tells the reader which form follows.
    bool binary = is_hex_digest(record.sha256);
    std::string bytes(1, static_cast<char>(static_cast<unsigned>(record.outcome) |
                                           (record.stdout_cut ? cut_bit : 0) |
                                           (binary ? binary_digest_bit : 0)));
    int32_t code = record.code;
    bytes.append(reinterpret_cast<const char *>(&code), sizeof code);
    bytes.append(reinterpret_cast<const char *>(&record.wall_ms), sizeof record.wall_ms);
    if (binary)
        for (size_t i = 0; i < 64; i += 2)
            bytes += static_cast<char>(hex_value(record.sha256[i]) << 4 | hex_value(record.sha256[i + 1]));
    else
        put_text(bytes, record.sha256);
    for (const std::string *text :
         {&record.report_line, &record.first_error_line, &record.output_name, &record.fault})
        put_text(bytes, *text);
    return bytes;
}

} // namespace

std::optional<run_record> record_list::operator[](size_t i) const {
    // 0 marks an element without a record, which is why set stores the place plus 1.
    if (places_[i] == 0) return std::nullopt;
    run_record record;
    std::string bytes;
    if (!unspill(places_[i] - 1, bytes)) {
        // A failed read comes back as a record carrying the fault, so it is not mistaken for an
        // input without a record.
        record.outcome = run_record::batch_failed;
        record.fault = spill_fault();
        return record;
    }
    const char *at = bytes.data();
    unsigned flags = static_cast<unsigned char>(*at++);
    record.outcome = static_cast<run_record::outcome_kind>(flags & outcome_bits);
    record.stdout_cut = (flags & cut_bit) != 0;
    int32_t code = 0;
    // Copied bytewise because `at` need not be aligned for an int32_t.
    std::memcpy(&code, at, sizeof code);
    record.code = code;
    at += sizeof code;
    std::memcpy(&record.wall_ms, at, sizeof record.wall_ms);
    at += sizeof record.wall_ms;
    if ((flags & binary_digest_bit) != 0) {
        static const char digits[] = "0123456789abcdef";
        for (size_t k = 0; k < 32; ++k) {
            unsigned char byte = static_cast<unsigned char>(at[k]);
            record.sha256 += digits[byte >> 4];
            record.sha256 += digits[byte & 0xf];
        }
        at += 32;
    } else {
        record.sha256 = take_text(at);
    }
    for (std::string *text :
         {&record.report_line, &record.first_error_line, &record.output_name, &record.fault})
        *text = take_text(at);
    return record;
}

void record_list::set(size_t i, const run_record &record) {
    // A record set again leaves its old bytes on disk, unused.
    places_[i] = spill(packed(record)) + 1;
}

void record_list::push_back(const std::optional<run_record> &record) {
    // The element must exist before set can write its place.
    places_.push_back(0);
    if (record) set(places_.size() - 1, *record);
}

} // namespace batch
