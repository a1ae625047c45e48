/*
 * Keeps one text pointer per table row and hands those pointers out as the interface texts in the
 * current language. ResetTranslations points each slot at its English default and builds the key
 * and number lookups, so it has to run before a file is loaded or a numbered text is asked for.
 * LoadLanguage then keeps the whole language file in memory and points the slots of accepted lines
 * straight into it. A pointer from GetText may therefore dangle after the next reset or load. The
 * remaining functions write the English file, read a language's title and pick a default language.
 */
#include "core/translations.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <strings.h>

#include "core/code_pages.h"
#include "core/message_sink.h"
#include "platform/system/files.h"

TranslationState gTranslations;

// Row order matters: DefaultLanguageFor settles equal scores in favour of the earlier row. The
// sister name is copied into the state when the language is loaded.
const LanguageRow kLanguages[kLanguageCount] = {
    {"Deutsch", 0x07, {}, nullptr},
    {"Portuguese", 0x16, {2}, "Brazilian"},
    {"French", 0x0C, {}, nullptr},
    {"Suomi", 0x0B, {}, nullptr},
    {"Norsk", 0x14, {}, nullptr},
    {"Nederlands", 0x13, {}, nullptr},
    {"Catalan", 0x03, {}, nullptr},
    {"Turkish", 0x1F, {}, nullptr},
    {"Castellano", 0x0A, {}, "Latino"},
    {"Italiano", 0x10, {}, nullptr},
    {"Dansk", 0x06, {}, nullptr},
    {"Czech", 0x05, {}, nullptr},
    {"Russian", 0x19, {}, nullptr},
    {"Estonian", 0x25, {}, nullptr},
    {"Serbian", 0x1A, {2, 3, 6, 7}, "Croatian"},
    {"Greek", 0x08, {}, nullptr},
    {"Polski", 0x15, {}, nullptr},
    {"Croatian", 0x1A, {1, 4}, "Serbian"},
    {"Hungarian", 0x0E, {}, nullptr},
    {"Brazilian", 0x16, {1}, "Portuguese"},
    {"Swedish", 0x1D, {}, nullptr},
    {"Slovak", 0x1B, {}, nullptr},
    {"Galego", 0x56, {}, nullptr},
    {"Slovenski", 0x24, {}, nullptr},
    {"Belarussian", 0x23, {}, nullptr},
    {"Latvian", 0x26, {}, nullptr},
    {"Lithuanian", 0x27, {}, nullptr},
    {"Traditional_Chinese", 0x04, {1, 3, 5}, nullptr},
    {"Simplified_Chinese", 0x04, {2, 4}, nullptr},
    {"Japanese", 0x11, {}, nullptr},
    {"Korean", 0x12, {}, nullptr},
    {"Bulgarian", 0x02, {}, nullptr},
    {"Latino", 0x0A, {}, "Castellano"},
    {"Ukrainian", 0x22, {}, nullptr},
    {"Indonesian", 0x21, {}, nullptr},
    {"Romanian", 0x18, {}, nullptr},
};

namespace {

constexpr int kMaxLineLength = 127;
constexpr char kCodepageLetters[] = "LETBJCGHSK";

std::string LanguagePath(const char* name) {
    return gTranslations.dataFolder + "/language/" + name + ".txt";
}

// Splits a text buffer into lines in place: line ends become terminators, lines are cut to 127 characters.
template <typename Fn>
void ForEachLine(std::vector<char>& buffer, Fn&& fn) {
    size_t i = 0;
    const size_t n = buffer.size() ? buffer.size() - 1 : 0;  // the last byte is the terminator
    while (i < n) {
        while (i < n && (buffer[i] == '\r' || buffer[i] == '\n')) ++i;
        if (i >= n) break;
        const size_t start = i;
        while (i < n && buffer[i] != '\r' && buffer[i] != '\n' && buffer[i] != 0) ++i;
        const size_t end = i;
        while (i < n && buffer[i] == 0) ++i;  // stray zero bytes end a line too
        buffer[end] = 0;
        // The cut drops the rest of a long line; i is already past it, so the tail is not read as
        // a line of its own.
        if (end - start > kMaxLineLength) buffer[start + kMaxLineLength] = 0;
        // The callback returns false to stop early. It may keep the pointer for as long as the
        // buffer lives, because the line is not copied.
        if (!fn(&buffer[start])) return;
        // When a line end stopped the scan, i still stands on the byte that has just become a
        // terminator. Without this step the next round would report an extra empty line.
        if (i == end) ++i;
    }
}

// The next printf directive from p (skipping "%%"); its text in out; nullptr at the end.
const char* NextDirective(const char* p, std::string& out) {
    // A directive is taken as flags, width and precision, length letters and one conversion
    // character. "%-5.2f" comes out whole, and "50% off" yields "% o" because a space counts as a
    // flag. A lone "%" at the end yields "%", and the next call then finds nothing.
    while ((p = std::strchr(p, '%')) != nullptr) {
        const char* start = p++;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p && (std::isdigit(uint8_t(*p)) || *p == '*' || *p == '.')) ++p;
        while (*p && std::strchr("hljztL", *p)) ++p;
        if (*p) ++p;
        out.assign(start, size_t(p - start));
        return p;
    }
    return nullptr;
}

