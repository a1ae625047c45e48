// Interface texts named by their English default: the current language's text of the row that has it.
#pragma once

// The translation of the first row whose English default is the text; the text itself when no row has it.
const char* Translate(const char* english);
