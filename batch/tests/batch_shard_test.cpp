// batch_run over many machines: --shard K/N splits a set by its result
// names, --merge joins the parts as one batch of the whole set leaves it or
// says why it cannot, and the recipes of the README and the man page (GNU
// parallel over ssh, a Slurm job array, a Kubernetes Indexed Job) run as
// written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "batch/tests/batch_fixture.h"

namespace {

using namespace batch_test;
// The journal's overload beside the report's below.
using batch_test::without_wall_times;

report_rows without_wall_times(report_rows rows) {
    for (auto &row : rows) row.erase("wall_ms");
    return rows;
}

// JSON Lines with their "wall_ms" members left out.
std::string without_json_wall_times(std::string text) {
    const std::string member = ",\"wall_ms\":";
    for (size_t at = text.find(member); at != std::string::npos; at = text.find(member, at)) {
        size_t end = text.find_first_not_of("0123456789.", at + member.size());
        text.erase(at, end - at);
    }
    return text;
}

// The rest of the line that holds `marker` after it, or "" when none holds it.
std::string after(const std::string &text, const std::string &marker) {
    size_t at = text.find(marker);
    if (at == std::string::npos) return "";
    at += marker.size();
    return text.substr(at, text.find('\n', at) - at);
}

std::set<std::string> names_in(const report_rows &rows) {
    std::set<std::string> names;
    for (const auto &row : rows) names.insert(row.at("name"));
    return names;
}

class BatchShards : public BatchRun {
  protected:
    // 300 inputs in two folders; one crashes, so that a batch of the whole
    // set exits 3 and its merge must too.
    void put_set() {
        for (int i = 0; i < 300; ++i)
            put((i % 2 == 0 ? "set/a/" : "set/b/") + std::to_string(1000 + i) + ".in",
                i == 17 ? "segv" : "case " + std::to_string(i));
    }

    // `merged` holds what the batch in `whole` left: rows (wall times
    // apart), result files and journal.
    void expect_same_batch(const std::string &whole, const std::string &merged, const std::string &report) {
        if (report == "report.csv") {
            EXPECT_EQ(without_wall_times(read_report(at(merged) + "/" + report)),
                      without_wall_times(read_report(at(whole) + "/" + report)));
        } else {
            EXPECT_EQ(without_json_wall_times(read_file(at(merged) + "/" + report)),
                      without_json_wall_times(read_file(at(whole) + "/" + report)));
        }
        auto files = [&](const std::string &folder) {
            auto all = tree(at(folder));
            all.erase(report);
            all.erase(".batch_run");
            return all;
        };
        EXPECT_EQ(files(merged), files(whole));
        EXPECT_EQ(without_wall_times(read_file(at(merged) + "/.batch_run")),
                  without_wall_times(read_file(at(whole) + "/.batch_run")));
    }