bool ReadFileText(const std::string& path, std::vector<char>& buffer) {
    std::vector<uint8_t> data;
    if (!platform::ReadWholeFile(path, data)) return false;
    buffer.assign(data.begin(), data.end());
    buffer.push_back(0);
    return true;
}

// Reads exactly 11 characters from key, so the caller must have checked that the line is at least
// that long.
int FindRow(const char* key) {
    auto it = gTranslations.rowOfKey.find(std::string(key, kTranslationKeyLength));
    return it == gTranslations.rowOfKey.end() ? -1 : it->second;
}

const char* Truncated(const char* text, char* out, size_t size) {
    std::snprintf(out, size, "%s", text);
    return out;
}

// Frees the loaded language file; every text still pointing into it goes back to its English default first.
void FreeLanguageFile() {
    std::vector<char>& buffer = gTranslations.fileBuffer;
    if (!buffer.empty()) {
        const char* begin = buffer.data();
        const char* end = begin + buffer.size();
        // Slots must leave the buffer before it is released, or GetText would return freed memory.
        // std::less gives an order even for pointers into unrelated objects, which the plain
        // operators do not promise; English defaults lie outside the buffer.
        for (int r = 0; r < kTranslationRowCount; ++r) {
            const char* slot = gTranslations.slots[r];
            if (slot && std::less_equal<const char*>()(begin, slot) && std::less<const char*>()(slot, end))
                gTranslations.slots[r] = kTranslationRows[r].english;
        }
    }
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<char>().swap(buffer);
}

}  // namespace

// Walks both texts in step and needs the same directives in the same order. "%d of %s" against
// "%s: %d" fails at the first pair, and a text with one directive more or less fails when the
// other runs out.
bool SameFormatDirectives(const char* english, const char* translation) {
    std::string a, b;
    const char* p = english;
    const char* q = translation;
    for (;;) {
        p = NextDirective(p, a);
        q = NextDirective(q, b);
        if (!p || !q) return !p && !q;
        if (a != b) return false;
    }
}

void ResetTranslations() {
    FreeLanguageFile();
    // Built once, since the table is constant. emplace ignores a key that is already there, so the
    // first row of a duplicated key is the one a language file can reach.
    if (gTranslations.rowOfKey.empty()) {
        for (int r = 0; r < kTranslationRowCount; ++r)
            gTranslations.rowOfKey.emplace(std::string(kTranslationRows[r].key, kTranslationKeyLength), r);
    }
    // -1 has to be written explicitly: a zero-initialised entry would mean row 0, not an unused
    // number.
    for (int& row : gTranslations.numberIndex) row = -1;
    for (int r = 0; r < kTranslationRowCount; ++r) {
        const TranslationRow& row = kTranslationRows[r];
        if (row.numbered && row.number < kNumberedTextCount) gTranslations.numberIndex[row.number] = r;
        gTranslations.slots[r] = row.english;
    }
}

const char* GetText(TextId id) {
    if (id < 0 || id >= kTranslationRowCount) return "";
    const char* s = gTranslations.slots[id];
    // A slot is null until the first ResetTranslations, and the English default stands in for it.
    return s ? s : kTranslationRows[id].english;
}

const char* GetTranslatedText(int number) {
    if (number < 0 || number >= kNumberedTextCount || gTranslations.numberIndex[number] < 0) return "";
    return GetText(TextId(gTranslations.numberIndex[number]));
}

