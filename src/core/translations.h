// Interface texts in the current language. Every text is a row of the translation table, read through its
// slot; a language file (data/language/<name>.txt, in the language's code page) overrides texts by key.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "core/translation_table.h"

constexpr int kLanguageCount = 36;
constexpr int kLanguageNameSize = 32;

struct LanguageRow {
    const char* name;  // also the file name without ".txt"
    int primary;
    int sublanguages[4];  // 0 ends the list
    const char* sister;   // nullptr when none
};
extern const LanguageRow kLanguages[kLanguageCount];

// The loaded language: from SetLanguage (or start-up) until the next ResetTranslations.
struct TranslationState {
    const char* slots[kTranslationRowCount] = {};
    int numberIndex[kNumberedTextCount] = {};  // row of each numbered text, -1 when unused
    std::vector<char> fileBuffer;              // the loaded language file; slots point into it
    char languageName[kLanguageNameSize] = {};  // empty: English
    char sisterName[kLanguageNameSize] = {};
    std::string dataFolder = "data";
    std::unordered_map<std::string, int> rowOfKey;  // first row of each key
};

extern TranslationState gTranslations;

void ResetTranslations();
const char* GetText(TextId id);
const char* GetTranslatedText(int number);
const char* GetEnglishText(int number);
const char* FindTextByKey(const char* text, int& found);
const char* TranslateKey(const char* text);
bool WriteEnglishFile();
int LoadLanguage(const char* name, int show);
void SetLanguage(const char* name);
bool GetLanguageTitle(const char* fileName, std::string& title);
int FindLanguageIndex(const char* name);
// The language for a Windows-style language identifier (primary, sublanguage); "" keeps English.
const char* DefaultLanguageFor(int primary, int sublanguage);
// True when a translation's printf directives are the English text's, in order.
bool SameFormatDirectives(const char* english, const char* translation);
