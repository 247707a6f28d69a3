// The programs' Japanese console text: the Shift_JIS bytes written wherever a program or a file
// reads them, and the same text in UTF-8 for a terminal that shows UTF-8.
#ifndef SOUNDEXT_CONSOLE_TEXT_H
#define SOUNDEXT_CONSOLE_TEXT_H

struct ConsoleText {
    const char* shift_jis;
    const char* utf8;
};

// The D88 file cannot be opened.
constexpr ConsoleText kOpenFailed = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\n",
    u8"ファイルをオープンできません\n"};

// A read of the D88 file failed with an error.
constexpr ConsoleText kReadFailed = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8"
    "\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n",
    u8"ファイルの読み込みに失敗しました.\n"};

// The MUS directory sector cannot be read.
constexpr ConsoleText kDirectoryFailed = {
    "\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD"
    "\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n",
    u8"ディレクトリの読み込みに失敗しました.\n"};

// Follows the name of whatever could not be written.
constexpr ConsoleText kWriteFailedSuffix = {
    "\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD.\n",
    u8"の書き込みに失敗しました.\n"};

// Follows the name of the scratch directory when it cannot be removed.
constexpr ConsoleText kRemoveFailedSuffix = {
    "\x82\xCC\x8D\xED\x8F\x9C\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD.\n",
    u8"の削除に失敗しました.\n"};

// What the listing is written to, named in the write-failure message when it cannot be.
constexpr ConsoleText kStandardOutput = {"\x95\x57\x8F\x80\x8F\x6F\x97\xCD", u8"標準出力"};

// The D88 file holds no disk image of the number asked for.
constexpr ConsoleText kNoSuchDisk = {
    "\x83\x66\x83\x42\x83\x58\x83\x4E\x83\x43\x83\x81\x81\x5B\x83\x57\x82\xAA\x82\xA0"
    "\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\n",
    u8"ディスクイメージがありません.\n"};

constexpr ConsoleText kAllConsoleTexts[] = {kOpenFailed, kReadFailed, kDirectoryFailed,
                                            kWriteFailedSuffix, kStandardOutput, kRemoveFailedSuffix,
                                            kNoSuchDisk};

#endif