    // A shell script run in the test's folder with the variables given.
    batch_result shell(const std::string &script, std::vector<std::string> environment) {
        batch_program = "/bin/sh";
        extra_environment = std::move(environment);
        batch_result result = batch({"-c", script});
        batch_program.clear();
        extra_environment.clear();
        return result;
    }
};

TEST_F(BatchShards, PartsAreDisjointCoverTheSetAndDependOnNamesAlone) {
    put_set();
    std::vector<std::set<std::string>> parts;
    std::set<std::string> all;
    size_t total = 0;
    for (int k = 1; k <= 3; ++k) {
        std::string part = "p" + std::to_string(k), shard = std::to_string(k) + "/3";
        batch_result one =
            batch({FAKE_PROGRAM, "set/a", "set/b", "--shard", shard, "-j", "1", "-o", part, "-q"});
        // Listed the other way round, on more cores: the same part.
        batch_result other =
            batch({FAKE_PROGRAM, "set/b", "set/a", "--shard", shard, "-j", "3", "-o", "q", "-q"});
        parts.push_back(names_in(read_report(at(part) + "/report.csv")));
        // The crash (in set/b) makes its part's batch exit 3, and no other.
        int status = read_file(at(part) + "/report.csv").find("set/b/1017.in") != std::string::npos ? 3 : 0;
        EXPECT_EQ(one.status, status) << shard;
        EXPECT_EQ(other.status, status) << shard;
        EXPECT_EQ(names_in(read_report(at("q/report.csv"))), parts.back()) << shard;
        EXPECT_FALSE(parts.back().empty()) << shard;
        total += parts.back().size();
        all.insert(parts.back().begin(), parts.back().end());
    }
    EXPECT_EQ(total, 300u);
    EXPECT_EQ(all.size(), 300u);
}

TEST_F(BatchShards, AShardThatIsNoPartOfNIsRefused) {
    put("set/a.in", "a");
    for (const char *shard : {"0/3", "4/3", "3", "1/0", "0/0", "a/b", "1/3/", "-1/3", " 1/3", "1/ 3", "+1/3",
                              "1/1000001", "99999999999/3", ""}) {
        batch_result refused = batch({FAKE_PROGRAM, "set", "--shard", shard, "-o", "R"});
        EXPECT_EQ(refused.status, 2) << shard;
        EXPECT_EQ(lines_of(refused.err).size(), 1u) << refused.err;
        EXPECT_NE(refused.err.find("--shard wants K/N"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(at("R"))) << shard;
    }
    EXPECT_EQ(batch({FAKE_PROGRAM, "set", "--shard", "1/1000000", "-o", "R", "-q"}).status, 0);
}

TEST_F(BatchShards, TheMergeOfThePartsIsTheBatchOfTheWholeSet) {
    put_set();
    for (bool json : {false, true}) {
        std::vector<std::string> format =
            json ? std::vector<std::string>{"--json"} : std::vector<std::string>{};
        std::string report = json ? "report.jsonl" : "report.csv";
        auto args = [&](std::vector<std::string> words) {
            words.insert(words.end(), format.begin(), format.end());
            return words;
        };
        EXPECT_EQ(batch(args({FAKE_PROGRAM, "set/a", "set/b", "-o", "whole", "-q"})).status, 3);
        for (int k = 1; k <= 3; ++k)
            batch(args({FAKE_PROGRAM, "set/a", "set/b", "-q", "--shard", std::to_string(k) + "/3", "-o",
                        "part" + std::to_string(k)}));
        // The parts in any order; an earlier merge in the folder is replaced.
        batch_result merged = batch({"--merge", "-o", "merged", "part3", "part1", "part2"});
        EXPECT_EQ(merged.status, 3) << merged.err;
        EXPECT_NE(merged.err.find("no answer from set/b/1017.in (crashed by signal 11)"), std::string::npos)
            << merged.err;
        expect_same_batch("whole", "merged", report);
    }
    // The merged folder is a results folder as any other: checked against, and replaced by a batch.
    batch_result checked = batch({FAKE_PROGRAM, "set/a", "set/b", "-o", "again", "-q", "--check", "merged"});
    EXPECT_EQ(checked.status, 3);
    // All but the crash match.
    EXPECT_NE(checked.err.find("; 1 input differs from merged"), std::string::npos) << checked.err;
    put("set/a/1000.in", "changed");
    checked = batch({FAKE_PROGRAM, "set/a", "set/b", "-o", "again", "-q", "--check", "merged"});
    EXPECT_NE(checked.out.find("set/a/1000.in: train.out differs"), std::string::npos) << checked.out;
    EXPECT_EQ(batch({FAKE_PROGRAM, "set/a", "-o", "merged", "-q"}).status, 0);
    EXPECT_EQ(read_report(at("merged/report.csv")).size(), 150u);
}

// Each way parts fail to make one batch is refused, naming the input and the
// parts, before an earlier merge in the folder is touched.
TEST_F(BatchShards, PartsThatDoNotMakeOneBatchAreRefused) {
    for (int i = 0; i < 12; ++i) put("set/" + std::to_string(10 + i) + ".in", "case " + std::to_string(i));
    std::string other_program = at("other/train_step");
    fs::create_directories(at("other"));
    write_file(other_program, read_file(FAKE_PROGRAM) + std::string(1, '\0'));
    fs::permissions(other_program, fs::perms::owner_all);
    auto shard = [&](const std::string &program, const std::string &set, const std::string &which,
                     const std::string &part, bool json = false) {
        std::vector<std::string> words{program, set, "-q", "--shard", which, "-o", part};
        if (json) words.push_back("--json");
        EXPECT_EQ(batch(words).status, 0) << part;
    };
    for (int k = 1; k <= 3; ++k)
        shard(FAKE_PROGRAM, "set", std::to_string(k) + "/3", "p" + std::to_string(k));
    ASSERT_EQ(batch({"--merge", "-o", "out", "p1", "p2", "p3"}).status, 0);
    std::string earlier = read_file(at("out/report.csv"));
    fs::copy(at("p1"), at("p1copy"), fs::copy_options::recursive);
    shard(other_program, "set", "2/3", "p2other");
    shard(FAKE_PROGRAM, "set", "3/4", "p3of4");
    shard(FAKE_PROGRAM, "set", "3/3", "p3json", true);
    EXPECT_EQ(batch({FAKE_PROGRAM, "set", "-q", "-o", "unsharded"}).status, 0);
    put("more/set/99.in", "extra");
    for (const char *name : {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21"})
        put(std::string("more/set/") + name + ".in", read_file(at(std::string("set/") + name + ".in")));
    EXPECT_EQ(batch({FAKE_PROGRAM, "more/set", "-q", "--shard", "2/3", "-o", "p2more"}).status, 0);
    // A part whose batch lost a row, and one whose result was changed after it.
    fs::copy(at("p2"), at("p2short"), fs::copy_options::recursive);
    std::vector<std::string> rows = lines_of(read_file(at("p2short/report.csv")));
    std::string last_stem = fs::path(read_report(at("p2short/report.csv")).back().at("name")).stem();
    rows.pop_back();
    std::string shortened;
    for (const std::string &row : rows) shortened += row + "\n";
    write_file(at("p2short/report.csv"), shortened);
    fs::copy(at("p3"), at("p3changed"), fs::copy_options::recursive);
    std::string changed_stem = fs::path(read_report(at("p3changed/report.csv"))[0].at("name")).stem();
    write_file(at("p3changed/" + changed_stem + ".out"), "not what it wrote");

    struct {
        std::vector<std::string> parts;
        std::vector<std::string> said; // in the one line, in this order
    } cases[] = {
        {{"p1", "p2"},
         {"the input \"set/", "is missing: it is in shard 3/3, and no part given is that shard"}},
        {{"p1", "p2", "p3", "p1copy"}, {"\"p1\" (shard 1/3) and \"p1copy\" (shard 1/3) overlap"}},
        {{"p1", "p2", "p3", "./p1/"}, {"\"p1\" and \"./p1/\" overlap: they are one folder"}},
        {{"p1", "p2other", "p3"},
         {"\"p1\" (shard 1/3) and \"p2other\" (shard 2/3) come from different programs"}},
        {{"p1", "p2", "p3of4"}, {"\"p3of4\" (shard 3/4) split the set into different numbers of parts"}},
        {{"p1", "p2more", "p3"},
         {"\"p1\" (shard 1/3) and \"p2more\" (shard 2/3) disagree on the set: its input 1 is "
          "\"set/10.in\" in the one, \"more/set/10.in\" in the other"}},
        {{"p1", "p2short", "p3"},
         {"the input \"set/" + last_stem + ".in\" is missing from the part \"p2short\" (shard 2/3)",
          "--resume"}},
        {{"p1", "p2", "p3changed"},
         {"the results of the input \"set/" + changed_stem +
          ".in\" in the part \"p3changed\" (shard 3/3) are not"}},
        {{"p1", "p2", "p3json"}, {"two kinds, report.csv and report.jsonl"}},
        {{"p1", "p2", "unsharded"}, {"\"unsharded\" holds a batch that was not run with --shard K/N"}},
        {{"p1", "p2", "nowhere"}, {"no such results folder: \"nowhere\""}},
        {{"p1", "p2", "set"}, {"\"set\" holds no batch of batch_run"}},
    };
    for (const auto &refused : cases) {
        std::vector<std::string> words{"--merge", "-o", "out"};
        words.insert(words.end(), refused.parts.begin(), refused.parts.end());
        batch_result result = batch(words);
        SCOPED_TRACE(refused.parts.back());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(lines_of(result.err).size(), 1u) << result.err;
        size_t at_text = 0;
        for (const std::string &said : refused.said) {
            at_text = result.err.find(said, at_text);
            EXPECT_NE(at_text, std::string::npos) << result.err;
        }
        EXPECT_EQ(read_file(at("out/report.csv")), earlier);
    }
    // A batch still writing a part, or the merged folder, holds its lock: refused at once.
    for (const char *held : {"p2", "out"}) {
        int fd = open(at(held).c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        batch_result busy = batch({"--merge", "-o", "out", "p1", "p2", "p3"});
        close(fd);
        EXPECT_EQ(busy.status, 2) << held;
        EXPECT_NE(busy.err.find(std::string("\"") + held + "\" is in use"), std::string::npos) << busy.err;
        EXPECT_EQ(read_file(at("out/report.csv")), earlier);
    }
    // The part finished with --resume, as the refusal says, makes the set whole again.
    EXPECT_EQ(batch({FAKE_PROGRAM, "set", "-q", "--shard", "2/3", "-o", "p2short", "--resume"}).status, 0);
    EXPECT_EQ(batch({"--merge", "-o", "out", "p1", "p2short", "p3"}).status, 0);
    EXPECT_EQ(read_file(at("out/report.csv")).size(), earlier.size());
    batch_result into_part = batch({"--merge", "-o", "p1", "p1", "p2", "p3"});
    EXPECT_EQ(into_part.status, 2);
    EXPECT_NE(into_part.err.find("the merged folder \"p1\" is the part \"p1\""), std::string::npos)
        << into_part.err;
    batch_result with_options = batch({"--merge", "-o", "out", "-q", "p1"});
    EXPECT_EQ(with_options.status, 2);
    EXPECT_NE(with_options.err.find("--merge takes only -o and the parts' folders, not -q"),
              std::string::npos)
        << with_options.err;
    EXPECT_EQ(batch({"--merge", "-o", "out"}).status, 2);
}

// The recipe NAME as the README gives it: the indented block after its marker.
std::string readme_recipe(const std::string &name) {
    std::vector<std::string> lines = lines_of(read_file(std::string(SOURCE_DIR) + "/README.md"));
    auto marker = std::find(lines.begin(), lines.end(), "<!-- recipe: " + name + " -->");
    if (marker == lines.end()) return "";
    std::string text, blank;
    for (auto line = marker + 1; line != lines.end() && (line->empty() || line->rfind("    ", 0) == 0);
         ++line) {
        if (line->empty()) {
            blank += "\n";
            continue;
        }
        text += blank + line->substr(4) + "\n";
        blank.clear();
    }
    return text;
}

// The same recipe as the man page gives it, its escapes read as the page shows them.
std::string man_recipe(const std::string &name) {
    std::vector<std::string> lines = lines_of(read_file(std::string(SOURCE_DIR) + "/docs/man/batch_run.1"));
    auto marker = std::find(lines.begin(), lines.end(), ".\\\" recipe: " + name);
    if (marker == lines.end()) return "";
    auto begin = std::find(marker, lines.end(), ".nf"), end = std::find(begin, lines.end(), ".fi");
    std::string text;
    for (auto line = begin + (begin == lines.end() ? 0 : 1); line < end; ++line) {
        std::string shown = *line;
        for (auto [escape, meant] : {std::pair{"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}}) {
            for (size_t at = shown.find(escape); at != std::string::npos; at = shown.find(escape, at + 1))
                shown.replace(at, std::string(escape).size(), meant);
        }
        text += shown + "\n";
    }
    return text;
}

TEST(ShardRecipes, TheReadmeAndTheManPageGiveOneText) {
    for (const char *name : {"parallel", "slurm", "merge", "kubernetes"}) {
        EXPECT_NE(readme_recipe(name), "") << name;
        EXPECT_EQ(man_recipe(name), readme_recipe(name)) << name;
    }
}

class Recipes : public BatchShards {
  protected:
    // A test set that the real train_step answers in part, with run-time errors in part.
    void put_tests(const std::string &folder) {
        std::string example = read_file(std::string(SOURCE_DIR) + "/examples/train/train.in");
        for (int i = 0; i < 12; ++i)
            put(folder + "/" + std::to_string(10 + i) + "/train.in",
                i % 3 == 0 ? "case " + std::to_string(i) : example);
    }
    std::string path_with_batch_run(const std::string &before = "") {
        std::string folder = fs::path(test_support::program_path("batch_run")).parent_path();
        const char *path = std::getenv("PATH");
        return "PATH=" + before + folder + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }
    // The recipe's merge, then the same as one batch of the whole set here.
    void expect_merge_is_the_batch(const std::vector<std::string> &environment) {
        batch_result merged = shell(readme_recipe("merge"), environment);
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(batch({"train_step", "tests", "-q", "-o", "whole"}).status, 0);
        expect_same_batch("whole", "results", "report.csv");
    }
};

TEST_F(Recipes, GnuParallelRunsThePartsOnThreeHosts) {
    if (!fs::exists("/usr/bin/parallel") && !fs::exists("/usr/local/bin/parallel"))
        GTEST_SKIP() << "GNU parallel is not installed";
    // ssh as GNU parallel calls it (options, the host, "--", the command):
    // the command runs here, in the host's own folder. A login over ssh always
    // has SHELL set, and GNU parallel's remote side runs the command with it,
    // so the stand-in sets it too rather than pass on whatever the test has.
    put("stand-in/ssh",
        "#!/bin/sh\n"
        "while [ $# -gt 0 ]; do case \"$1\" in -l|-p|-o|-S|-i|-F) shift 2;; -*) shift;; *) break;; "
        "esac; done\n"
        "host=$1; shift\n"
        "[ \"$1\" = \"--\" ] && shift\n"
        "cd \"$HOSTS/$host\" || exit 255\n"
        "SHELL=/bin/sh; export SHELL\n"
        "exec sh -c \"$*\"\n");
    fs::permissions(at("stand-in/ssh"), fs::perms::owner_all);
    for (const char *host : {"host1", "host2", "host3"}) put_tests(std::string("hosts/") + host + "/tests");
    put_tests("tests");
    std::vector<std::string> environment{path_with_batch_run(at("stand-in") + ":"), "HOSTS=" + at("hosts"),
                                         "HOME=" + at("home")};
    batch_result ran = shell(readme_recipe("parallel"), environment);
    EXPECT_EQ(ran.status, 0) << ran.err;
    // Three hosts ran three parts, one each.
    std::set<std::string> parts;
    for (const char *host : {"host1", "host2", "host3"}) {
        size_t count = 0;
        for (const auto &entry : fs::directory_iterator(at(std::string("hosts/") + host)))
            if (entry.path().filename() != "tests") {
                parts.insert(entry.path().filename());
                ++count;
            }
        EXPECT_EQ(count, 1u) << host;
    }
    EXPECT_EQ(parts, (std::set<std::string>{"part1", "part2", "part3"}));
    EXPECT_EQ(batch({"train_step", "tests", "-q", "-o", "whole"}).status, 0);
    expect_same_batch("whole", "results", "report.csv");
}

TEST_F(Recipes, ASlurmJobArrayRunsThePartsByTheTasksIndex) {
    std::string script = readme_recipe("slurm");
    std::string range = after(script, "#SBATCH --array=");
    ASSERT_NE(range.find('-'), std::string::npos) << script;
    int first = std::stoi(range), last = std::stoi(range.substr(range.find('-') + 1));
    put_tests("tests");
    put("shards.sh", script);
    for (int task = first; task <= last; ++task) {
        batch_result ran =
            shell("sh shards.sh", {path_with_batch_run(), "SLURM_ARRAY_TASK_ID=" + std::to_string(task),
                                   "SLURM_ARRAY_TASK_COUNT=" + std::to_string(last - first + 1),
                                   "SLURM_ARRAY_TASK_MIN=" + std::to_string(first),
                                   "SLURM_ARRAY_TASK_MAX=" + std::to_string(last)});
        EXPECT_EQ(ran.status, 0) << ran.err;
    }
    expect_merge_is_the_batch({path_with_batch_run()});
}

TEST_F(Recipes, AKubernetesIndexedJobRunsThePartsByTheCompletionIndex) {
    // The pod's command line; the Job's completions are its count of parts.
    std::string command = readme_recipe("kubernetes");
    ASSERT_NE(command.find("))/"), std::string::npos) << command;
    int completions = std::stoi(command.substr(command.find("))/") + 3));
    ASSERT_EQ(completions, 8);
    put_tests("tests");
    for (int index = 0; index < completions; ++index) {
        batch_result ran =
            shell(command, {path_with_batch_run(), "JOB_COMPLETION_INDEX=" + std::to_string(index)});
        EXPECT_EQ(ran.status, 0) << ran.err;
    }
    expect_merge_is_the_batch({path_with_batch_run()});
}

} // namespace
