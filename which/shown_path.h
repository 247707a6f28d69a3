// How a path is printed in a command that the user may paste into a shell, and wherever a
// report names the file: as a word that the shell reads back as exactly that path, and never
// with a byte that a terminal would act on (every byte below 0x20, and 0x7F).
#ifndef SOUNDEXT_SHOWN_PATH_H
#define SOUNDEXT_SHOWN_PATH_H

#include <string>

namespace which {

struct ShownPath {
    std::string text;  // the path as printed: no control byte in it
    bool pastes;       // pasted as one word of a command, `text` gives back the path exactly
};

// The path as one word of a POSIX shell command. Bare when it holds only ASCII letters,
// digits and / . _ - + , : @ % = and starts with none of - ~ =; else in single quotes, each
// single quote written as '\''; a path holding a control byte as $'...', with \xNN for each
// such byte and \' and \\ for a quote and a backslash. The empty path is ''. Always pastes.
ShownPath posix_shell_word(const std::string& path);

// The path as one argument of a cmd.exe command: bare when it holds only ASCII letters,
// digits and \ / . _ - + : @ ~, else in double quotes (a backslash before the closing quote
// doubled, so that the program reads it as one). cmd.exe expands % and ! even in quotes, a "
// ends the quotes and a control byte cannot be typed: such a path does not paste, and each
// control byte is shown as ?.
ShownPath cmd_word(const std::string& path);

// The path as the shell of the system this program is built for reads it: cmd.exe on
// Windows, a POSIX shell elsewhere.
inline ShownPath shown_path(const std::string& path) {
#ifdef _WIN32
    return cmd_word(path);
#else
    return posix_shell_word(path);
#endif
}

// Text that is no path to paste (a program's name as it was started), with each control byte
// shown as ?.
std::string printable(const std::string& text);

}  // namespace which

#endif
