#include "batch/run_message.h"

#include <cstdint>
#include <cstring>

namespace batch {

namespace {

// Both ends are the same program on the same machine, so numbers go in the
// machine's own layout.
template <typename number> void put(std::string &bytes, number value) {
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes.append(raw, sizeof raw);
}

void put_text(std::string &bytes, const std::string &text) {
    put(bytes, static_cast<uint64_t>(text.size()));
    bytes += text;
}

// The length, the index, the kind, the outcome, the code, the time and the cut.
constexpr size_t header_size = 8 + 8 + 4 + 4 + 4 + 8 + 1;
// Two streams' first lines of at most 16 MiB each, and short texts: far above any record.
constexpr uint64_t longest_message = uint64_t{64} << 20;

// Reads fields off a message; once a field runs past its end, every later
// read fails too.
class reader {
  public:
    explicit reader(const std::string &bytes) : bytes_(bytes) {}
    template <typename number> number take() {
        number value{};
        if (good_ && bytes_.size() - at_ >= sizeof value) {
            std::memcpy(&value, bytes_.data() + at_, sizeof value);
            at_ += sizeof value;
        } else {
            good_ = false;
        }
        return value;
    }
    std::string take_text() {
        uint64_t size = take<uint64_t>();
        if (!good_ || size > bytes_.size() - at_) {
            good_ = false;
            return "";
        }
        std::string text = bytes_.substr(at_, size);
        at_ += size;
        return text;
    }
    // True when every field was whole and nothing is left over.
    bool whole() const { return good_ && at_ == bytes_.size(); }

  private:
    const std::string &bytes_;
    size_t at_ = sizeof(uint64_t); // past the length
    bool good_ = true;
};

template <typename kind> bool in_range(int32_t value, kind last) {
    return value >= 0 && value <= static_cast<int32_t>(last);
}

} // namespace

std::string encode_run(size_t index, const run_end &end) {
    std::string bytes;
    put(bytes, uint64_t{0}); // the length, filled in below
    put(bytes, static_cast<uint64_t>(index));
    put(bytes, static_cast<int32_t>(end.how));
    put(bytes, static_cast<int32_t>(end.record.outcome));
    put(bytes, static_cast<int32_t>(end.record.code));
    put(bytes, end.record.wall_ms);
    put(bytes, static_cast<uint8_t>(end.record.stdout_cut ? 1 : 0));
    for (const std::string *text : {&end.record.sha256, &end.record.report_line, &end.record.first_error_line,
                                    &end.record.output_name, &end.record.fault, &end.fault})
        put_text(bytes, *text);
    uint64_t length = bytes.size();
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

decoded decode_run(std::string &pending, size_t &index, run_end &end) {
    uint64_t length = 0;
    if (pending.size() < sizeof length) return decoded::incomplete;
    std::memcpy(&length, pending.data(), sizeof length);
    if (length < header_size || length > longest_message) return decoded::malformed;
    if (pending.size() < length) return decoded::incomplete;
    std::string message = pending.substr(0, length);
    reader in(message);
    index = static_cast<size_t>(in.take<uint64_t>());
    int32_t how = in.take<int32_t>(), outcome = in.take<int32_t>();
    end.record.code = in.take<int32_t>();
    end.record.wall_ms = in.take<double>();
    uint8_t cut = in.take<uint8_t>();
    for (std::string *text : {&end.record.sha256, &end.record.report_line, &end.record.first_error_line,
                              &end.record.output_name, &end.record.fault, &end.fault})
        *text = in.take_text();
    if (!in.whole() || !in_range(how, run_end::refused) || !in_range(outcome, run_record::batch_failed) ||
        cut > 1)
        return decoded::malformed;
    end.how = static_cast<run_end::kind>(how);
    end.record.outcome = static_cast<run_record::outcome_kind>(outcome);
    end.record.stdout_cut = cut == 1;
    pending.erase(0, length);
    return decoded::message;
}

} // namespace batch
