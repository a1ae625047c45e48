// The keyboard code page: the code page typed characters are taken in, from the user's language (the
// keyboard layout of the platform stands for it here), matched against the font's usable code-page tables.
#pragma once

// The Windows ANSI code page of a language (primary and sublanguage identifiers); 1252 for the others.
int AnsiCodePageOfLanguage(int primary, int sublanguage);
// Refreshes the keyboard code page; a change is reported as a notice line with show, else to the log.
void ReadKeyboardLayoutText(int show);