// Ignores the slots, so the result is the same whatever language is loaded.
const char* GetEnglishText(int number) {
    if (number < 0 || number >= kNumberedTextCount || gTranslations.numberIndex[number] < 0) return "";
    return kTranslationRows[gTranslations.numberIndex[number]].english;
}

// Despite the name, text is compared with the English defaults of the numbered rows, not with
// their keys. found is set to 1 on a match and otherwise left alone, so the caller must clear it
// first. Without a match the caller's own pointer comes back, null included.
const char* FindTextByKey(const char* text, int& found) {
    if (!text) return text;
    for (int n = 0; n < kNumberedTextCount; ++n) {
        const int r = gTranslations.numberIndex[n];
        if (r >= 0 && std::strcmp(kTranslationRows[r].english, text) == 0) {
            found = 1;
            return GetText(TextId(r));
        }
    }
    return text;
}

const char* TranslateKey(const char* text) {
    int found = 0;
    return FindTextByKey(text, found);
}

bool WriteEnglishFile() {
    const std::string folder = gTranslations.dataFolder + "/language";
    platform::CreateFolder(folder);
    std::string out = "English.txt - Generated by Korvane\n\n";
    for (int r = 0; r < kTranslationRowCount; ++r) {
        const TranslationRow& row = kTranslationRows[r];
        // Each pair of equal keys is reported once, and both rows are still written.
        for (int later = r + 1; later < kTranslationRowCount; ++later)
            if (std::strncmp(row.key, kTranslationRows[later].key, kTranslationKeyLength) == 0)
                ReportTextMessage(MessageKind::Line, "Duplicate :", row.key);
        out += row.key;
        out += ' ';
        // The separator doubles as the leading space of such a text; LoadLanguage reverses this
        // when it reads the line.
        out += row.english[0] == ' ' ? row.english + 1 : row.english;
        out += '\n';
    }
    if (!platform::AtomicWriteFile(folder + "/English.txt", out.data(), out.size())) {
        ReportTextMessage(MessageKind::Failure, "Could not create English file");
        return false;
    }
    return true;
}

int LoadLanguage(const char* name, int show) {
    // Done before anything can fail, so a file that cannot be read leaves the English texts in
    // force.
    FreeLanguageFile();
    if (strcasecmp(name, "English") == 0) return 1;
    // The name reaches a path: only a plain file name is accepted.
    const std::string path = platform::IsSafeName(name, kLanguageNameSize) ? LanguagePath(name) : std::string(name);
    std::vector<char> buffer;
    if (!platform::IsSafeName(name, kLanguageNameSize) || !ReadFileText(path, buffer)) {
        if (show) ReportTextMessage(MessageKind::Failure, "Could not load file", path.c_str());
        gTranslations.languageName[0] = 0;
        return 0;
    }
    gTranslations.sisterName[0] = 0;
    const int index = FindLanguageIndex(name);
    if (index >= 0 && kLanguages[index].sister)
        std::snprintf(gTranslations.sisterName, kLanguageNameSize, "%s", kLanguages[index].sister);

    // The lines must be parsed in the global buffer, not in the local one, because the slots keep
    // pointers into it after this function returns.
    gTranslations.fileBuffer.swap(buffer);
    ForEachLine(gTranslations.fileBuffer, [](char* line) {
        // Comments and other short lines drop out here; what passes has a full key and at least
        // one character after it.
        if (std::strlen(line) <= size_t(kTranslationKeyLength)) return true;
        const int r = FindRow(line);
        if (r < 0) return true;
        const TranslationRow& row = kTranslationRows[r];
        const char* text = line + kTranslationKeyLength + 1;
        // For the English " km", a line holding the key, a space and "km" starts one character
        // earlier, so that the separator becomes the leading space.
        if (row.english[0] == ' ' && text[0] != ' ') text = line + kTranslationKeyLength;
        const int length = int(std::strlen(text));
        char key[kTranslationKeyLength + 1];
        std::memcpy(key, row.key, kTranslationKeyLength);
        key[kTranslationKeyLength] = 0;
        // With maxLength 10, a text of 12 characters is reported as too long by 3, since 9 is the
        // most that fits. The slot keeps the text it had.
        if (length >= row.maxLength) {
            char message[96];
            std::snprintf(message, sizeof message, "Too long : %s (by %d)", key, length - row.maxLength + 1);
            ReportTextMessage(MessageKind::Line, message);
            return true;
        }
        // A translation that changes the printf directives would read the wrong arguments.
        if (!SameFormatDirectives(row.english, text)) {
            char message[96];
            ReportTextMessage(MessageKind::Line, Truncated("Wrong format :", message, sizeof message), key);
            return true;
        }
        gTranslations.slots[r] = text;
        return true;
    });

    // Read after the lines are applied, so this is the code page the file itself names, if it gave
    // one. The last table with that number decides; with no such table the language is accepted.
    const int number = std::atoi(GetText(TX_tx_codepage));
    int last = -1;
    for (int t = 0; t < gFont.usableTableCount; ++t)
        if (gFont.tables[size_t(t)].number == number) last = t;
    if (last >= 0 && gFont.tables[size_t(last)].unavailable) {
        if (show) ReportTextMessage(MessageKind::Line, name, "is not available on your computer");
        // The slots already point into the new file, so the whole load has to be undone.
        ResetTranslations();
        gTranslations.languageName[0] = 0;
        return 0;
    }
    return 1;
}

