// Editing the entry line: cells, encoding, keys, clipboard, recall and the input method's composition.
#include "interface/text_entry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/main_window.h"
#include "core/text_utils.h"
#include "interface/dialogs.h"
#include "interface/font_file.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/text_draw.h"
#include "platform/system/code_page.h"
#include "platform/window/clipboard.h"

// Every function below works on this one object. The cells are the master copy; the text, its
// cursor position and the room left are derived from them by Encode.
TextEntryLine gEntry;
ClipboardAccess gClipboard{platform::SetClipboardUtf8, platform::GetClipboardUtf8};

namespace {

// Both tables are indexed by the cell's code page 0..9, so their orders must stay in step. Index
// 4, for instance, is written as ^J and converts through 932.
constexpr char CodePageLetters[] = "LETBJCGHSK";
constexpr int WindowsCodePages[10] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949};
constexpr int CommandLimit = 63;
constexpr int RefusalSound = 3;

bool HasTable(int cp) { return cp >= 0 && cp < static_cast<int>(gFont.tables.size()); }

// Whether a byte shows another glyph in code page b than in a; without a font every page counts as its own.
bool GlyphDiffers(int a, int b, uint8_t byte) {
    // This test comes first so that equal pages need no font at all.
    if (a == b) return false;
    if (!HasTable(a) || !HasTable(b) || byte < 32) return true;
    const CodePageEntry& x = gFont.tables[size_t(a)].Entry(byte);
    const CodePageEntry& y = gFont.tables[size_t(b)].Entry(byte);
    // A lead byte in either page counts as a difference even when the glyphs agree, because the
    // page also decides whether the next byte is taken as its trail.
    return x.index != y.index || x.overlay != y.overlay || x.flags != y.flags || x.IsLead() || y.IsLead();
}

bool IsLeadByte(int cp, int byte) {
    // Without a table for the page no byte is a lead byte, so each byte then becomes a cell of its
    // own.
    if (!HasTable(cp) || byte < 32 || byte > 255) return false;
    return gFont.tables[size_t(cp)].Entry(static_cast<uint8_t>(byte)).IsLead();
}

int CellCount(const EntryCell* cells) {
    // The bound comes first, so a full array without an ending zero is not read past its end.
    int n = 0;
    while (n < EntryCellCount && cells[n].character) ++n;
    return n;
}

// The escaped text of the cells, whole; cursorAt gets the text position of the cursor cell.
std::string EncodeCells(const EntryCell* cells, int mode, int cursor, int& cursorAt) {
    std::string out;
    // The text starts in page 0 and the default colour, so cells that match these cost no escape.
    // A letter in colour 1 followed by one in the default colour gives ^1a^9b.
    int cp = 0, colour = DefaultEntryColour;
    const int n = CellCount(cells);
    cursorAt = -1;
    for (int i = 0; i < n; ++i) {
        const EntryCell& c = cells[i];
        // Taken before the cell's escapes are written, so the position lies in front of them and
        // not between an escape and its character.
        if (i == cursor) cursorAt = static_cast<int>(out.size());
        // The page is written only when this byte would look different in it. Letters shared by
        // two pages therefore add no escape, and cp keeps the page last written, which is what a
        // reader of the text would be in.
        if (c.codePage != cp && GlyphDiffers(cp, c.codePage, c.character)) {
            out += '^';
            out += CodePageLetters[c.codePage % 10];
            cp = c.codePage;
        }
        // A blank shows no colour, so it does not force a change: a in colour 1, a blank in colour
        // 2 and b in colour 1 become ^1a b.
        if (c.character != ' ' && c.colour != colour) {
            out += '^';
            // The default colour is written as 9 and not 8, because DecodeInto takes ^8 as a reset
            // of the code page too.
            out += c.colour >= DefaultEntryColour ? '9' : static_cast<char>('0' + c.colour);
            colour = c.colour;
        }
        const char ch = static_cast<char>(c.character);
        // Only single-byte cells are tested, since a lead byte with a trail must stay next to it
        // unchanged.
        const char escape = mode == EntryFileName && !c.trail ? EscapeFileChar(ch) : 0;
        if (ch == '^') {
            out += "^^";
        } else if (escape) {
            out += '^';
            out += escape;
        } else {
            out += ch;
        }
        if (c.trail) out += static_cast<char>(c.trail);
    }
    // A cursor behind the last cell was not met in the loop and stands at the end of the text.
    if (cursorAt < 0) cursorAt = static_cast<int>(out.size());
    return out;
}

