// batch_run over a host double that fails where a real system fails rarely:
// a scratch folder or a results folder that fills up, a program that cannot
// be started, a worker that dies, a record that is lost or malformed, no
// more processes; and the worker messages, which are never trusted.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

#include "batch/batch_run.h"
#include "batch/host_linux.h"
#include "batch/run_message.h"
#include "batch/spill.h"
#include "tests/support/child_process.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Counts each kind of call in this process (a worker counts from what the
// main process had counted when it started) and fails those asked for.
struct faulty_host : batch::linux_host {
    int scratch_calls = 0, fail_scratch_from = 0; // 0: never
    std::string fail_writes_ending;               // replace_file of such names fails
    // A file written piece by piece (or copied from a handle) under such a
    // name fails once `cut_after` bytes are given: with `cut_error`, or for
    // EFBIG at the system's own file-size limit, a short write.
    std::string cut_writes_ending;
    size_t cut_after = 0;
    int cut_error = 0;
    int child_calls = 0, fail_child_at = 0;
    int messages = 0, corrupt_message_at = 0, drop_message_at = 0, die_at_message = 0;
    int killed_after_message = 0; // a worker or runner is killed once that message is sent
    pid_t main_pid = -1;
    int workers = 0, most_workers = 0; // 0: no limit
    bool results_unwritable = false;
    bool fail_spill_open = false, fail_spill_write = false, fail_spill_read = false;
    int spill_writes = 0, fail_spill_write_at = 0; // the Nth write alone fails (0: none)

    batch::scratch_folder make_scratch(const std::string &parent, std::string &fault) override {
        if (fail_scratch_from != 0 && ++scratch_calls >= fail_scratch_from) {
            fault = std::strerror(ENOSPC);
            return {};
        }
        return linux_host::make_scratch(parent, fault);
    }
    bool replace_file(const std::string &path, std::string_view bytes, std::string &fault) override {
        if (!fail_writes_ending.empty() && path.ends_with(fail_writes_ending)) {
            fault = std::strerror(ENOSPC);
            return false;
        }
        return linux_host::replace_file(path, bytes, fault);
    }
    bool replace_file_from(const std::string &path, const batch::piece_source &pieces,
                           std::string &fault) override {
        if (cut_writes_ending.empty() || !path.ends_with(cut_writes_ending))
            return linux_host::replace_file_from(path, pieces, fault);
        if (cut_error == EFBIG) {
            rlimit before{};
            getrlimit(RLIMIT_FSIZE, &before);
            rlimit cut = before;
            cut.rlim_cur = cut_after;
            setrlimit(RLIMIT_FSIZE, &cut);
            bool written = linux_host::replace_file_from(path, pieces, fault);
            setrlimit(RLIMIT_FSIZE, &before);
            return written;
        }
        size_t given = 0;
        auto cut_pieces = [&](std::string &piece, std::string &why) {
            if (!pieces(piece, why)) return false;
            given += piece.size();
            if (given <= cut_after) return true;
            why = std::strerror(cut_error);
            return false;
        };
        return linux_host::replace_file_from(path, cut_pieces, fault);
    }
    batch::child_end run_child(const std::string &program, const batch::scratch_folder &folder,
                               double timeout_seconds) override {
        if (fail_child_at != 0 && ++child_calls == fail_child_at) {
            batch::child_end end;
            end.fault = std::strerror(EAGAIN);
            return end;
        }
        return linux_host::run_child(program, folder, timeout_seconds);
    }
    bool write_whole(int fd, std::string_view bytes) override {
        ++messages;
        if (messages == die_at_message) _exit(1);
        if (messages == drop_message_at) return true;
        if (messages == corrupt_message_at) {
            // A length shorter than the header.
            std::string broken(bytes);
            broken[0] = 4;
            for (size_t i = 1; i < 8; ++i) broken[i] = 0;
            return linux_host::write_whole(fd, broken);
        }
        bool written = linux_host::write_whole(fd, bytes);
        if (messages == killed_after_message && getpid() != main_pid) std::raise(SIGKILL);
        return written;
    }
    int open_spill(const std::string &folder, std::string &fault) override {
        if (!fail_spill_open) return linux_host::open_spill(folder, fault);
        fault = std::strerror(ENOSPC);
        return -1;
    }
    bool write_at(int fd, long long offset, std::string_view bytes) override {
        if (fail_spill_write_at != 0 && ++spill_writes == fail_spill_write_at) return false;
        return !fail_spill_write && linux_host::write_at(fd, offset, bytes);
    }
    bool read_at(int fd, long long offset, size_t size, std::string &bytes) override {
        return !fail_spill_read && linux_host::read_at(fd, offset, size, bytes);
    }
    bool can_write_in(const std::string &folder) override {
        return !results_unwritable && linux_host::can_write_in(folder);
    }
    batch::worker start_worker(void (*body)(int, void *), void *context) override {
        if (most_workers != 0 && workers >= most_workers) {
            batch::worker none;
            none.fault = std::strerror(EAGAIN);
            return none;
        }
        ++workers;
        return linux_host::start_worker(body, context);
    }
};

