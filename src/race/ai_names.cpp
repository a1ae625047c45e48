// Reading and writing the AI driver names and the function-key messages.
#include "race/ai_names.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/text_utils.h"

// Keeps two global tables, the driver identities and the key texts, and moves each between memory
// and its own binary file. Loading falls back to built-in defaults when the file cannot be opened
// or is too old. Saving writes whole fixed-size records in the order the loader reads them, so the
// two must change together. Both files share one identifier string and differ in path and version.
AIName gAINames[AINameCount];
char gKeyMessages[KeyMessageCount][KeyMessageSize];

namespace {

constexpr const char* DefaultKeyMessages[24] = {
    ":)", ":-)", "good pass", "good race", "", "", "", "", ":)", "", "hi", "bye",
    "", "", "/w pb", "/w wr", "/press up", "/press down", "/press left", "/press right", "", "", "", "/exit",
};

void CopyText(char* out, const char* text, size_t size) {
    // Clears the whole buffer first, since SaveKeyMessages writes all its bytes, including those
    // after the terminator.
    std::memset(out, 0, size);
    std::snprintf(out, size, "%s", text);
}

}  // namespace

void SetDefaultAINames() {
    for (int i = 0; i < AINameCount; ++i) {
        AIName& n = gAINames[i];
        std::memset(&n, 0, sizeof n);
        char text[16];
        std::snprintf(text, sizeof text, "AI %d", i + 1);
        CopyFixedText(n.name, text, sizeof n.name);
        CopyFixedText(n.shortText, text, sizeof n.shortText);
    }
}

void LoadAINames() {
    BinaryStream s;
    int version = 0;
    if (s.Open(AINameFile, AINameFileId, version, AINameFileVersion) != nullptr || version < 246) {
        SetDefaultAINames();
        return;
    }
    const int count = s.ReadByte();
    s.Skip(3);
    if (!s.Ok()) {
        SetDefaultAINames();
        return;
    }
    // Fills the places the file does not reach: with a count of 12, entries 12 to 19 stay "AI 13"
    // to "AI 20".
    if (count < AINameCount) SetDefaultAINames();
    for (int i = 0; i < std::min(count, AINameCount); ++i) {
        // Read into a local first, so a record cut short never overwrites a table entry.
        AIName n;
        s.ReadBytes(n.name, AINameSize);
        s.ReadBytes(n.shortText, AIShortTextSize);
        n.name[AINameSize - 1] = 0;
        n.figureKey = s.ReadByte() ? 1 : 0;
        s.ReadBytes(n.kept, 3);
        if (!s.Ok()) break;  // a short file keeps the entries read so far
        gAINames[i] = n;
    }
}

bool SaveAINames() {
    BinaryStream s;
    if (!s.Create(nullptr, AINameFile, AINameFileId, AINameFileVersion)) return false;
    // The count and three padding bytes form the four-byte head that LoadAINames reads and skips.
    s.WriteByte(AINameCount);
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteByte(0);
    for (const AIName& n : gAINames) {
        s.WriteBytes(n.name, AINameSize);
        s.WriteBytes(n.shortText, AIShortTextSize);
        s.WriteByte(n.figureKey);
        s.WriteBytes(n.kept, 3);
    }
    return s.Close();
}

int FindAIName(const char* name) {
    if (!name) return 0;
    for (int i = 0; i < AINameCount; ++i)
        if (strncasecmp(gAINames[i].name, name, AINameSize) == 0) return i;
    return 0;
}

void SetDefaultKeyMessages() {
    for (int i = 0; i < 24; ++i) CopyText(gKeyMessages[i], DefaultKeyMessages[i], KeyMessageSize);
}

void LoadKeyMessages() {
    BinaryStream s;
    int version = 0;
    if (s.Open(KeyMessageFile, AINameFileId, version, KeyMessageFileVersion) != nullptr || version < 248) {
        SetDefaultKeyMessages();
        return;
    }
    int count = KeyMessageCount;
    // Older files hold fewer messages, 16 in version 248 and 20 in 249, so the defaults go in
    // first and messages from there up to 23 keep them.
    if (version < 250) {
        SetDefaultKeyMessages();
        count = version == 248 ? 16 : 20;
    }
    for (int i = 0; i < count; ++i) {
        char text[KeyMessageSize];
        s.ReadBytes(text, KeyMessageSize);
        if (!s.Ok()) break;
        // Ends the text even if the file's 64 bytes hold no zero.
        text[KeyMessageSize - 1] = 0;
        std::memcpy(gKeyMessages[i], text, KeyMessageSize);
    }
}

bool SaveKeyMessages() {
    BinaryStream s;
    if (!s.Create(nullptr, KeyMessageFile, AINameFileId, KeyMessageFileVersion)) return false;
    for (const auto& m : gKeyMessages) s.WriteBytes(m, KeyMessageSize);
    return s.Close();
}
