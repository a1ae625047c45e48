// Interface texts named by their English default: the current language's text of the row that has it.
#pragma once

// The translation of the first row whose English default is the text; the text itself when no row has it.
const char* Translate(const char* english);

// The network's texts: a translation key (texts from a peer or the master server may be one) gives its current
// text; otherwise the English text (a host's refusal arrives in English) is looked up as by Translate.
const char* TranslateNetText(const char* key, const char* english);
