// Unit tests of the platform layer: the scratch directory's bookkeeping, shared by every
// platform (the Windows console handler cannot be driven from a test, so the clean-up it
// shares is checked here), and the terminal's encodings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#if __has_include(<iconv.h>)
#include <iconv.h>
#endif

#ifndef _WIN32
#include <signal.h>
#endif

#include "platform/console_encoding.h"
#include "extract/console_text.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        start_ = fs::current_path();
        // Other runs of this test may share the temporary directory.
        dir_ = fs::temp_directory_path() / ("soundext-platform-test-" + std::to_string(std::random_device()()));
        ASSERT_TRUE(fs::create_directory(dir_));
        fs::current_path(dir_);
    }
    void TearDown() override {
        scratch_.remove();
        fs::current_path(start_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path start_, dir_;
    platform::ScratchDir scratch_{platform::Directory()};  // in the current directory
};

bool is_scratch_name(const std::string& name) {
    if (name.size() != 25 || name.compare(0, 9, "soundext-") != 0 || name.compare(21, 4, ".tmp") != 0)
        return false;
    for (int i = 9; i < 21; ++i) {
        char c = name[static_cast<std::size_t>(i)];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

void write_some(std::FILE* file) {
    ASSERT_NE(file, nullptr);
    std::fputs("half", file);
    std::fclose(file);
}

TEST_F(Scratch, AFileLivesAsLongAsItsObjectAndTheCleanUpTakesWhatIsLeft) {
    {
        platform::ScratchFile scratch(scratch_, "ADPCM");
        ASSERT_TRUE(scratch.ready());
        std::vector<std::string> made = entries();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_TRUE(is_scratch_name(made[0])) << made[0];
        EXPECT_EQ(std::string(scratch_.name()), made[0]);
        write_some(scratch.create());
        EXPECT_TRUE(fs::is_regular_file(dir_ / made[0] / "ADPCM"));
    }
    // Gone with its object; the directory stays for the next file.
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir_ / entries()[0]));

    // What an interruption does: the file being written and the directory both go.
    const std::string first = scratch_.name();
    {
        platform::ScratchFile scratch(scratch_, "PMD");
        write_some(scratch.create());
        EXPECT_TRUE(scratch_.remove());
        EXPECT_TRUE(entries().empty());
    }
    EXPECT_TRUE(entries().empty());

    // A file moved over its final name stays; the next directory has another name: names are
    // drawn, not counted.
    {
        platform::ScratchFile scratch(scratch_, "MUS000");
        write_some(scratch.create());
        EXPECT_TRUE(scratch.move_to(platform::Directory(), "MUS000"));
    }
    std::vector<std::string> again = entries();
    ASSERT_EQ(again.size(), 2u);
    const std::string second = again[0] == "MUS000" ? again[1] : again[0];
    EXPECT_TRUE(is_scratch_name(second));
    EXPECT_NE(second, first);
    EXPECT_TRUE(scratch_.remove());
    EXPECT_EQ(entries(), std::vector<std::string>{"MUS000"});
}

TEST_F(Scratch, ADirectoryThatCannotBeRemovedIsReportedByName) {
    ASSERT_TRUE(scratch_.make());
    const std::string name = scratch_.name();
    write_some(std::fopen((name + "/stranger").c_str(), "wb"));
    EXPECT_FALSE(scratch_.remove());
    EXPECT_EQ(scratch_.name(), name);
    EXPECT_TRUE(fs::exists(dir_ / name / "stranger"));
    EXPECT_TRUE(scratch_.remove());  // forgotten: not reported twice
}

#ifdef __linux__
// The descriptors this process has open, as the kernel lists them.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for (auto at = fs::directory_iterator("/proc/self/fd"); at != fs::directory_iterator(); ++at) ++count;
    return count;
}

TEST_F(Scratch, MakingAndRemovingTheDirectoryLeavesNoDescriptorOpen) {
    if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd here";
    const std::size_t before = open_descriptors();
    ASSERT_TRUE(scratch_.make());
    EXPECT_TRUE(scratch_.remove());
    EXPECT_EQ(open_descriptors(), before);
}
#endif

// ---------------------------------------------------------------------------------------------
// Signal dispositions around a run

#ifndef _WIN32
void count_signal(int) {}

void (*handler_of(int signal_number))(int) {
    struct sigaction now;
    sigaction(signal_number, nullptr, &now);
    return now.sa_handler;
}

