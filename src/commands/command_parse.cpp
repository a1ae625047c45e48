// Command word extraction, parameter splitters and word classifiers.
#include "commands/command_parse.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/text_utils.h"

namespace {
// The word starts at p itself; the splitters have no "/" before their text.
const char* ExtractWordAt(int size, char* word, const char* p) {
    int n = 0;
    while (*p && *p != ' ' && *p != '=' && n < size - 1) word[n++] = *p++;
    word[n] = 0;
    // At the end of the text p stays on the terminating zero; stepping on from there would read
    // past the string.
    if (!*p) return p;
    // Just one delimiter is dropped, so "a = b" gives the word "a" and the rest "= b".
    ++p;  // the delimiter, or the character after a word that was cut
    while (*p == ' ') ++p;
    return p;
}
}  // namespace

const char* ExtractCommandWord(int size, char* word, const char* line) {
    return ExtractWordAt(size, word, line + 1);
}

int ParseNumberAndText(const char* text, int& number, char* field, int size) {
    char word[CommandWordSize];
    const char* rest = ExtractWordAt(CommandWordSize, word, text);
    number = ParseInt(word);
    // Cleared before the check below, so a refusal with 41 leaves field empty, though number is
    // already written.
    std::memset(field, 0, size);
    if (!*rest) return 41;
    CopyFixedText(field, rest, size);
    return 0;
}

int ParseCharAndText(const char* text, char& character, char* field) {
    char word[CommandWordSize];
    const char* rest = ExtractWordAt(CommandWordSize, word, text);
    // A blank or "=" in front ends the word at once, so its length is 0 and it is refused as well.
    // Both refusals leave character and field untouched.
    if (std::strlen(word) != 1) return 47;
    if (!*rest) return 41;
    character = word[0] >= 'a' && word[0] <= 'z' ? static_cast<char>(word[0] - 32) : word[0];
    std::memset(field, 0, 16);
    CopyFixedText(field, rest, 16);
    return 0;
}

namespace {
// Returns the position plus one, which keeps 0 free for no match: "WS" sits at position 3 and
// gives 4.
int IndexOfWord(const char* word, const char* const* words, int count) {
    for (int i = 0; i < count; ++i)
        if (strcasecmp(word, words[i]) == 0) return i + 1;
    return 0;
}
}  // namespace

int ClassifyRelayCommand(const char* word) {
    static const char* const words[] = {"m", "find", "w", "ws", "i"};
    return IndexOfWord(word, words, 5);
}

int ClassifyRaceLengthCommand(const char* word) {
    static const char* const words[] = {"qual", "laps", "hours", "wind"};
    return IndexOfWord(word, words, 4);
}

std::string MaskedCommandLine(const char* line) {
    char word[CommandWordSize];
    const char* param = ExtractCommandWord(CommandWordSize, word, line);
    if (line[0] != '/' || strcasecmp(word, "pass") != 0) return line;
    // The row of stars has a fixed length, so it does not give away how long the password is.
    return *param ? "/pass ********" : "/pass";
}
