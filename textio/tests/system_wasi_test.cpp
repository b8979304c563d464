// The WASI platform layer under its host: the refusals of names, the file
// calls in the folder the host hands the test, and the program's name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/system_descriptors.h"

namespace {

using namespace textio;

TEST(WasiErrors, ANameOutsideTheHostsFoldersIsDenied) {
    // ENOTCAPABLE is WASI's own error for a missing capability. It must end up as 5, the number
    // for access denied, and not as a general failure.
    EXPECT_EQ(sys::error_code(static_cast<uint32_t>(sys::counted_error(ENOTCAPABLE)), sys::operation::open),
              5);
    sys::refusal what = sys::refusal_of(ENOTCAPABLE);
    EXPECT_EQ(what.kind, sys::refusal_kind::denied);
    EXPECT_STREQ(what.words.data(), std::strerror(ENOTCAPABLE));
}

TEST(WasiName, IsTheProgramsFileWithoutItsEnding) {
    // The expected text is the name of the test binary, so renaming the binary means changing it
    // here too.
    EXPECT_STREQ(sys::program_name(), "system_wasi_test");
}

// A folder of each test's own in the folder the host preopened, emptied
// afterwards: CTest runs the tests side by side.
class WasiFiles : public testing::Test {
  protected:
    void SetUp() override {
        folder =
            std::string("system_wasi_test.") + testing::UnitTest::GetInstance()->current_test_info()->name();
        // A folder left by an interrupted run is accepted. errno is read only after mkdir has
        // failed, when it is meaningful.
        ASSERT_TRUE(mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) << std::strerror(errno);
    }
    void TearDown() override {
        // rmdir removes only empty folders, so a test that creates another file must add its name
        // here. Names that do not exist fail harmlessly, as the results are ignored.
        for (const char *name : {"a.txt", "b.txt"}) unlink(path(name).c_str());
        rmdir(path("inner").c_str());
        rmdir(folder.c_str());
    }
    std::string path(const char *name) const { return folder + "/" + name; }
    std::string folder;
};

TEST_F(WasiFiles, RefusalsHaveTheirNumbersAndKinds) {
    ASSERT_EQ(mkdir(path("inner").c_str(), 0777), 0);
    struct {
        std::string name;
        bool write;
        // Number and kind are checked separately because neither determines the other: a missing
        // file (2) and a missing folder (3) share one kind, while a folder opened as a file and a
        // name outside the host's folders share 5 but differ in kind.
        uint16_t code;
        sys::refusal_kind kind;
    } cases[] = {
        {path("missing.txt"), false, 2, sys::refusal_kind::missing},
        {path("no_folder/a.txt"), false, 3, sys::refusal_kind::missing},
        {path("no_folder/a.txt"), true, 3, sys::refusal_kind::missing},
        {path("inner"), false, 5, sys::refusal_kind::other},
        {path("inner"), true, 5, sys::refusal_kind::other},
        {"../outside.txt", false, 5, sys::refusal_kind::denied},
        {"../outside.txt", true, 5, sys::refusal_kind::denied},
    };
    for (const auto &c : cases) {
        uint16_t handle = 0;
        bool device = false, created = false;
        uint16_t code = c.write ? sys::open_write(c.name.c_str(), handle, device, created)
                                : sys::open_read(c.name.c_str(), handle);
        EXPECT_EQ(code, c.code) << c.name << (c.write ? " for writing" : " for reading");
        // Read straight after the open, before another call can replace the refusal it describes.
        sys::refusal what = sys::last_refusal();
        EXPECT_EQ(what.kind, c.kind) << c.name;
        EXPECT_NE(what.words[0], '\0') << c.name;
    }
}

TEST_F(WasiFiles, AFileIsWrittenEmptiedAndReadBack) {
    const std::string name = path("a.txt");
    uint16_t handle = 0;
    // device and created start as the opposite of what the first open must report, so an open that
    // leaves them unset fails the test.
    bool device = true, created = false, first = true;
    // The second text is shorter, 7 bytes after 21, so if reopening did not empty the file, the
    // tail of the first text would show up in the read below.
    for (const char *text : {"a longer first text\r\n", "short\r\n"}) {
        ASSERT_EQ(sys::open_write(name.c_str(), handle, device, created), 0);
        EXPECT_EQ(created, first);
        first = false;
        EXPECT_FALSE(device);
        EXPECT_FALSE(sys::is_character_device(handle));
        auto bytes = reinterpret_cast<const uint8_t *>(text);
        EXPECT_EQ(sys::write_block(handle, bytes, static_cast<uint16_t>(std::strlen(text)), false), 0);
        EXPECT_EQ(sys::close_handle(handle), 0);
    }
    ASSERT_EQ(sys::open_read(name.c_str(), handle), 0);
    uint8_t buffer[128];
    uint16_t got = 0;
    EXPECT_EQ(sys::read_block(handle, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), got), "short\r\n");
    // At the end of the file a read succeeds with a count of 0; it is not an error.
    EXPECT_EQ(sys::read_block(handle, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(sys::close_handle(handle), 0);

    sys::file_facts facts = sys::look_up_file(name.c_str());
    EXPECT_TRUE(facts.exists && facts.target_exists && facts.regular && facts.readable);
    EXPECT_FALSE(facts.symbolic_link);
    // This test never creates b.txt, and the folder belongs to it alone, so the name must be
    // unknown.
    EXPECT_FALSE(sys::look_up_file(path("b.txt").c_str()).exists);
}

} // namespace