// Writes the text of the cells into the line, cut at a whole cell below the maximum.
void Encode() {
    TextEntryLine& e = gEntry;
    int cursorAt = 0;
    std::string whole = EncodeCells(e.cells, e.mode, e.cursor, cursorAt);
    // One byte of the maximum is kept for the terminator.
    const int limit = std::max(0, e.maximum - 1);
    if (static_cast<int>(whole.size()) > limit) {
        // Drop whole cells from the end until the text fits.
        EntryCell cut[EntryCellCount];
        // The cut is made on a copy: the cells of the line stay complete and only the text gets
        // shorter.
        std::memcpy(cut, e.cells, sizeof cut);
        int n = CellCount(cut);
        while (n > 0 && static_cast<int>(whole.size()) > limit) {
            cut[--n] = EntryCell{};
            cut[n].character = 0;
            // Encoded anew after each cut because a cell may take escapes with it. Cutting by
            // cells also keeps an escape or a two-byte character from being split.
            whole = EncodeCells(cut, e.mode, e.cursor, cursorAt);
        }
    }
    std::memset(e.text, 0, sizeof e.text);
    std::memcpy(e.text, whole.data(), std::min<size_t>(whole.size(), EntryTextSize - 1));
    // The cursor cell may have been cut away, so its position is held within the text.
    e.cursorTextPosition = std::min(cursorAt, static_cast<int>(std::strlen(e.text)));
    // Bytes still free for the input method: with a maximum of 16 and 10 bytes of text, 5 remain.
    e.imeRoom = std::max(0, limit - static_cast<int>(std::strlen(e.text)));
}

int EncodedLength() {
    int cursorAt;
    return static_cast<int>(EncodeCells(gEntry.cells, gEntry.mode, gEntry.cursor, cursorAt).size());
}

// The longest the encoded line may be: commands stop at 63 characters.
int LengthLimit() {
    const TextEntryLine& e = gEntry;
    const EntryCell* c = e.cells;
    // A line starting with /me and a blank is chat and not held to the command limit. With a
    // maximum of 96 it may reach 95 bytes, while any other line starting with a slash stops at 63,
    // escapes included.
    const bool command = c[0].character == '/' &&
                         !((c[1].character == 'm' || c[1].character == 'M') &&
                           (c[2].character == 'e' || c[2].character == 'E') && c[3].character == ' ');
    if (command && e.maximum >= 64) return CommandLimit;
    return e.maximum - 1;
}

// The reverse of EncodeCells: escapes change the running page and colour, and other characters
// become cells that carry both. From ^1Hi^8! come three cells, the first two in colour 1 and the
// last in the default colour and page.
void DecodeInto(const char* text, int defaultCp, EntryCell* cells) {
    for (int i = 0; i < EntryCellCount; ++i) cells[i] = EntryCell{};
    int cp = defaultCp, colour = DefaultEntryColour, n = 0;
    // The last cell is left at zero, so the result is terminated however long the text is. A null
    // text gives an empty line.
    for (int i = 0; text && text[i] && n < EntryCellCount - 1; ++i) {
        int c = static_cast<uint8_t>(text[i]);
        // A caret at the very end has nothing to escape and is kept as an ordinary character.
        if (c == '^' && text[i + 1]) {
            const int next = static_cast<uint8_t>(text[++i]);
            if (next >= '0' && next <= '7') { colour = next - '0'; continue; }
            if (next == '8') { colour = DefaultEntryColour; cp = defaultCp; continue; }
            if (next == '9') { colour = DefaultEntryColour; continue; }
            if (next == ':') { cp = 0; colour = DefaultEntryColour; continue; }
            int newCp = -1;
            // An escape is either a page switch, which sets newCp and makes no cell, or a
            // character, which falls through and is stored.
            c = DecodeTextEscape(next, &newCp);
            if (newCp >= 0) { cp = newCp; continue; }
        }
        EntryCell& cell = cells[n++];
        cell.character = static_cast<uint8_t>(c);
        cell.codePage = static_cast<uint8_t>(cp);
        cell.colour = static_cast<uint8_t>(colour);
        // A lead byte at the very end has no trail: it stays a cell of its own rather than take the terminator.
        if (IsLeadByte(cp, c) && text[i + 1]) cell.trail = static_cast<uint8_t>(text[++i]);
    }
}

