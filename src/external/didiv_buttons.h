// Buttons that external programs place on the screen: the store of 512 (256 of the host's programs, 256 of
// programs with local buttons), the requests that add and delete them, their controls each frame, and the
// clicks and typed texts that go back to the owning program.
#pragma once

#include <cstdint>
#include <vector>

#include "interface/interface_controls.h"

constexpr int ButtonHalfSize = 256;
constexpr int ButtonStoreSize = 512;
constexpr int MaxClickId = 239;
constexpr int ButtonHeaderSize = 12;

enum ButtonSummaryFlag : int { ButtonsExist = 1, ButtonsClickable = 2, ButtonsInMiddle = 4, ButtonsAlwaysOn = 8 };

struct DiDivButton {
    uint8_t header[ButtonHeaderSize] = {};  // the first 12 bytes of the IS_BTN that made it; size 0: free
    std::vector<char> text;                  // as sent, ending in a zero; empty when none
    bool Used() const { return header[0] != 0; }
};

struct ButtonStore {
    DiDivButton buttons[ButtonStoreSize];
    int flags = 0;  // ButtonSummaryFlag bits
};
extern ButtonStore gButtonStore;
void ResetButtonStore();

// The store's operations; the half is Inst bit 3 (local).
void AddButton(const uint8_t* packet, int size);
void DeleteButton(const uint8_t* bfn);
void RemoveButtonsOfOwner(int owner);  // owner: the low four bits of Inst
void ClearRemoteButtonStore();
void UpdateButtonFlags();

// Requests of a program in a slot.
void DiDivHandleButton(int slot, int size, const uint8_t* packet);
void DiDivHandleButtonFunction(int slot, const uint8_t* packet);
// The host removes the buttons of a closed slot's program here and on every guest.
void HostRemoveButtonsOfOwner(int slot);
// Button packets from another instance of the program (immediate types 42, 45, 46, 47; size in byte 1).
void DiDivHandleButtonImmediate(const uint8_t* packet, int length);

// The user's keys that hide the buttons.
void ClearRemoteDiDivButtons();
void ClearLocalDiDivButtons();

// Adds the buttons to the frame's controls; the number added.
int AddDiDivButtonControls(Screen* owner, bool showAll);
void DiDivButtonClick(Screen* owner, ControlWord clickFlags, ControlWord index);
void SubmitDiDivButtonText(Screen* parent, const char* text, int index);
// The text a button shows: after the caption of a captioned text; none when empty.
const char* DiDivButtonText(const DiDivButton& button);
const char* DiDivButtonCaption(const DiDivButton& button);  // none without a caption
