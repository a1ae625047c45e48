// Buttons of external programs: store, requests, controls, clicks and typed texts.
#include "external/didiv_buttons.h"

#include <algorithm>
#include <cstring>

#include "external/didiv.h"
#include "external/external_services.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/screen.h"

// Keeps the buttons that programs place on the screen and carries what the user does with them
// back to the owner. A program's request is checked, stamped with its slot and either stored here
// as a local button or handed to PassOn, which stores it here, sends it to guests, or both. Stored
// buttons become interface controls through AddDiDivButtonControls, and their clicks and typed
// texts return through SendToOwner. All of this works on gButtonStore, whose flags must be rebuilt
// by UpdateButtonFlags after a change to its buttons.
ButtonStore gButtonStore;

namespace {

constexpr int ClickPacketSize = 8;
constexpr int TypedTextPacketSize = 104;
constexpr int TypedTextSize = 96;
InterfaceColour gNoticeColour{200, 200, 200, 0};

// The low four bits hold the slot plus bit 3 for a local button, so local slot 2 has owner 10 and
// a host program's slot 2 has owner 2.
int Owner(const uint8_t* header) { return header[5] & 0x0F; }

InterfaceColour* ButtonColour(int style) {
    switch (style & 7) {
        case 1: return &gColours.titleGrey;
        case 2: return &gColours.textUnselected;
        case 3: return &gColours.textSelected;
        case 4: return &gColours.buttonGreen;
        case 5: return &gColours.buttonRed;
        case 6: return &gColours.textString;
        case 7: return &gColours.textUnavailable;
        default: return &gNoticeColour;
    }
}

// A zero in header[0] is what makes the entry free. The flags are not touched here, so the caller
// brings them up to date once its changes are done.
void FreeButton(DiDivButton& b) {
    std::memset(b.header, 0, sizeof b.header);
    b.text.clear();
    b.text.shrink_to_fit();
}

// An immediate packet carries its size in byte 1: the program's first two bytes exchanged.
void SwapHead(uint8_t* packet) { std::swap(packet[0], packet[1]); }

// A host program's button packet: on this program for UCID 0 and 255, to the guests for any other.
void PassOn(const uint8_t* packet, int size, int ucid, void (*here)(const uint8_t*, int)) {
    // Only the host may spread buttons to other machines.
    if (ExternalIsLiveGuest()) return;  // a program beside a guest must ask for local buttons
    if (ucid == 0 || ucid == 255) here(packet, size);
    // UCID 0 stays here, 7 goes only to that guest, and 255 is both shown here and broadcast.
    if (ucid != 0) {
        // The head is exchanged in a copy because the caller's packet must keep the program's
        // layout.
        uint8_t copy[DiDivMaxPacket + 1];
        std::memcpy(copy, packet, size_t(size));
        SwapHead(copy);
        if (ucid == 255)
            ExternalHostBroadcastImmediate(copy, size);
        else
            ExternalHostSendImmediate(copy, size, ucid);
    }
}

// Subtype 0 deletes the one button named by the packet and subtype 1 all those of its owner; other
// subtypes do nothing here.
void DeleteHere(const uint8_t* bfn, int) {
    if (bfn[3] == 0)
        DeleteButton(bfn);
    else if (bfn[3] == 1)
        RemoveButtonsOfOwner(bfn[6] & 0x0F);
}

void AddHere(const uint8_t* packet, int size) { AddButton(packet, size); }

// A click or typed text goes to the owning program: a local button to its slot, a host button to the host,
// which passes it to the slot.
void SendToOwner(uint8_t* packet) {
    // Inst was stamped when the button was made: bit 3 marks a local button and the low three bits
    // are the slot. On a guest a button without bit 3 belongs to a program of the host, so its
    // packet has to travel there.
    const int inst = packet[5];
    if ((inst & 8) || !ExternalIsLiveGuest()) {
        DiDivSendToSlot(packet, inst & 7);
        return;
    }
    uint8_t copy[TypedTextPacketSize];
    // Byte 0 is still the size at this point; after SwapHead it sits in byte 1, which is why the
    // size is read before the exchange.
    std::memcpy(copy, packet, packet[0]);
    const int size = copy[0];
    SwapHead(copy);
    ExternalSendImmediateToHost(copy, size);
}

}  // namespace

// With every entry free the summary is known to be zero and needs no scan.
void ResetButtonStore() {
    for (DiDivButton& b : gButtonStore.buttons) FreeButton(b);
    gButtonStore.flags = 0;
}

