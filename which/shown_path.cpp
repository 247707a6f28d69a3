#include "which/shown_path.h"

#include <cstring>

namespace which {

namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool is_ascii_alnum(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// True when every byte is an ASCII letter or digit or one of `others`.
bool only_plain(const std::string& path, const char* others) {
    for (char ch : path) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (!is_ascii_alnum(byte) && (byte == 0 || std::strchr(others, byte) == nullptr)) return false;
    }
    return true;
}

bool holds_control(const std::string& path) {
    for (char ch : path)
        if (is_control(static_cast<unsigned char>(ch))) return true;
    return false;
}

}  // namespace

ShownPath posix_shell_word(const std::string& path) {
    // A leading = is quoted too: zsh takes "=name" for the path of the command "name".
    if (!path.empty() && std::strchr("-~=", path[0]) == nullptr && only_plain(path, "/._-+,:@%="))
        return {path, true};

    if (!holds_control(path)) {
        std::string text = "'";
        for (char ch : path) text += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        return {text + "'", true};
    }

    // Inside $'...' a backslash starts an escape: \xNN is the byte NN (never more than two
    // digits), \' a quote and \\ a backslash; every other byte stands for itself.
    static const char kHex[] = "0123456789abcdef";
    std::string text = "$'";
    for (char ch : path) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (is_control(byte)) {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0x0F];
        } else if (ch == '\'' || ch == '\\') {
            text += '\\';
            text += ch;
        } else {
            text += ch;
        }
    }
    return {text + "'", true};
}

ShownPath cmd_word(const std::string& path) {
    if (!path.empty() && only_plain(path, "\\/._-+:@~")) return {path, true};

    // Within double quotes cmd.exe takes & | < > ( ) ^ and spaces as they are, but it still
    // expands %NAME% and, where delayed expansion is on, !NAME!; a " would end the quotes.
    bool pastes = true;
    std::string text = "\"";
    for (char ch : path) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (is_control(byte) || ch == '%' || ch == '!' || ch == '"') pastes = false;
        text += is_control(byte) ? '?' : ch;
    }
    // The program reads backslashes before a " as escapes: doubled, they stay in the path.
    std::size_t backslashes = 0;
    while (backslashes < path.size() && path[path.size() - 1 - backslashes] == '\\') ++backslashes;
    text.append(backslashes, '\\');
    return {text + "\"", pastes};
}

std::string printable(const std::string& text) {
    std::string shown = text;
    for (char& ch : shown)
        if (is_control(static_cast<unsigned char>(ch))) ch = '?';
    return shown;
}

}  // namespace which