// Changes only the cells and the cursor; the callers run Encode afterwards to bring the text up to
// date.
void RemoveCells(int from, int to) {  // [from, to)
    TextEntryLine& e = gEntry;
    const int n = CellCount(e.cells);
    from = std::clamp(from, 0, n);
    to = std::clamp(to, from, n);
    std::move(e.cells + to, e.cells + n, e.cells + from);
    // The vacated places at the end are zeroed, since the first zero character marks the end of
    // the line.
    for (int i = n - (to - from); i < n; ++i) e.cells[i] = EntryCell{0, 0, DefaultEntryColour, 0};
    // A cursor behind the range moves with its cell, one inside it falls to the start. Removing 2
    // to 5 takes a cursor at 6 to 3 and one at 4 to 2.
    if (e.cursor > to) e.cursor -= to - from;
    else if (e.cursor > from) e.cursor = from;
}

bool IsBlankCell(int i) { return gEntry.cells[i].character == ' ' && !gEntry.cells[i].trail; }

// Clamped because the result is used as an index into WindowsCodePages.
int KeyboardCodePage() { return std::clamp(gText.keyboardCodepage, 0, 9); }

void CopyToClipboard() {
    TextEntryLine& e = gEntry;
    std::string utf8;
    const int n = CellCount(e.cells);
    for (int i = 0; i < n; ++i) {
        // Each cell is converted by itself in its own page, because one line may mix several.
        const EntryCell& c = e.cells[i];
        std::string bytes(1, static_cast<char>(c.character));
        if (c.trail) bytes += static_cast<char>(c.trail);
        std::string part;
        platform::CodePageToUtf8(bytes, WindowsCodePages[c.codePage % 10], part);
        utf8 += part;
    }
    // The cells are kept beside the UTF-8 text, which has no colours or pages, so that a paste
    // within the program can restore them.
    std::copy(e.cells, e.cells + EntryCellCount, e.copyCells);
    e.copyText = utf8;
    if (gClipboard.set) gClipboard.set(utf8);
}

void PasteFromClipboard() {
    TextEntryLine& e = gEntry;
    std::string utf8;
    if (!gClipboard.get || !gClipboard.get(utf8)) return;
    // If the clipboard still holds exactly the text of the last copy, the kept cells are inserted
    // with their own colours and pages. Text from elsewhere takes the keyboard's page and the
    // current colour.
    if (!e.copyText.empty() && utf8 == e.copyText) {
        for (int i = 0; i < EntryCellCount && e.copyCells[i].character; ++i) {
            const EntryCell& c = e.copyCells[i];
            if (!InsertEntryCharacter(c.character, c.trail, c.codePage, c.colour)) return;
        }
        return;
    }
    uint32_t points[EntryTextSize - 1];
    const int count = platform::DecodeUtf8(utf8, points, EntryTextSize - 1);
    const int cp = KeyboardCodePage();
    for (int i = 0; i < count; ++i) {
        uint8_t bytes[2];
        const int n = platform::EncodeInCodePage(points[i], WindowsCodePages[cp], bytes);
        if (n == 0) continue;  // a character this code page cannot hold
        // The first refusal ends the paste, so what has gone in stays and the refusal sound is not
        // repeated for every remaining character.
        if (!InsertEntryCharacter(bytes[0], n == 2 ? bytes[1] : 0, cp, e.colour)) return;
    }
}

// Works on a copy of the text, then decodes the result into cells, which also puts the cursor at
// the end.
void Recall(bool older) {
    TextEntryLine& e = gEntry;
    char buffer[EntryTextSize];
    std::memcpy(buffer, e.text, sizeof buffer);
    int cp = KeyboardCodePage();
    e.recallSequence = older ? RecallOlderMessage(buffer, e.recallSequence, EntryTextSize, cp)
                             : RecallNewerMessage(buffer, e.recallSequence, EntryTextSize, cp);
    std::memcpy(e.text, buffer, sizeof buffer);
    e.text[EntryTextSize - 1] = 0;
    RebuildEntryCells(cp);
}

