// The meeting room's names, lines and host details.
#include "net/meeting_room.h"

#include <cctype>
#include <cstring>

namespace {

// Clearing the whole field first leaves no bytes of an older, longer text behind, and the limit of
// width - 1 keeps the last byte zero, so the field stays terminated. text must not be null.
void CopyRoomText(char* field, size_t width, const char* text) {
    std::memset(field, 0, width);
    std::memcpy(field, text, strnlen(text, width - 1));
}

const char* KnownRoomName(const MeetingContext& context, uint32_t userId) {
    const char* name = context.knownName ? context.knownName(userId) : nullptr;
    return name ? name : "";
}

}  // namespace

void ResetMeetingRoom(MeetingRoom& room) {
    room = MeetingRoom{};
}

void AddMeetingName(MeetingRoom& room, uint32_t userId, const char* name, const MeetingContext& context) {
    // A full room gives up its oldest entry, at index 0. The line about it is added before the
    // entries shift, because AddMeetingLine finds the name by looking the id up in names.
    if (room.nameCount == MeetingMaxNames) {
        const uint32_t oldest = room.names[0].userId;
        AddMeetingLine(room, oldest, LinePlain, "left the room", context);
        std::memmove(room.names, room.names + 1, sizeof(MeetingName) * (MeetingMaxNames - 1));
        room.nameCount--;
    }
    MeetingName& entry = room.names[room.nameCount++];
    entry = MeetingName{};
    entry.userId = userId;
    if (name) CopyRoomText(entry.name, sizeof entry.name, name);
}

void RemoveMeetingName(MeetingRoom& room, uint32_t userId) {
    int kept = 0;
    for (int i = 0; i < room.nameCount; ++i)
        if (room.names[i].userId != userId) room.names[kept++] = room.names[i];
    // The freed places behind the kept names are cleared, so no departed user's name stays in
    // them.
    for (int i = kept; i < room.nameCount; ++i) room.names[i] = MeetingName{};
    room.nameCount = kept;
}

void AddMeetingLine(MeetingRoom& room, uint32_t userId, int kind, const char* text, const MeetingContext& context) {
    // The array has no count: the newest line sits at the end, each new one shifts the rest by
    // one, and the oldest drops out.
    std::memmove(room.lines, room.lines + 1, sizeof(MeetingLine) * (MeetingMaxLines - 1));
    MeetingLine& line = room.lines[MeetingMaxLines - 1];
    line = MeetingLine{};
    line.userId = userId;
    line.kind = uint8_t(kind);
    // "/me " in any case makes an action line, without those four characters.
    if (kind == LineChat && text[0] == '/' && std::tolower(static_cast<unsigned char>(text[1])) == 'm' &&
        std::tolower(static_cast<unsigned char>(text[2])) == 'e' && text[3] == ' ') {
        line.kind = LineAction;
        text += 4;
    }
    CopyRoomText(line.text, sizeof line.text, text);
    // The name is copied into the line, so the line keeps it after the user leaves. An unknown id
    // leaves it empty until SetUserNameEverywhere fills it.
    for (int i = 0; i < room.nameCount; ++i)
        if (room.names[i].userId == userId) CopyRoomText(line.name, sizeof line.name, room.names[i].name);
    if (line.kind == LineChat || line.kind == LineAction) {
        if (context.showChat) context.showChat(line.text);
        if (std::strcmp(line.name, context.ownName) != 0 && !context.silenced && context.playSound)
            context.playSound(1);
    }
}

void SetUserNameEverywhere(MeetingRoom& room, uint32_t userId, const char* name) {
    for (int i = 0; i < room.nameCount; ++i)
        if (room.names[i].userId == userId) CopyRoomText(room.names[i].name, 24, name);
    // Id 0 is skipped because room lines and unused places carry it; otherwise they would get a
    // name.
    for (MeetingLine& line : room.lines)
        if (line.userId == userId && userId != 0) CopyRoomText(line.name, 24, name);
    for (int i = 0; i < room.detailsCount; ++i)
        if (room.details[i].userId == userId) CopyRoomText(room.details[i].name, 24, name);
}

void ReadHostDetails(MeetingRoom& room, const uint8_t m[196], const MeetingContext& context) {
    // A first byte of 9 starts a new list; other values add to the one held, so 48 racers can
    // arrive as two messages of 24.
    if (m[0] == 9) {
        room.detailsCount = 0;
        room.detailsShown = 0;
    }
    room.raceLength = m[1];
    room.qualifyMinutes = m[2];
    for (int i = 0; i < 24; ++i) {
        const uint8_t* e = m + 4 + 8 * i;
        const uint32_t id = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24;
        if (id == 0 || room.detailsCount >= MeetingMaxRacers) continue;  // the 48 stored racers stay intact
        HostDetailsEntry& d = room.details[room.detailsCount++];
        d = HostDetailsEntry{};
        d.userId = id;
        d.car = e[4];
        d.lap = e[5];
        CopyRoomText(d.name, sizeof d.name, KnownRoomName(context, id));
    }
    if (m[3] == 0) room.detailsShown = 1;
}

bool NextUnknownNameRequest(const MeetingRoom& room, uint8_t request[8]) {
    uint32_t id = 0;
    for (int i = 0; i < room.nameCount && !id; ++i)
        if (!room.names[i].name[0]) id = room.names[i].userId;
    for (int i = 0; i < room.detailsCount && !id; ++i)
        if (!room.details[i].name[0]) id = room.details[i].userId;
    if (!id) return false;
    std::memset(request, 0, 8);
    request[0] = 1;
    // The id goes out low byte first, the order in which ReadHostDetails reads ids.
    for (int i = 0; i < 4; ++i) request[4 + i] = uint8_t(id >> (8 * i));
    return true;
}

int BuildChatMessage(const char* text, uint8_t out[100]) {
    const size_t n = strnlen(text, 95);
    if (n == 0) return 0;
    // The field must keep a zero after the text: 23 characters fit the 24-byte field and give
    // length 28, while 24 characters already need the 64-byte one and give 68.
    const int length = n < 24 ? 28 : n < 64 ? 68 : 100;
    std::memset(out, 0, 100);
    std::memcpy(out + 4, text, n);
    return length;
}