// Recomputes the summary from nothing, because removing one button must not clear a bit that
// another button still needs.
void UpdateButtonFlags() {
    int flags = 0;
    for (const DiDivButton& b : gButtonStore.buttons) {
        if (!b.Used()) continue;
        const uint8_t* h = b.header;
        flags |= ButtonsExist;
        if (h[6] & 0x08) flags |= ButtonsClickable;
        // Top 20 with height 10 ends at 30 and does not count as in the middle; height 11 does.
        if (h[8] <= 110 && h[9] <= 170 && h[9] + h[11] > 30) flags |= ButtonsInMiddle;
        if (h[5] & 0x80) flags |= ButtonsAlwaysOn;
    }
    gButtonStore.flags = flags;
}

// Both halves use the same ClickIDs, so bit 3 of Inst picks the half: ClickID 5 is entry 5 for a
// host program and entry 261 for a local one. A second packet with the same ClickID replaces or
// updates the first.
void AddButton(const uint8_t* packet, int size) {
    if (size < ButtonHeaderSize || packet[4] > MaxClickId) return;
    const int index = ((packet[5] & 8) ? ButtonHalfSize : 0) + packet[4];
    DiDivButton& b = gButtonStore.buttons[index];
    // With a width and a height the whole button is replaced. If either is zero the old header
    // stays and only the text changes, which needs a button that already exists.
    if (packet[10] && packet[11]) {
        FreeButton(b);
        std::memcpy(b.header, packet, ButtonHeaderSize);
    } else if (!b.Used()) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "IS_BTN", "- invalid dimensions");
        return;
    }
    // The old text goes even when the packet brings none, so a packet of just the header leaves a
    // button without text.
    b.text.clear();
    if (size > ButtonHeaderSize) {
        b.text.assign(packet + ButtonHeaderSize, packet + size);
        // The readers of the text rely on a closing zero, so one is ensured here whatever the
        // sender did.
        if (b.text.back() != 0) b.text.insert(b.text.end(), 4, 0);
    }
    UpdateButtonFlags();
}

void DeleteButton(const uint8_t* bfn) {
    if (bfn[5] > MaxClickId) return;
    const int index = ((bfn[6] & 8) ? ButtonHalfSize : 0) + bfn[5];
    FreeButton(gButtonStore.buttons[index]);
    UpdateButtonFlags();
}

// The owner is compared with bit 3 included, so removing a host program's buttons leaves those of
// the local program with the same slot number.
void RemoveButtonsOfOwner(int owner) {
    for (DiDivButton& b : gButtonStore.buttons)
        if (b.Used() && Owner(b.header) == owner) FreeButton(b);
    UpdateButtonFlags();
}

void ClearRemoteButtonStore() {
    for (int i = 0; i < ButtonHalfSize; ++i) FreeButton(gButtonStore.buttons[i]);
    UpdateButtonFlags();
}

void DiDivHandleButton(int slot, int size, const uint8_t* packet) {
    if (size < ButtonHeaderSize) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "IS_BTN", "- wrong size");
        return;
    }
    if (DiDivMissingReqI(slot, packet, "IS_BTN")) return;
    if (packet[4] > MaxClickId) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "IS_BTN", "- invalid ClickID");
        return;
    }
    // Byte 7 holds the typing limit and bit 0x80 of Inst asks for always on; the two exclude each
    // other.
    if (packet[7] && (packet[5] & 0x80)) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "IS_BTN", "- TypeIn buttons can't be always on");
        return;
    }
    uint8_t copy[DiDivMaxPacket + 1];
    std::memcpy(copy, packet, size_t(size));
    // The slot replaces whatever the program wrote in the low four bits, so a program cannot name
    // another as owner, and answers find their way back.
    copy[5] = uint8_t((copy[5] & 0xF0) | slot);
    if (gDiDiv.slots[slot].flags & DiDivLocalButtons) {
        copy[5] |= 8;
        AddButton(copy, size);
        return;
    }
    PassOn(copy, size, copy[3], AddHere);
}

void DiDivHandleButtonFunction(int slot, const uint8_t* packet) {
    if (packet[5] > MaxClickId) {
        ++gDiDiv.counters.malformed;
        DiDivShow(true, "ISP_BFN", "- invalid ClickID");
        return;
    }
    uint8_t copy[8];
    std::memcpy(copy, packet, 8);
    // As with a new button, the slot is stamped over the program's own value, so the request
    // reaches only buttons of that slot.
    copy[6] = uint8_t(slot);
    if (gDiDiv.slots[slot].flags & DiDivLocalButtons) {
        copy[6] |= 8;
        DeleteHere(copy, 8);
        return;
    }
    if (copy[3] <= 1) PassOn(copy, 8, copy[4], DeleteHere);
}