// Skips the blanks left of the position, then the word before them, and stops at the protected
// part. In "ab cd " it goes from 6 to 3.
int PreviousBlank(int from) {
    int i = from;
    while (i > gEntry.protectedLength && IsBlankCell(i - 1)) --i;
    while (i > gEntry.protectedLength && !IsBlankCell(i - 1)) --i;
    return i;
}

// Returns the position itself when it is already on a blank, and the end of the line when no blank
// follows.
int NextBlank(int from) {
    const int n = CellCount(gEntry.cells);
    int i = from;
    while (i < n && !IsBlankCell(i)) ++i;
    return i;
}

}  // namespace

void ResetTextEntry() {
    gEntry = TextEntryLine{};
    // Resetting the line alone would leave the composition pointer and cursor in gText as they
    // were.
    ClearComposition();
}

int EntryCellCountUsed() { return CellCount(gEntry.cells); }

// The second remainder brings negative indexes into range: -1 becomes 9 and gives 949.
int WindowsCodePage(int index) { return WindowsCodePages[((index % 10) + 10) % 10]; }

void BeginTextEntry(int maximum, const char* initial, int protectedLength, int mode) {
    TextEntryLine& e = gEntry;
    e.maximum = std::clamp(maximum, 1, EntryTextSize);
    for (EntryCell& c : e.cells) c = EntryCell{0, 0, DefaultEntryColour, 0};
    std::memset(e.text, 0, sizeof e.text);
    e.cursor = 0;
    e.cursorTextPosition = 0;
    e.mode = mode;
    e.colour = DefaultEntryColour;
    e.pendingLead = 0;
    // -1 means no recall is under way, which makes the down arrow do nothing until the up arrow
    // has been used.
    e.recallSequence = -1;
    e.imeRoom = e.maximum - 1;
    e.protectedLength = 0;
    e.owner = nullptr;
    if (initial) {
        CopyFixedText(e.text, initial, e.maximum);
        e.text[e.maximum - 1] = 0;
        RebuildEntryCells(0);
        // The protected length counts cells and not bytes, so it can be set only after the text is
        // decoded. -1 protects the whole initial text.
        e.protectedLength = protectedLength == -1 ? CellCount(e.cells) : std::clamp(protectedLength, 0, CellCount(e.cells));
    }
}

// For use after the text has been written directly. Encoding it again also refreshes the cursor's
// text position and the room left.
void RebuildEntryCells(int defaultCodePage) {
    TextEntryLine& e = gEntry;
    DecodeInto(e.text, defaultCodePage, e.cells);
    e.cursor = CellCount(e.cells);
    Encode();
}

// Returns 0 when the character is refused, with a sound, and 1 otherwise. 1 does not prove that a
// cell was added: an unprintable character is skipped and a lead byte is only held back.
int InsertEntryCharacter(int character, int trail, int codePage, int colour) {
    TextEntryLine& e = gEntry;
    // Maximum - 1 cells are the most that can fit even at one byte each. This also leaves a free
    // place for the shift below.
    if (e.maximum >= 2 && e.cells[e.maximum - 2].character) {
        InterfaceSound(RefusalSound);
        return 0;
    }
    // A two-byte character may arrive in two calls. The first stores the lead byte, and this one
    // takes its character as the trail, without the tests for single characters.
    if (e.pendingLead) {
        trail = character;
        character = e.pendingLead;
        e.pendingLead = 0;
        if (e.mode == EntryOneByte) {
            InterfaceSound(RefusalSound);
            return 0;
        }
    } else {
        if (!IsPrintableChar(character)) return 1;
        // A file name cannot begin with a dot; the key is ignored without a sound.
        if (e.mode == EntryFileName && character == '.' && e.cursor == 0) return 1;
        if (IsLeadByte(codePage, character) && !trail) {
            if (e.mode == EntryOneByte) {
                InterfaceSound(RefusalSound);
                return 0;
            }
            e.pendingLead = character;
            return 1;
        }
    }
    // What a cell costs depends on its neighbours through the escapes, so it is inserted first,
    // measured, and undone if the line became too long. A caret, for example, is one cell but two
    // bytes.
    EntryCell saved[EntryCellCount];
    std::copy(e.cells, e.cells + EntryCellCount, saved);
    const int savedCursor = e.cursor;
    const int n = CellCount(e.cells);
    std::move_backward(e.cells + e.cursor, e.cells + n, e.cells + n + 1);
    e.cells[e.cursor] = EntryCell{static_cast<uint8_t>(character), static_cast<uint8_t>(codePage),
                                  static_cast<uint8_t>(colour), static_cast<uint8_t>(trail)};
    ++e.cursor;
    if (EncodedLength() > LengthLimit()) {
        std::copy(saved, saved + EntryCellCount, e.cells);
        e.cursor = savedCursor;
        InterfaceSound(RefusalSound);
        Encode();
        return 0;
    }
    Encode();
    return 1;
}

