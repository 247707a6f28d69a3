// When a program waits for Enter before it ends, so that its window can be read.
//
// A program started from Explorer (a disk image dropped onto it, or a double click) gets a
// console window of its own, which closes the moment it ends. Started from a console (cmd,
// PowerShell, a shell), it shares that console with the shell and must end at once.
#ifndef SOUNDEXT_CONSOLE_WINDOW_H
#define SOUNDEXT_CONSOLE_WINDOW_H

namespace platform {

// `processes_on_console` is how many processes the console is attached to, this one included
// (0 when there is no console); `input_is_console` whether standard input reads from it. Only
// a console of this process's own, with its input there to press Enter on, is waited for.
constexpr bool waits_before_closing(unsigned long processes_on_console, bool input_is_console) {
    return processes_on_console == 1 && input_is_console;
}

}  // namespace platform

#endif
