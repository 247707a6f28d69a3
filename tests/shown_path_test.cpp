// Unit tests of how soundext-which prints a path: both shells' forms on every host, worked out
// by hand, and the POSIX form read back by a real shell where one is at hand.
#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "which/shown_path.h"

namespace {

using which::ShownPath;

// One expectation of a quoting function: the raw path, the exact text it must produce, and whether
// that text, pasted into the shell, gives the path back.
struct Case {
    const char* what;
    std::string path;
    std::string shown;
    // False where the shell would change the word however it is quoted, as cmd.exe does with %, !,
    // a double quote, or a control byte shown as "?".
    bool pastes;
};

// "ゲーム 1.d88" in UTF-8.
const std::string kJapanese = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 1.d88";

// Plain signs stay bare; anything else goes in single quotes with each quote written '\''. A
// control byte switches the word to $'...' with two-digit \x escapes, so "\x01" followed by "1f"
// cannot run into one escape.
const Case kPosixCases[] = {
    {"plain", "game.d88", "game.d88", true},
    {"every plain sign", "../a/b_c-d+e,f:g@h%i=j.D88", "../a/b_c-d+e,f:g@h%i=j.D88", true},
    {"space", "my games.d88", "'my games.d88'", true},
    {"quote", "it's.d88", "'it'\\''s.d88'", true},
    {"dollar", "$HOME.d88", "'$HOME.d88'", true},
    {"backquote", "`id`.d88", "'`id`.d88'", true},
    {"semicolon", "x;touch PWNED;.d88", "'x;touch PWNED;.d88'", true},
    {"glob", "*.d88", "'*.d88'", true},
    {"leading dash", "-rf.d88", "'-rf.d88'", true},
    {"leading tilde", "~/game.d88", "'~/game.d88'", true},
    {"leading equals sign, which zsh expands", "=ls", "'=ls'", true},
    {"dash and tilde inside", "a-b~c.d88", "'a-b~c.d88'", true},
    {"Japanese with a space", kJapanese, "'" + kJapanese + "'", true},
    {"line feed", "a\nb.d88", "$'a\\x0ab.d88'", true},
    {"escape", "\x1B[31mred.d88", "$'\\x1b[31mred.d88'", true},
    {"delete", "del\x7F.d88", "$'del\\x7f.d88'", true},
    {"tab, quote and backslash", "it's\t\\1.d88", "$'it\\'s\\x09\\\\1.d88'", true},
    {"a hex digit after an escaped byte", "\x01" "1f", "$'\\x011f'", true},
    {"empty", "", "''", true},
};

// A backslash just before the closing double quote is doubled, so "C:\My Games\" ends in \\" and
// the quote still closes the word; backslashes elsewhere stay as they are.
const Case kCmdCases[] = {
    {"plain", "game.d88", "game.d88", true},
    {"drive and backslashes", "C:\\Games\\GAME~1.D88", "C:\\Games\\GAME~1.D88", true},
    {"space", "my games.d88", "\"my games.d88\"", true},
    {"cmd's signs, taken as they are in quotes", "a&b|c<d>e^f(1);g,h=i's.d88", "\"a&b|c<d>e^f(1);g,h=i's.d88\"", true},
    {"backslash before the closing quote", "C:\\My Games\\", "\"C:\\My Games\\\\\"", true},
    {"backslashes inside", "a b\\\\c", "\"a b\\\\c\"", true},
    {"Japanese with a space", kJapanese, "\"" + kJapanese + "\"", true},
    {"percent", "100%.d88", "\"100%.d88\"", false},
    {"variable", "%PATH%.d88", "\"%PATH%.d88\"", false},
    {"exclamation mark", "wow!.d88", "\"wow!.d88\"", false},
    {"double quote", "a\"b.d88", "\"a\"b.d88\"", false},
    {"line feed", "a\nb.d88", "\"a?b.d88\"", false},
    {"escape and delete", "\x1B[31m\x7F", "\"?[31m?\"", false},
    {"empty", "", "\"\"", true},
};

TEST(ShownPath, PosixShellWord) {
    for (const Case& c : kPosixCases) {
        SCOPED_TRACE(c.what);
        const ShownPath shown = which::posix_shell_word(c.path);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_EQ(shown.pastes, c.pastes);
    }
}

TEST(ShownPath, CmdWord) {
    for (const Case& c : kCmdCases) {
        SCOPED_TRACE(c.what);
        const ShownPath shown = which::cmd_word(c.path);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_EQ(shown.pastes, c.pastes);
    }
}

TEST(ShownPath, TheBuildsShellAndPrintableText) {
#ifdef _WIN32
    EXPECT_EQ(which::shown_path("my games.d88").text, "\"my games.d88\"");
#else
    EXPECT_EQ(which::shown_path("my games.d88").text, "'my games.d88'");
#endif
    // ESC, line feed and DEL each become "?", while the three UTF-8 bytes of one character pass
    // through unchanged.
    EXPECT_EQ(which::printable("soundext-\x1B[2Jwhich\n\x7F\xE3\x82\xB2"), "soundext-?[2Jwhich??\xE3\x82\xB2");
}

#ifndef _WIN32
// What bash makes of `word`, as printf gives it back: the bytes of the one argument it reads.
bool read_back_by_bash(const std::string& word, std::string& argument) {
    // ends[0] is read by the test; ends[1] becomes bash's standard output.
    int ends[2];
    if (pipe(ends) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child closes both original ends after dup2, so its only write end is fd 1.
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        // One argument and its end marked, so that a word split in two shows.
        const std::string script = "printf '%s|' " + word;
        // --norc and --noprofile keep start files from changing what the word becomes.
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-c", script.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; status 127 makes the check below return false.
        _exit(127);
    }
    // With the parent's write end closed, read returns 0 once bash exits and its fd 1 closes.
    close(ends[1]);
    argument.clear();
    char buffer[256];
    // A read error ends the loop early; the text read so far is kept.
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) break;
        argument.append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    // A failed fork gives pid -1: no child writes, the read ends at once, and pid > 0 makes the
    // result false.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ShownPath, BashReadsTheWordBackAsThePath) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash here";
    for (const Case& c : kPosixCases) {
        SCOPED_TRACE(c.what);
        std::string argument;
        ASSERT_TRUE(read_back_by_bash(which::posix_shell_word(c.path).text, argument));
        // printf puts "|" after each argument, so a word split in two would show two bars; the
        // empty path's '' gives just "|".
        EXPECT_EQ(argument, c.path + "|");
    }
}
#endif

}  // namespace