faulty_host *the_double = nullptr;
std::vector<std::string> arguments;
std::string scratch_parent;

// batch_run in a child process of the test, over the double.
void run_batch() {
    the_double->main_pid = getpid();
    batch::use_host(*the_double);
    setenv("TMPDIR", scratch_parent.c_str(), 1);
    std::vector<char *> argv;
    for (std::string &word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::_Exit(batch::batch_run(static_cast<int>(arguments.size()), argv.data()));
}

struct outcome {
    int status;
    std::string err;
};

class HostFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        work = test_support::make_folder();
        fs::create_directories(work + "/tmp");
        fs::create_directories(work + "/in");
        for (const char *name : {"a", "b", "c"}) write_file(work + "/in/" + name + ".in", "plain");
        scratch_parent = work + "/tmp";
    }
    void TearDown() override {
        // Whatever failed, no scratch folder and no partial result is left.
        EXPECT_TRUE(fs::is_empty(work + "/tmp"));
        if (fs::exists(work + "/results"))
            for (const auto &entry : fs::directory_iterator(work + "/results")) {
                EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos)
                    << entry.path();
            }
        test_support::remove_folder(work);
    }
    outcome batch(faulty_host &host, std::vector<std::string> words,
                  const std::string &program = FAKE_PROGRAM) {
        the_double = &host;
        arguments = {"batch_run", program, "in", "-q"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        outcome got;
        got.status = test_support::run_body_process(run_batch, work, work + "/out", work + "/err");
        got.err = read_file(work + "/err");
        return got;
    }
    // A batch into a fresh results folder over a double armed by `arm`.
    outcome armed_batch(void (*arm)(faulty_host &), std::vector<std::string> words) {
        fs::remove_all(work + "/results");
        faulty_host host;
        arm(host);
        return batch(host, std::move(words));
    }
    // The outcome column of the report, in order.
    std::vector<std::string> outcomes() {
        std::vector<std::string> found;
        std::string report = read_file(work + "/results/report.csv");
        // The rows here hold no quoted field, so a comma ends every field.
        auto field = [](const std::string &row, size_t column) {
            size_t start = 0;
            for (size_t i = 0; i < column; ++i) start = row.find(',', start) + 1;
            return row.substr(start, row.find(',', start) - start);
        };
        std::string header = report.substr(0, report.find('\n'));
        size_t column = 0;
        while (column < 32 && field(header, column) != "outcome") ++column;
        for (size_t at = report.find('\n') + 1; at < report.size();) {
            size_t end = report.find('\n', at);
            found.push_back(field(report.substr(at, end - at), column));
            at = end + 1;
        }
        return found;
    }
    std::string work;
};