// The packet has subtype 1, UCID 255 and an owner without bit 3, so PassOn clears the host half
// here and on the guests. On a guest PassOn returns at once.
void HostRemoveButtonsOfOwner(int slot) {
    uint8_t bfn[8];
    DiDivFillHeader(bfn, 8, IsBfn, 0);
    bfn[3] = 1;
    bfn[4] = 255;
    bfn[6] = uint8_t(slot);
    PassOn(bfn, 8, 255, DeleteHere);
}

void DiDivHandleButtonImmediate(const uint8_t* packet, int length) {
    // An immediate has its size in byte 1, and it must agree with the length received.
    if (!packet || length < 8 || length > DiDivMaxPacket || packet[1] != length) return;
    uint8_t copy[DiDivMaxPacket + 1];
    std::memcpy(copy, packet, size_t(length));
    SwapHead(copy);  // back to the program's layout
    switch (copy[1]) {
        case IsBtn:
            if (length >= ButtonHeaderSize && copy[4] <= MaxClickId) AddButton(copy, length);
            break;
        case IsBfn:
            if (length != 8) break;
            if (copy[3] <= 1) {
                copy[6] &= 0x07;  // a host program's button lives in the first half
                DeleteHere(copy, 8);
            } else if (copy[3] <= 3) {
                // Subtypes 2 and 3 tell programs that a user cleared the buttons or asked for
                // them; they go to the slots that do not use local buttons.
                for (int i = 0; i < DiDivSlotCount; ++i)
                    if (!(gDiDiv.slots[i].flags & DiDivLocalButtons)) DiDivSendToSlotUnsolicited(copy, i, false);
            }
            break;
        case IsBtc:
        case IsBtt:
            // Clicks and typed texts are for the host's programs, so a guest ignores them, and
            // each type must have its exact size.
            if (!ExternalIsLiveGuest() && length == (copy[1] == IsBtc ? ClickPacketSize : TypedTextPacketSize))
                DiDivSendToSlot(copy, copy[5] & 7);
            break;
        default: break;
    }
}

void ClearRemoteDiDivButtons() {
    bool any = false;
    for (int i = 0; i < ButtonHalfSize && !any; ++i) any = gButtonStore.buttons[i].Used();
    if (any) ClearRemoteButtonStore();
    uint8_t bfn[8];
    DiDivFillHeader(bfn, 8, IsBfn, 0);
    // Subtype 2 reports that buttons were cleared, 3 that there were none to clear.
    bfn[3] = any ? 2 : 3;
    // The programs behind these buttons run at the host, so a guest sends the notice there and the
    // host hands it to its slots.
    if (ExternalIsLiveGuest()) {
        SwapHead(bfn);
        ExternalSendImmediateToHost(bfn, 8);
    } else {
        for (int i = 0; i < DiDivSlotCount; ++i)
            if (!(gDiDiv.slots[i].flags & DiDivLocalButtons)) DiDivSendToSlotUnsolicited(bfn, i, false);
    }
}

// Works on the upper half only and never involves the host, since these buttons belong to programs
// connected here.
void ClearLocalDiDivButtons() {
    bool any = false;
    for (int i = ButtonHalfSize; i < ButtonStoreSize && !any; ++i) any = gButtonStore.buttons[i].Used();
    if (any) {
        for (int i = ButtonHalfSize; i < ButtonStoreSize; ++i) FreeButton(gButtonStore.buttons[i]);
        UpdateButtonFlags();
    }
    uint8_t bfn[8];
    DiDivFillHeader(bfn, 8, IsBfn, 0);
    bfn[3] = any ? 2 : 3;
    for (int i = 0; i < DiDivSlotCount; ++i)
        if (gDiDiv.slots[i].flags & DiDivLocalButtons) DiDivSendToSlotUnsolicited(bfn, i, false);
}

// A leading zero byte marks a captioned text; the caption starts right after it.
const char* DiDivButtonCaption(const DiDivButton& b) {
    if (b.text.size() < 2 || b.text[0] != 0) return nullptr;
    return b.text.data() + 1;
}

