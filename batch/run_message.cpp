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

class reader {
  public:
    explicit reader(const std::string &bytes) : bytes_(bytes) {}
    template <typename number> number take() {
        number value{};
        if (at_ + sizeof value <= bytes_.size()) std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    std::string take_text() {
        uint64_t size = take<uint64_t>();
        std::string text = at_ <= bytes_.size() ? bytes_.substr(at_, size) : "";
        at_ += size;
        return text;
    }

  private:
    const std::string &bytes_;
    size_t at_ = sizeof(uint64_t); // past the length
};

} // namespace

std::string encode_run(size_t index, const run_end &end) {
    std::string bytes;
    put(bytes, uint64_t{0}); // the length, filled in below
    put(bytes, static_cast<uint64_t>(index));
    put(bytes, static_cast<int32_t>(end.how));
    put(bytes, static_cast<int32_t>(end.record.outcome));
    put(bytes, static_cast<int32_t>(end.record.code));
    put(bytes, end.record.wall_ms);
    for (const std::string *text : {&end.record.sha256, &end.record.report_line, &end.record.first_error_line,
                                    &end.record.output_name, &end.fault})
        put_text(bytes, *text);
    uint64_t length = bytes.size();
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

bool decode_run(std::string &pending, size_t &index, run_end &end) {
    uint64_t length = 0;
    if (pending.size() < sizeof length) return false;
    std::memcpy(&length, pending.data(), sizeof length);
    if (pending.size() < length) return false;
    std::string message = pending.substr(0, length);
    pending.erase(0, length);
    reader in(message);
    index = static_cast<size_t>(in.take<uint64_t>());
    end.how = static_cast<run_end::kind>(in.take<int32_t>());
    end.record.outcome = static_cast<run_record::outcome_kind>(in.take<int32_t>());
    end.record.code = in.take<int32_t>();
    end.record.wall_ms = in.take<double>();
    for (std::string *text : {&end.record.sha256, &end.record.report_line, &end.record.first_error_line,
                              &end.record.output_name, &end.fault})
        *text = in.take_text();
    return true;
}

} // namespace batch