// A run embedded in another program (a fuzzer, say) hands back every disposition it found; a
// signal the process was started to ignore (SIGHUP under nohup) stays ignored during the run;
// SIGXFSZ is ignored only while the run writes, so that a file size limit fails a write instead.
TEST(Interruptions, ARunLeavesEveryDispositionAsItFoundIt) {
    struct Case {
        int signal_number;
        void (*before)(int);
        bool caught_during;  // the run's clean-up handler is in place while it goes on
        void (*during)(int);  // otherwise: what is in place
    };
    const Case cases[] = {
        {SIGUSR1, count_signal, true, nullptr},
        {SIGTERM, SIG_DFL, true, nullptr},
        {SIGHUP, SIG_IGN, false, SIG_IGN},
        {SIGXFSZ, SIG_DFL, false, SIG_IGN},
    };
    struct sigaction saved[sizeof cases / sizeof cases[0]];
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        struct sigaction set;
        std::memset(&set, 0, sizeof set);
        set.sa_handler = cases[i].before;
        sigemptyset(&set.sa_mask);
        ASSERT_EQ(sigaction(cases[i].signal_number, &set, &saved[i]), 0);
    }

    platform::watch_interruptions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal_number);
        struct sigaction now;
        sigaction(c.signal_number, nullptr, &now);
        if (c.caught_during) {
            EXPECT_NE(now.sa_flags & SA_SIGINFO, 0);
        } else {
            EXPECT_EQ(now.sa_flags & SA_SIGINFO, 0);
            EXPECT_EQ(now.sa_handler, c.during);
        }
    }
    platform::stop_watching_interruptions();

    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].signal_number);
        EXPECT_EQ(handler_of(cases[i].signal_number), cases[i].before);
        sigaction(cases[i].signal_number, &saved[i], nullptr);
    }
}

// A program that watches for the whole of its work, around runs that each watch for their own:
// only the outermost stop hands the signal back.
TEST(Interruptions, WatchingNests) {
    struct sigaction set, saved;
    std::memset(&set, 0, sizeof set);
    set.sa_handler = count_signal;
    sigemptyset(&set.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &set, &saved), 0);
    auto caught = [] {
        struct sigaction now;
        sigaction(SIGUSR1, nullptr, &now);
        return (now.sa_flags & SA_SIGINFO) != 0;
    };
    platform::watch_interruptions();
    for (int run = 0; run < 2; ++run) {
        platform::watch_interruptions();
        platform::stop_watching_interruptions();
        EXPECT_TRUE(caught()) << "after run " << run;
    }
    platform::stop_watching_interruptions();
    EXPECT_EQ(handler_of(SIGUSR1), count_signal);
    platform::stop_watching_interruptions();  // one stop too many changes nothing
    EXPECT_EQ(handler_of(SIGUSR1), count_signal);
    sigaction(SIGUSR1, &saved, nullptr);
}
#endif

// ---------------------------------------------------------------------------------------------
// Encodings on a terminal

TEST(TerminalEncoding, TheLocaleNameDecides) {
    using platform::TerminalEncoding;
    const struct {
        const char* locale;
        TerminalEncoding expected;
    } cases[] = {
        {"ja_JP.SJIS", TerminalEncoding::shift_jis},     {"ja_JP.Shift_JIS", TerminalEncoding::shift_jis},
        {"ja_JP.shift-jis", TerminalEncoding::shift_jis}, {"ja_JP.CP932", TerminalEncoding::shift_jis},
        {"ja_JP.Windows-31J", TerminalEncoding::shift_jis}, {"ja_JP.PCK", TerminalEncoding::shift_jis},
        {"ja_JP.MS_Kanji", TerminalEncoding::shift_jis},
        {"ja_JP.eucJP", TerminalEncoding::euc_jp},       {"ja_JP.EUC-JP@x", TerminalEncoding::euc_jp},
        {"ja_JP.ujis", TerminalEncoding::euc_jp},        {"ja_JP.UTF-8", TerminalEncoding::utf8},
        {"C", TerminalEncoding::utf8},                   {"POSIX", TerminalEncoding::utf8},
        {"ja_JP", TerminalEncoding::utf8},               {"", TerminalEncoding::utf8},
        {"x.sjisx", TerminalEncoding::utf8},             {"x.eucjpeucjpeucjpeucjp", TerminalEncoding::utf8},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::encoding_of_locale(c.locale), c.expected) << c.locale;
}

#if __has_include(<iconv.h>)
TEST(TerminalEncoding, EucJpIsWhatAConverterMakesOfTheShiftJisText) {
    iconv_t convert = iconv_open("EUC-JP", "SHIFT_JIS");
    if (convert == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "the C library has no Shift_JIS to EUC-JP converter here (a static build has none)";
    std::vector<std::string> texts;
    for (const ConsoleText& text : kAllConsoleTexts) texts.push_back(text.shift_jis);
    texts.push_back("ASCII \xB1\xB2\x88\x9F\x9F\x40\xE0\x40\xEA\xA4");  // half-width kana, row and cell edges
    for (const std::string& text : texts) {
        std::string in = text;
        std::string expected(4 * in.size(), '\0');
        char* in_at = &in[0];
        char* out_at = &expected[0];
        std::size_t in_left = in.size(), out_left = expected.size();
        ASSERT_NE(iconv(convert, &in_at, &in_left, &out_at, &out_left), static_cast<std::size_t>(-1)) << text;
        expected.resize(expected.size() - out_left);
        std::string actual;
        platform::euc_jp_from_shift_jis(text.c_str(), [&actual](char byte) { actual += byte; });
        EXPECT_EQ(actual, expected);
    }
    iconv_close(convert);
}
#endif

}  // namespace
