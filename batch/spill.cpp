#include "batch/spill.h"

#include <algorithm>
#include <array>
#include <limits>

#include "batch/host.h"

namespace batch {

namespace {

// Each piece of bytes follows its length in four bytes, the lowest first.
constexpr size_t length_bytes = 4;
constexpr size_t piece_size = 64 << 10;

struct spill_file {
    bool opened = false;
    int fd = -1;
    std::string folder;
    uint64_t end = 0; // of what was given to the file; what follows is pending
    // The bytes before it were written whole, and nothing before them was
    // lost: after a failed write the file may hold a hole or a cut piece, and
    // a place past a loss is never read back (it could read as another record).
    uint64_t whole_end = 0;
    std::string pending; // written a piece at a time
    // Read a piece at a time, as the places are most often read in order;
    // a few pieces, for the merge, which reads the parts' records in turn.
    struct window {
        uint64_t at = 0;
        std::string bytes;
    };
    std::array<window, 8> windows;
    size_t next_window = 0; // the one read into next
    std::string fault;

    void note(const std::string &what) {
        if (fault.empty()) fault = what;
    }

    void flush() {
        if (pending.empty()) return;
        if (!opened) {
            opened = true;
            folder = sys().temporary_folder();
            std::string why;
            fd = sys().open_spill(folder, why);
            if (fd < 0)
                note("cannot keep the batch's records in the temporary folder " + folder + ": " + why);
        }
        if (whole_end == end && fd >= 0) {
            if (sys().write_at(fd, static_cast<long long>(end), pending))
                whole_end = end + pending.size();
            else
                note("cannot write the batch's records in the temporary folder " + folder);
        }
        // The places stay as given; past a loss nothing more is written or read back.
        end += pending.size();
        pending.clear();
    }

    // The bytes at `place` when `from` (which starts at `from_at`) holds them whole.
    static bool take(const std::string &from, uint64_t from_at, uint64_t place, std::string &bytes,
                     size_t &wanted) {
        wanted = 0;
        if (place < from_at || place - from_at + length_bytes > from.size()) return false;
        size_t at = static_cast<size_t>(place - from_at);
        size_t size = 0;
        for (size_t k = 0; k < length_bytes; ++k)
            size |= static_cast<size_t>(static_cast<unsigned char>(from[at + k])) << (8 * k);
        wanted = length_bytes + size;
        if (from.size() - at < wanted) return false;
        bytes.assign(from, at + length_bytes, size);
        return true;
    }
};

spill_file &the_file() {
    static spill_file file;
    return file;
}

} // namespace

uint64_t spill(std::string_view bytes) {
    spill_file &file = the_file();
    uint64_t place = file.end + file.pending.size();
    if (static_cast<uint64_t>(bytes.size()) >> (8 * length_bytes) != 0) {
        file.note("a record of the batch is too long to keep");
        // A place no byte is kept at, which the next record will not take.
        return std::numeric_limits<uint64_t>::max() - 1;
    }
    for (size_t k = 0; k < length_bytes; ++k)
        file.pending += static_cast<char>((bytes.size() >> (8 * k)) & 0xff);
    file.pending += bytes;
    if (file.pending.size() >= piece_size) file.flush();
    return place;
}

bool unspill(uint64_t place, std::string &bytes) {
    spill_file &file = the_file();
    // Read back from the file alone, so that every byte kept is read as it was written.
    if (place >= file.end) file.flush();
    size_t wanted = 0;
    for (const spill_file::window &window : file.windows)
        if (spill_file::take(window.bytes, window.at, place, bytes, wanted)) return true;
    spill_file::window &window = file.windows[file.next_window];
    file.next_window = (file.next_window + 1) % file.windows.size();
    bool read = file.fd >= 0 && place < file.whole_end;
    for (size_t size = piece_size; read; size = wanted) {
        read =
            sys().read_at(file.fd, static_cast<long long>(place), std::max(size, length_bytes), window.bytes);
        window.at = place;
        if (read && spill_file::take(window.bytes, window.at, place, bytes, wanted)) return true;
        // A second read, of the whole piece, when the first held only its start.
        read = read && wanted > size;
    }
    window.bytes.clear();
    file.note("cannot read back the batch's records in the temporary folder " + file.folder);
    return false;
}

const std::string &spill_fault() {
    return the_file().fault;
}

} // namespace batch