TEST_F(HostFaults, RunsBatchRunCouldNotDoAreRecordedAsSuch) {
    struct {
        const char *fault;
        void (*arm)(faulty_host &);
        std::vector<std::string> outcomes;
    } cases[] = {
        // The first scratch folder is the check before the batch.
        {"a full scratch folder from the third run on",
         [](faulty_host &h) { h.fail_scratch_from = 4; },
         {"ok", "ok", "batch_run failure"}},
        {"a full results folder for standard output",
         [](faulty_host &h) { h.fail_writes_ending = ".stdout"; },
         {"batch_run failure", "batch_run failure", "batch_run failure"}},
        {"no process for the second program",
         [](faulty_host &h) { h.fail_child_at = 2; },
         {"ok", "not started", "ok"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        outcome run = armed_batch(c.arm, {"-j", "1"});
        // Runs without an answer: exit 3.
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_EQ(outcomes(), c.outcomes) << run.err;
        for (size_t i = 0; i < c.outcomes.size(); ++i)
            EXPECT_EQ(fs::exists(work + "/results/" + "abc"[i] + ".stdout"), c.outcomes[i] == "ok");
    }
}

// A shortage found before the first run refuses the batch with one line.
TEST_F(HostFaults, AShortageBeforeTheFirstRunIsOneLineAndExit2) {
    struct {
        const char *fault;
        void (*arm)(faulty_host &);
        std::string line;
    } cases[] = {
        {"a full TMPDIR", [](faulty_host &h) { h.fail_scratch_from = 1; },
         "cannot make scratch folders in " + scratch_parent + ": " + std::strerror(ENOSPC)},
        {"an unwritable results folder", [](faulty_host &h) { h.results_unwritable = true; },
         "cannot write the results in \"results\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        outcome run = armed_batch(c.arm, {});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "batch_run: " + c.line + "\n");
        EXPECT_FALSE(fs::exists(work + "/results/report.csv"));
    }
}

// The report, the JUnit file and the journal are written piece by piece;
// one that cannot be written whole stops the batch with exit 2 naming it,
// and leaves the file as it was before the batch, never cut short. A
// stream past what is held, copied from its file, that cannot be placed
// makes its run a batch_run failure.
TEST_F(HostFaults, AFileWrittenPieceByPieceThatFailsIsNeverLeftCut) {
    write_file(work + "/in/b.in", "big 1500000");
    struct {
        const char *fault;
        void (*arm)(faulty_host &);
        int status;
        std::string line;
    } cases[] = {
        {"a full disk under the report",
         [](faulty_host &h) { h.cut_writes_ending = "/report.csv", h.cut_after = 0, h.cut_error = ENOSPC; },
         2, "batch_run: cannot write results/report.csv: " + std::string(std::strerror(ENOSPC))},
        {"a short write of the report at a file-size limit",
         [](faulty_host &h) { h.cut_writes_ending = "/report.csv", h.cut_after = 100, h.cut_error = EFBIG; },
         2, "batch_run: cannot write results/report.csv: " + std::string(std::strerror(EFBIG))},
        {"an I/O error under the JUnit file",
         [](faulty_host &h) { h.cut_writes_ending = "junit.xml", h.cut_after = 0, h.cut_error = EIO; }, 2,
         "batch_run: cannot write junit.xml: " + std::string(std::strerror(EIO))},
        {"a short write of the journal",
         [](faulty_host &h) { h.cut_writes_ending = "/.batch_run", h.cut_after = 40, h.cut_error = EFBIG; },
         2, "batch_run: cannot write results/.batch_run: " + std::string(std::strerror(EFBIG))},
        {"an I/O error while a long stream is copied",
         [](faulty_host &h) { h.cut_writes_ending = "/b.stdout", h.cut_after = 65536, h.cut_error = EIO; }, 3,
         "batch_run: no answer from in/b.in (batch_run failure)"},
    };
    // What an earlier, whole batch left: a failed write leaves its file as it
    // was or removes it, never cut short; the journal, whose lines were
    // appended as the runs ended, keeps them all.
    faulty_host plain;
    ASSERT_EQ(batch(plain, {"-j", "1", "--junit", "junit.xml"}).status, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        faulty_host host;
        c.arm(host);
        std::string path =
            work + "/" + (host.cut_writes_ending == "junit.xml" ? "" : "results") + host.cut_writes_ending;
        std::string before = fs::exists(path) ? read_file(path) : "";
        outcome run = batch(host, {"-j", "1", "--junit", "junit.xml"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.rfind(c.line + "\n", 0), 0u) << run.err;
        std::string after = fs::exists(path) ? read_file(path) : "";
        if (host.cut_writes_ending == "/.batch_run") {
            size_t done = 0;
            for (size_t at = 0; (at = after.find("\ndone\t", at)) != std::string::npos; ++at) ++done;
            EXPECT_EQ(done, 3u) << after;
            EXPECT_TRUE(after.ends_with("\n")) << after;
        } else if (!after.empty()) {
            EXPECT_EQ(after, before);
        }
        if (c.status == 3) {
            EXPECT_EQ(outcomes(), (std::vector<std::string>{"ok", "batch_run failure", "ok"}));
            EXPECT_FALSE(fs::exists(work + "/results/b.stdout"));
        }
    }
}

TEST_F(HostFaults, AWorkerThatDiesOrWhoseRecordIsLostStopsTheBatchNamingIt) {
    struct {
        const char *fault;
        void (*arm)(faulty_host &);
        const char *line;
        std::vector<std::string> kept;
    } cases[] = {
        {"a malformed record",
         [](faulty_host &h) { h.corrupt_message_at = 2; },
         "batch_run: a worker process sent a malformed record\n",
         {"ok"}},
        {"a lost record",
         [](faulty_host &h) { h.drop_message_at = 2; },
         "batch_run: the record of a run was lost\n",
         {"ok", "ok"}},
        {"a worker that dies",
         [](faulty_host &h) { h.die_at_message = 2; },
         "batch_run: a worker process ended before its runs were done\n",
         {"ok"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        outcome run = armed_batch(c.arm, {"-j", "1"});
        EXPECT_EQ(run.status, 2);
        ASSERT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
        // The report holds the runs whose records came whole, and no other.
        EXPECT_EQ(outcomes(), c.kept);
    }
}

// The records wait on disk for the report: one that cannot be kept or read
// back stops the batch, and its row says batch_run failed, never that it ran.
TEST_F(HostFaults, ARecordThatCannotBeKeptOnDiskStopsTheBatch) {
    struct {
        const char *fault;
        void (*arm)(faulty_host &);
        std::string line;
    } cases[] = {
        {"no file to keep them in", [](faulty_host &h) { h.fail_spill_open = true; },
         "cannot keep the batch's records in the temporary folder " + scratch_parent + ": " +
             std::strerror(ENOSPC)},
        {"a write that fails", [](faulty_host &h) { h.fail_spill_write = true; },
         "cannot write the batch's records in the temporary folder " + scratch_parent},
        {"a read that fails", [](faulty_host &h) { h.fail_spill_read = true; },
         "cannot read back the batch's records in the temporary folder " + scratch_parent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        outcome run = armed_batch(c.arm, {"-j", "1"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("batch_run: " + c.line + "\n", 0), 0u) << run.err;
        EXPECT_EQ(outcomes(), (std::vector<std::string>(3, "batch_run failure")));
    }
}

// Pieces kept after one that could not be written leave a hole in the file,
// which reads as zeros: no place at or past the loss may be read back as a
// record, nor a record too long to keep take the next one's place.
void spill_past_a_loss() {
    faulty_host host;
    host.fail_spill_write_at = 1;
    batch::use_host(host);
    setenv("TMPDIR", scratch_parent.c_str(), 1);
    const std::string piece(70000, 'a'); // past a piece: written at once
    uint64_t lost = batch::spill(piece), after = batch::spill(piece);
    std::string bytes;
    bool read_lost = batch::unspill(lost, bytes), read_after = batch::unspill(after, bytes);
    std::_Exit(read_lost || read_after || batch::spill_fault().empty() ? 1 : 0);
}

TEST_F(HostFaults, NoRecordIsReadBackFromPastALostWrite) {
    EXPECT_EQ(test_support::run_body_process(spill_past_a_loss, work, work + "/out", work + "/err"), 0)
        << read_file(work + "/err");
}

TEST_F(HostFaults, FewerProcessesThanJobsRunEveryInput) {
    faulty_host host;
    host.most_workers = 1;
    outcome run = batch(host, {"-j", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"ok", "ok", "ok"}));
    struct none_at_all : faulty_host {
        batch::worker start_worker(void (*)(int, void *), void *) override {
            batch::worker none;
            none.fault = std::strerror(EAGAIN);
            return none;
        }
    } starved;
    fs::remove_all(work + "/results");
    run = batch(starved, {"-j", "3"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(std::string("batch_run: cannot start a worker process: ") +
                                std::strerror(EAGAIN) + "\n",
                            0),
              0u)
        << run.err;
}

// A program that runs inside the workers (train_step of this build, beside
// "batch_run") and crashes, hangs or asks batch_run to stop on the inputs
// so named; each run inside notes its input where the test sees it, across
// the processes.
struct breaking_host : faulty_host {
    explicit breaking_host(std::string log) : log_path(std::move(log)) {}
    std::string own_folder() override {
        return fs::path(test_support::program_path("train_step")).parent_path().string();
    }
    batch::child_end run_in_process(std::string_view program, std::string_view input,
                                    std::optional<std::string> &output) override {
        std::FILE *log = std::fopen(log_path.c_str(), "a");
        std::fprintf(log, "%.*s\n", static_cast<int>(input.size()), input.data());
        std::fclose(log);
        if (input == "crash") std::raise(SIGSEGV);
        if (input == "stop") kill(main_pid, SIGINT);
        if (input == "hang" || input == "stop")
            for (;;) pause();
        return linux_host::run_in_process(program, input, output);
    }
    std::string log_path;
};

// A run inside a worker that crashes or runs out of time ends its runner
// alone: that input is run again as a separate process, whose record it
// takes, and a new runner takes the inputs after it.
TEST_F(HostFaults, ACrashOrAHangInsideAWorkerEndsItsRunnerAlone) {
    write_file(work + "/in/b.in", "crash");
    write_file(work + "/in/d.in", "hang");
    breaking_host host(work + "/inside");
    outcome run = batch(host, {"-j", "1", "--timeout", "0.3"}, "train_step");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(work + "/inside"), "plain\ncrash\nplain\nhang\n");
    std::vector<std::string> inside = outcomes();
    fs::remove_all(work + "/results");
    faulty_host plain;
    run = batch(plain, {"-j", "1"}, test_support::program_path("train_step"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(inside, outcomes());
    EXPECT_EQ(inside, std::vector<std::string>(4, "run-time error 106"));
}

// A runner that dies with no run of its own in progress (while it sends a
// record, or between two runs) leaves inputs that it took or would have
// taken without a record: the batch stops as when a worker dies, the runs
// recorded before it kept, and never ends as a success.
TEST_F(HostFaults, ARunnerThatDiesBetweenItsRunsStopsTheBatch) {
    struct {
        const char *fault;
        void (*arm)(faulty_host &);
    } cases[] = {
        {"a runner that exits while it sends its second record",
         [](faulty_host &h) { h.die_at_message = 2; }},
        {"a runner killed once it sent its first record", [](faulty_host &h) { h.killed_after_message = 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        fs::remove_all(work + "/results");
        fs::remove(work + "/inside");
        breaking_host host(work + "/inside");
        c.arm(host);
        outcome run = batch(host, {"-j", "1"}, "train_step");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind("batch_run: the record of a run was lost\n", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("batch_run: stopped: 1 of 3 runs finished"), std::string::npos) << run.err;
        EXPECT_EQ(outcomes(), std::vector<std::string>{"run-time error 106"});
    }
}

// A stop while a run inside a worker never ends (no time limit) ends its
// runner too: the batch is interrupted with the runs before it recorded.
TEST_F(HostFaults, AStopEndsARunnerWhoseRunDoesNotEnd) {
    write_file(work + "/in/b.in", "stop");
    breaking_host host(work + "/inside");
    outcome run = batch(host, {"-j", "1", "--timeout", "0"}, "train_step");
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_EQ(read_file(work + "/inside"), "plain\nstop\n");
    EXPECT_EQ(outcomes(), std::vector<std::string>{"run-time error 106"});
}

// A message is taken whole or not at all: every cut of a good one is
// incomplete, and every damaged length or field is malformed.
TEST(RunMessage, IsValidatedNeverTrusted) {
    batch::run_end end;
    end.record.sha256 = std::string(64, 'a');
    end.record.report_line = "Runtime error 201 at 0000:0000.";
    end.record.stdout_cut = true;
    end.record.outcome = batch::run_record::crashed;
    end.record.code = 11;
    std::string good = batch::encode_run(7, end);
    size_t index = 0;
    batch::run_end got;
    std::string pending = good + good;
    ASSERT_EQ(batch::decode_run(pending, index, got), batch::decoded::message);
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(got.record.report_line, end.record.report_line);
    EXPECT_TRUE(got.record.stdout_cut);
    EXPECT_EQ(got.record.outcome, batch::run_record::crashed);
    EXPECT_EQ(pending, good);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::string part = good.substr(0, cut);
        EXPECT_EQ(batch::decode_run(part, index, got), batch::decoded::incomplete) << cut;
    }
    auto with_length = [&](uint64_t length) {
        std::string bytes = good;
        std::memcpy(bytes.data(), &length, sizeof length);
        return bytes;
    };
    size_t kind_at = 16, outcome_at = 20, cut_at = 36, first_text_at = 37;
    auto with_int32 = [&](size_t at, int32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    auto with_byte = [&](size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto with_text_length = [&](uint64_t length) {
        std::string bytes = good;
        std::memcpy(bytes.data() + first_text_at, &length, sizeof length);
        return bytes;
    };
    std::string damaged[] = {
        with_length(0),                                         // shorter than its header
        with_length(8),                                         // the length alone
        with_length(first_text_at),                             // the header alone, no texts
        with_length(good.size() - 1),                           // a text past the end
        with_length(uint64_t{1} << 40),                         // longer than any record
        good.substr(0, good.size() - 1) + std::string(2, '\0'), // a byte left over, the length one more
        with_int32(kind_at, 9),                                 // an unknown kind
        with_int32(outcome_at, 99),                             // an unknown outcome
        with_int32(outcome_at, -1),                             // a negative outcome
        with_byte(cut_at, 2),                                   // a cut that is neither
        with_text_length(uint64_t{1} << 40),                    // a text far longer than the message
    };
    // The byte left over needs its length to say so.
    uint64_t longer = good.size() + 1;
    std::memcpy(damaged[5].data(), &longer, sizeof longer);
    for (std::string &bytes : damaged) {
        SCOPED_TRACE(&bytes - damaged);
        std::string kept = bytes;
        EXPECT_EQ(batch::decode_run(bytes, index, got), batch::decoded::malformed);
        EXPECT_EQ(bytes, kept);
    }
}

} // namespace