int InsertPendingText() {
    // The stored number is one-based and zero means nothing waits.
    const int number = gMainWindow.functionKeyInsert - 1;
    if (number < 0) return 0;
    // Cleared before the text is looked up, so one key press is handled once even if it has no
    // text.
    gMainWindow.functionKeyInsert = 0;
    const char* text = gInterfaceServices.functionKeyText ? gInterfaceServices.functionKeyText(number) : nullptr;
    if (!text) return 0;
    char line[65] = {};
    // The buffer is zeroed and one byte longer than the copy, so a text of 64 or more bytes is
    // still terminated.
    std::strncpy(line, text, 64);
    EntryCell cells[EntryCellCount];
    DecodeInto(line, KeyboardCodePage(), cells);
    for (int i = 0; i < EntryCellCount && cells[i].character; ++i)
        if (!InsertEntryCharacter(cells[i].character, cells[i].trail, cells[i].codePage, cells[i].colour)) break;
    return 1;
}

void FinishTextEntry() {
    TextEntryLine& e = gEntry;
    const int p = e.protectedLength;
    auto dropAfterProtected = [&] {
        // Reads the cell at p afresh on each call, since every removal moves the next one there.
        const uint8_t c = e.cells[p].character;
        return !e.cells[p].trail && (c == ' ' || (e.mode == EntryFileName && c == '.'));
    };
    while (p < CellCount(e.cells) && dropAfterProtected()) RemoveCells(p, p + 1);
    int n = CellCount(e.cells);
    // Trims blanks from the end but not into the protected part, so "  hi " without protection
    // becomes "hi".
    while (n > p && IsBlankCell(n - 1)) {
        RemoveCells(n - 1, n);
        --n;
    }
    e.cursor = CellCount(e.cells);
    Encode();
}

void HandleTextEntryKey(int key) {
    TextEntryLine& e = gEntry;
    const bool ctrl = CtrlHeld();
    const int n = CellCount(e.cells);
    // Recall replaces the whole line, so it is barred where a protected part would be overwritten.
    const bool recallAllowed = e.mode == EntryText && e.protectedLength == 0;
    if (key == KeyArrowUp) {
        if (recallAllowed) Recall(true);
    } else if (key == KeyArrowDown) {
        if (recallAllowed && e.recallSequence != -1) Recall(false);
    } else if (key == KeyCopy) {
        CopyToClipboard();
    } else if (key == KeyPaste) {
        PasteFromClipboard();
    } else if (ctrl && ((key >= '0' && key <= '8') || (key >= 96 && key <= 104))) {
        // Choosing a colour affects characters typed from now on and leaves existing cells alone.
        e.colour = key >= 96 ? key - 96 : key - '0';
    } else if (key == KeyDelete) {
        // With Ctrl the word and the blank after it go: at the start of "ab cd" this leaves "cd".
        if (e.cursor < n) RemoveCells(e.cursor, ctrl ? std::min(NextBlank(e.cursor) + 1, n) : e.cursor + 1);
    } else if (key == KeyHome) {
        e.cursor = e.protectedLength;
    } else if (key == KeyEnd) {
        e.cursor = n;
    } else if (key == 8) {
        if (e.cursor > e.protectedLength) RemoveCells(e.cursor - 1, e.cursor);
    } else if (key == 127) {
        if (e.cursor > e.protectedLength) {
            int from = e.cursor;
            while (from > e.protectedLength && !IsBlankCell(from - 1)) --from;
            RemoveCells(from, e.cursor);
        }
    } else if (key == KeyArrowRight) {
        if (e.cursor < n) ++e.cursor;
        // The step to the right comes first, or a cursor standing on a blank would never leave it.
        // In "ab cd" it goes from 2 to 5.
        if (ctrl) e.cursor = NextBlank(e.cursor);
    } else if (key == KeyArrowLeft) {
        if (e.cursor > e.protectedLength) --e.cursor;
        if (ctrl) e.cursor = PreviousBlank(e.cursor);
    } else if (key == ' ' && e.cursor == e.protectedLength) {
        // no blanks at the start of a line
    } else if (key >= 1 && key <= 255) {
        InsertEntryCharacter(key, 0, KeyboardCodePage(), e.colour);
    }
    // Needed after pure cursor moves too, because the cursor's text position is worked out there.
    Encode();
}

