// The static table of interface texts, in its fixed row order (see translation_table.cpp).
#pragma once

#include <cstdint>

#include "core/translation_ids.h"

struct TranslationRow {
    const char* key;     // 11 characters, unique
    uint8_t maxLength;   // a translation holds at most maxLength - 1 characters
    uint8_t number;      // 0 to 60 for a numbered text
    uint8_t numbered;    // 1: a numbered text, exchanged in English with other programs
    const char* english; // the English default
};

constexpr int kTranslationRowCount = TX_COUNT;
constexpr int kTranslationKeyLength = 11;
constexpr int kNumberedTextCount = 61;

extern const TranslationRow kTranslationRows[kTranslationRowCount];
