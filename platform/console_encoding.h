// Which Japanese encoding a terminal's locale asks for, and the EUC-JP form of Shift_JIS text.
#ifndef SOUNDEXT_CONSOLE_ENCODING_H
#define SOUNDEXT_CONSOLE_ENCODING_H

#include <cstring>
#include <initializer_list>

namespace platform {

enum class TerminalEncoding { utf8, shift_jis, euc_jp };

// The encoding that a locale name such as "ja_JP.SJIS" or "ja_JP.eucJP@euro" names by its
// codeset, told apart whatever the case and with '-' and '_' left out; UTF-8 for any other
// name or none.
inline TerminalEncoding encoding_of_locale(const char* locale) {
    if (locale == nullptr) return TerminalEncoding::utf8;
    const char* dot = std::strchr(locale, '.');
    if (dot == nullptr) return TerminalEncoding::utf8;
    char codeset[16] = {};  // longer than any name looked for
    std::size_t length = 0;
    for (const char* c = dot + 1; *c != '\0' && *c != '@'; ++c) {
        if (*c == '-' || *c == '_') continue;
        if (length + 1 == sizeof codeset) return TerminalEncoding::utf8;
        codeset[length++] = (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
    }
    for (const char* name : {"sjis", "shiftjis", "cp932", "windows31j", "pck", "mskanji"})
        if (std::strcmp(codeset, name) == 0) return TerminalEncoding::shift_jis;
    for (const char* name : {"eucjp", "ujis", "eucjpms"})
        if (std::strcmp(codeset, name) == 0) return TerminalEncoding::euc_jp;
    return TerminalEncoding::utf8;
}

// Shift_JIS text in EUC-JP: a double-byte character's lead and trail bytes name a row and a
// cell of JIS X 0208, which EUC-JP writes as two bytes with the high bit set; a half-width
// katakana byte gets its 0x8E prefix; ASCII stays as it is. A byte that starts no character
// is left as it is. Each byte goes to `put`.
template <typename Put>
void euc_jp_from_shift_jis(const char* text, Put put) {
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != 0; ++at) {
        const unsigned lead = *at;
        const bool double_byte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF);
        const unsigned trail = double_byte ? at[1] : 0;
        if (double_byte && trail >= 0x40 && trail <= 0xFC && trail != 0x7F) {
            unsigned row = 2 * ((lead >= 0xE0 ? lead - 0x40 : lead) - 0x81) + 1;  // 1 to 94
            unsigned cell;                                                      // 1 to 94
            if (trail >= 0x9F) {
                ++row;
                cell = trail - 0x9F + 1;
            } else {
                cell = trail - 0x40 + 1 - (trail > 0x7F ? 1 : 0);
            }
            put(static_cast<char>(0xA0 + row));
            put(static_cast<char>(0xA0 + cell));
            ++at;
        } else if (lead >= 0xA1 && lead <= 0xDF) {
            put(static_cast<char>(0x8E));
            put(static_cast<char>(lead));
        } else {
            put(static_cast<char>(lead));
        }
    }
}

}  // namespace platform

#endif