namespace {

// The cast matters because tolower is not defined for negative values other than EOF, and bytes
// above 127 may be negative as char.
char Plain(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Decoding removes colour and page escapes, so only character bytes remain. The loop limit leaves
// room for a two-byte character and the terminator in a buffer of EntryTextSize.
void PlainName(const char* name, char* out) {
    EntryCell cells[EntryCellCount];
    DecodeInto(name, 0, cells);
    int k = 0;
    for (int i = 0; i < EntryCellCount && cells[i].character && k < EntryTextSize - 2; ++i) {
        out[k++] = static_cast<char>(cells[i].character);
        if (cells[i].trail) out[k++] = static_cast<char>(cells[i].trail);
    }
    out[k] = 0;
}

}  // namespace

void SetNameToMatch(const char* name) { PlainName(name ? name : "", gEntry.nameToMatch); }

int MatchName(const char* name) {
    char plain[EntryTextSize];
    PlainName(name ? name : "", plain);
    const char* a = gEntry.nameToMatch;
    size_t i = 0;
    for (; a[i] && plain[i]; ++i)
        if (Plain(a[i]) != Plain(plain[i])) return 0;
    // Equal only if both names end here; "Bob" and "Bobby" differ at this point. Colours and case
    // do not count, so "^1Bob" matches "bob".
    return a[i] == plain[i] ? 1 : 0;
}

void UpdateComposition(const char* utf8, int cursor) {
    TextEntryLine& e = gEntry;
    ClearComposition();
    uint32_t points[CompositionSize];
    const int count = platform::DecodeUtf8(utf8 ? utf8 : "", points, CompositionSize - 1);
    const int cp = WindowsCodePages[KeyboardCodePage()];
    int k = 0;
    for (int i = 0; i < count; ++i) {
        // Turns the cursor from characters into bytes: after one two-byte character, 1 becomes 2.
        if (i == cursor) e.compositionCursor = k;
        uint8_t bytes[2];
        const int n = platform::EncodeInCodePage(points[i], cp, bytes);
        // Characters the page cannot hold are left out, and the last byte of the buffer stays zero
        // as terminator.
        if (n == 0 || k + n >= CompositionSize) continue;
        for (int b = 0; b < n; ++b) e.composition[k++] = static_cast<char>(bytes[b]);
    }
    if (cursor >= count) e.compositionCursor = k;
    e.composing = k > 0;
    // The drawing state points straight into the line's own buffer, so the two must be set and
    // cleared together, as ClearComposition does.
    gText.composition = e.composing ? e.composition : nullptr;
    gText.compositionCursor = e.compositionCursor;
    if (k > e.imeRoom) InterfaceSound(RefusalSound);
}

void ClearComposition() {
    std::memset(gEntry.composition, 0, sizeof gEntry.composition);
    gEntry.compositionCursor = 0;
    gEntry.composing = false;
    gText.composition = nullptr;
    gText.compositionCursor = 0;
}

void ResetImeState() {
    if (gEntry.imeRoom == 0) ClearComposition();
}

void OpenImeForEntry() {
    if (gEntry.imeRoom == 0) gEntry.imeRoom = gEntry.maximum - 1;
}

void CloseImeForEntry() {
    gEntry.imeRoom = 0;
    ClearComposition();
}

int GetEntryLineStyle(InterfaceColour*& colour, const char*& prefix) {
    const int kcp = KeyboardCodePage();
    // These four indexes are the two-byte pages of the table: 932, 950, 936 and 949.
    const bool converting = gEntry.composing && (kcp == 4 || kcp == 9 || kcp == 7 || kcp == 8);
    colour = converting ? &gColours.textSelected : &gColours.textUnselected;
    prefix = "E";
    return 0;
}