void SetLanguage(const char* name) {
    ResetTranslations();
    if (strcasecmp(name, "English") == 0) {
        gTranslations.languageName[0] = 0;
        return;
    }
    // The name is stored only after a successful load; a failed one has left it empty, which means
    // English.
    if (LoadLanguage(name, 1)) std::snprintf(gTranslations.languageName, kLanguageNameSize, "%s", name);
}

bool GetLanguageTitle(const char* fileName, std::string& title) {
    if (strcasecmp(fileName, "English") == 0) return false;
    std::vector<char> buffer;
    const std::string path = LanguagePath(fileName);
    if (!platform::IsSafeName(fileName, kLanguageNameSize) || !ReadFileText(path, buffer)) {
        ReportTextMessage(MessageKind::Failure, "Could not load file", path.c_str());
        return false;
    }
    std::string name;
    int number = 0;
    bool done = false;
    // The two lines may come in either order; the title is made once both a name and a nonzero
    // number are known. If either is missing the result is false and title stays untouched.
    ForEachLine(buffer, [&](char* line) {
        if (std::strlen(line) <= size_t(kTranslationKeyLength)) return true;
        if (std::strncmp(line, "tx_codepage", kTranslationKeyLength) == 0)
            number = std::atoi(line + kTranslationKeyLength + 1);
        else if (std::strncmp(line, "tx_langname", kTranslationKeyLength) == 0)
            name.assign(line + kTranslationKeyLength + 1, strnlen(line + kTranslationKeyLength + 1, 31));
        if (name.empty() || number == 0) return true;
        int last = -1;
        for (int t = 0; t < gFont.usableTableCount; ++t)
            if (gFont.tables[size_t(t)].number == number) last = t;
        // An unavailable table gives the plain file name as title. Tables 1 to 9 put "^" and their
        // letter before the name, so table 2 gives "^T"; table 0 or no match gives the name alone.
        if (last >= 0 && gFont.tables[size_t(last)].unavailable)
            title = fileName;
        else if (last >= 1 && last <= 9)
            title = std::string("^") + kCodepageLetters[last] + name;
        else
            title = name;
        done = true;
        return false;
    });
    return done;
}

int FindLanguageIndex(const char* name) {
    for (int i = 0; i < kLanguageCount; ++i)
        if (strcasecmp(kLanguages[i].name, name) == 0) return i;
    return -1;
}

// A matching primary scores 1 and a listed sublanguage 2, and only a higher score replaces the
// best. For 0x1A, sublanguage 1 picks "Croatian", while 5 is listed by neither row and stays with
// "Serbian", the earlier one.
const char* DefaultLanguageFor(int primary, int sublanguage) {
    if (primary == 0x0A) return sublanguage == 1 || sublanguage == 3 ? "Castellano" : "Latino";
    int best = -1, bestScore = 0;
    for (int i = 0; i < kLanguageCount; ++i) {
        if (kLanguages[i].primary != primary) continue;
        int score = 1;
        for (int s : kLanguages[i].sublanguages)
            if (s != 0 && s == sublanguage) score = 2;
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best >= 0 ? kLanguages[best].name : "";
}
