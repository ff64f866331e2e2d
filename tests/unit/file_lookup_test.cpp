// Finding and reading the pictures: the folders in their order, letter case, names that are no
// file, a current folder that was deleted, and the errors a player reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace zelvor {
namespace {

namespace fs = std::filesystem;

// A backend that says where the program lies.
class PlacedBackend : public Backend {
  public:
    explicit PlacedBackend(std::string dir) : dir_(std::move(dir)) {}
    void advanceTo(Machine&, int64_t) override {}
    std::string programDir() override { return dir_; }

  private:
    std::string dir_;
};

// An installed tree under a fresh temporary folder: games/ holds the program, share/zelvor2/ the
// data, elsewhere/ is the folder the player starts from. The current folder moves there for the
// test and comes back after.
struct Tree {
    fs::path root, program, data, here, before;
    Tree() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() /
               ("zelvor2-lookup-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root);
        program = root / "games";
        data = root / "share" / "zelvor2";
        here = root / "elsewhere";
        for (const fs::path& p : {program, data, here}) fs::create_directories(p);
        before = fs::current_path();
        fs::current_path(here);
    }
    ~Tree() {
        fs::current_path(before);
        fs::remove_all(root);
    }
    static void put(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
};

// What fileOpen of name gives: the bytes read, or the run-time error.
struct Opened {
    std::string bytes, path;
    int code = 0;
    std::string message;
};

Opened open(Machine& m, const char* name) {
    Opened o;
    try {
        DosFile f = m.fileOpen(name);
        char buf[64];
        uint32_t got = m.fileRead(f, buf, sizeof buf);
        o.bytes.assign(buf, got);
        o.path = f.path;
        m.fileClose(f);
    } catch (const ProgramEnd& e) {
        o.code = e.code;
        o.message = e.message;
    }
    return o;
}

TEST(FileLookup, CurrentFolderThenBesideTheProgramThenTheInstalledDataFolder) {
    Tree t;
    PlacedBackend backend(t.program.string());
    Machine m(backend);
    EXPECT_EQ(m.searchDirs(),
              (std::vector<std::string>{t.here.string(), t.program.string(), t.data.string()}));

    Tree::put(t.data / "plan.pcx", "data");
    EXPECT_EQ(open(m, "plan.pcx").bytes, "data");
    Tree::put(t.program / "plan.pcx", "program");
    EXPECT_EQ(open(m, "plan.pcx").bytes, "program");
    Tree::put(t.here / "PLAN.PCX", "here");
    Opened o = open(m, "plan.pcx");
    EXPECT_EQ(o.bytes, "here");
    EXPECT_EQ(o.path, (t.here / "PLAN.PCX").string());
}

TEST(FileLookup, AMissingFileNamesEveryFolderLookedIn) {
    Tree t;
    PlacedBackend backend(t.program.string());
    Machine m(backend);
    Opened o = open(m, "plan.pcx");
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.message, "zelvor2: run-time error 2: file not found: plan.pcx (looked in " +
                             t.here.string() + ", " + t.program.string() + " and " +
                             t.data.string() + ")");

    // Started beside the program, that folder is named once.
    fs::current_path(t.program);
    EXPECT_EQ(open(m, "plan.pcx").message,
              "zelvor2: run-time error 2: file not found: plan.pcx (looked in " +
                  t.program.string() + " and " + t.data.string() + ")");
}

TEST(FileLookup, ADeletedCurrentFolderIsSkipped) {
    Tree t;
    const fs::path gone = t.root / "gone";
    fs::create_directories(gone);
    fs::current_path(gone);
    fs::remove(gone);
    PlacedBackend backend(t.program.string());
    Machine m(backend);
    EXPECT_EQ(m.searchDirs(), (std::vector<std::string>{t.program.string(), t.data.string()}));
    Opened o = open(m, "main.pcx");
    EXPECT_EQ(o.message, "zelvor2: run-time error 2: file not found: main.pcx (looked in " +
                             t.program.string() + " and " + t.data.string() + ")");
    Tree::put(t.program / "main.pcx", "beside");
    EXPECT_EQ(open(m, "main.pcx").bytes, "beside");
}

TEST(FileLookup, NamesThatDifferOnlyInCaseTakeTheExactOneElseTheFirstByByteValue) {
    Tree t;
    PlacedBackend backend(t.program.string());
    Machine m(backend);
    // Upper case sorts before lower case: "PLAN" < "Plan" < "plAN" < "plan".
    for (const char* n : {"plAN.pcx", "Plan.pcx", "PLAN.pcx"}) Tree::put(t.here / n, n);
    EXPECT_EQ(open(m, "plan.pcx").bytes, "PLAN.pcx");
    // A first name that is no file gives way to the next one.
    fs::remove(t.here / "PLAN.pcx");
    fs::create_directory(t.here / "PLAN.pcx");
    EXPECT_EQ(open(m, "plan.pcx").bytes, "Plan.pcx");
    // The exact name wins over all.
    Tree::put(t.here / "plan.pcx", "exact");
    EXPECT_EQ(open(m, "plan.pcx").bytes, "exact");
    // Only ASCII letters fold: other bytes must match as they are.
    Tree::put(t.here / "\xC3\x84.pcx", "umlaut");
    EXPECT_EQ(open(m, "\xC3\xA4.pcx").code, 2);
}

TEST(FileLookup, ANameThatIsNoFileIsSaidForWhatItIsWithoutBlocking) {
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
        {"a link to nothing", [](const fs::path& p) { fs::create_symlink("nowhere.pcx", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        c.make(t.here / "intro1.pcx");
        PlacedBackend backend(t.program.string());
        Machine m(backend);
        Opened o = open(m, "intro1.pcx");
        EXPECT_EQ(o.code, 5);
        EXPECT_EQ(o.message,
                  "zelvor2: run-time error 5: not a file: " + (t.here / "intro1.pcx").string() +
                      " is " + c.what + " (looked in " + t.here.string() + ", " +
                      t.program.string() + " and " + t.data.string() + ")");
        // The file beside the program is not hidden by it.
        Tree::put(t.program / "intro1.pcx", "real");
        EXPECT_EQ(open(m, "intro1.pcx").bytes, "real");
    }
}

TEST(FileLookup, AReadErrorNamesThePathAndTheReason) {
    Tree t;
    PlacedBackend backend(t.program.string());
    Machine m(backend);
    // A folder opened as a stream fails on the first read.
    DosFile f;
    f.name = "plan.pcx";
    f.path = t.here.string();
    f.f = std::fopen(f.path.c_str(), "rb");
    ASSERT_NE(f.f, nullptr);
    char buf[16];
    try {
        m.fileRead(f, buf, sizeof buf);
        ADD_FAILURE() << "a failed read must stop the program";
    } catch (const ProgramEnd& e) {
        EXPECT_EQ(e.code, 100);
        EXPECT_EQ(e.message, "zelvor2: run-time error 100: read error: " + t.here.string() +
                                 ": Is a directory");
    }
    std::fclose(f.f);
}

TEST(FileLookup, AFileThatMayNotBeReadIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Tree t;
    Tree::put(t.here / "main.pcx", "secret");
    fs::permissions(t.here / "main.pcx", fs::perms::none);
    PlacedBackend backend(t.program.string());
    Machine m(backend);
    Opened o = open(m, "main.pcx");
    EXPECT_EQ(o.code, 5);
    EXPECT_EQ(o.message, "zelvor2: run-time error 5: cannot open " +
                             (t.here / "main.pcx").string() + ": Permission denied");
}

}  // namespace
}  // namespace zelvor