const char* DiDivButtonText(const DiDivButton& b) {
    if (b.text.empty()) return nullptr;
    if (b.text[0] != 0) return b.text.data();
    // [0][caption][0][text]: the text after the caption's terminator, when there is one.
    const char* caption = b.text.data() + 1;
    const size_t room = b.text.size() - 1;
    const size_t length = strnlen(caption, room);
    // For 0 "Name" 0 "Bob" 0 the room is 9 and the length 4, so the text starts after the
    // caption's zero. For 0 "Name" 0 the room is 5, and 4 + 1 reaches it: there is no text.
    if (length + 1 >= room) return nullptr;
    const char* text = caption + length + 1;
    return *text ? text : nullptr;
}

int AddDiDivButtonControls(Screen* owner, bool showAll) {
    int added = 0;
    for (int i = 0; i < ButtonStoreSize && gInterfaceControls.count < MaxInterfaceControls; ++i) {
        const DiDivButton& b = gButtonStore.buttons[i];
        if (!b.Used() || (!showAll && !(b.header[5] & 0x80))) continue;
        const uint8_t* h = b.header;
        // Positions run from 0 to 200 over a screen of -1 to 1: left 50 with width 100 spans -0.5
        // to 0.5.
        const float x0 = h[8] * 0.01f - 1.0f, y0 = h[9] * 0.01f - 1.0f;
        const float x1 = x0 + h[10] * 0.01f, y1 = y0 + h[11] * 0.01f;
        const int style = h[6];
        // When both bits of a pair are set, 0x10 wins over 0x20 and 0x40 over 0x80.
        const int align = (style & 0x10) ? 1 : (style & 0x20) ? 2 : 0;
        const int kind = (style & 0x40) ? KindPanelLeft : (style & 0x80) ? KindPanelRight : KindPanelCentre;
        const bool clickable = style & 0x08;
        if (AddControl(clickable ? owner : nullptr, x0, y0, x1, y1, i, DiDivButtonText(b), align, nullptr, kind,
                       ButtonColour(style), clickable ? DiDivButtonClick : nullptr))
            ++added;
    }
    return added;
}

void DiDivButtonClick(Screen* owner, ControlWord clickFlags, ControlWord indexWord) {
    const int index = indexWord.Int();
    // The button may have been deleted since its control was made, so the entry is checked again.
    if (index < 0 || index >= ButtonStoreSize || !gButtonStore.buttons[index].Used()) {
        DiDivShow(true, "DiDiv :", "button click on invalid button");
        return;
    }
    const DiDivButton& b = gButtonStore.buttons[index];
    const uint8_t* h = b.header;
    if (h[7]) {
        if (owner && owner->child) return;
        // One more than the characters allowed, to leave room for the closing zero: a limit of 20
        // gives 21, and 95 or more gives 96.
        const int limit = std::min(h[7] & 0x7F, 95) + 1;
        const char* caption = DiDivButtonCaption(b);
        const char* text = DiDivButtonText(b);
        const char* prompt = caption ? caption : text ? text : "?";
        // Bit 0x80 asks for the entry to start with the button's present text, which is used only
        // if it fits with its zero.
        const char* initial = (h[7] & 0x80) && text && int(std::strlen(text)) < limit ? text : "";
        OpenTextEntry(owner, SubmitDiDivButtonText, prompt, limit, index, initial, 0, 0, nullptr);
        return;
    }
    // The request's ReqI, ClickID and Inst go back unchanged, so the program can recognise its
    // button and SendToOwner can find its slot.
    uint8_t click[ClickPacketSize] = {ClickPacketSize, IsBtc, h[2], 0, h[4], h[5], uint8_t(clickFlags.Int()), 0};
    SendToOwner(click);
}

void SubmitDiDivButtonText(Screen*, const char* text, int index) {
    // The entry stays open over many frames, in which the button may have been deleted or
    // replaced, so both the entry and its limit are read afresh.
    if (index < 0 || index >= ButtonStoreSize || !gButtonStore.buttons[index].Used() || !text) {
        DiDivShow(true, "DiDiv :", "button click on invalid button");
        return;
    }
    const uint8_t* h = gButtonStore.buttons[index].header;
    const size_t limit = size_t(h[7] & 0x7F);
    if (limit == 0 || limit < std::strlen(text)) {
        DiDivShow(true, "DiDiv :", "invalid text entry");
        return;
    }
    uint8_t packet[TypedTextPacketSize] = {TypedTextPacketSize, IsBtt, h[2], 0, h[4], h[5], h[7], 0};
    // At most 95 characters are copied into a field that starts as zeros, so the text stays
    // terminated.
    std::strncpy(reinterpret_cast<char*>(packet + 8), text, TypedTextSize - 1);
    SendToOwner(packet);
}
