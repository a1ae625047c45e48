// The credits screen.
#include "screens/credits_screen.h"

#include <algorithm>
#include <cmath>

#include "core/main_loop.h"
#include "core/main_window.h"
#include "interface/interface_services.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "race/game_session.h"
#include "race/sound_services.h"
#include "screens/title_screen.h"

const CreditRow CreditRows[CreditRowCount] = {
    {},
    {"website :", "www.korvane.example", nullptr, nullptr},
    {"forum :", "forum.korvane.example", nullptr, nullptr},
    {"manual :", "www.korvane.example/manual", nullptr, nullptr},
    {"statistics :", "stats.korvane.example", nullptr, nullptr},
    {},
    {"development team :", "Ilse Varnheim", "- programmer", nullptr},
    {nullptr, "Tobiah Crane", "- artist", nullptr},
    {nullptr, "Wenna Oduya", "- webmaster", nullptr},
    {nullptr, "Pavo Lindqvist", "- support", nullptr},
    {},
    {"early contributors :", "The first testers of the demo content", nullptr, nullptr},
    {},
    {"special thanks :", "Marra Fenwick", "- track surveys", nullptr},
    {nullptr, "Doran Ashby", "- tyre data", nullptr},
    {nullptr, "Kesi Amand", "- sound recordings", nullptr},
    {nullptr, "Lio Brandt", "- translations help", nullptr},
    {nullptr, "Nadja Pell", "- server hosting", nullptr},
    {nullptr, "Ossi Renke", "- testing tools", nullptr},
    {nullptr, "Runa Tafel", "- fonts", nullptr},
    {},
    {"additional skins :", "The skin painters of the community", nullptr, nullptr},
    {},
    {"real cars :", "Hallam Motor Works", "- the roadster", "www.hallam.example"},
    {nullptr, "Brenner Engineering", "- the saloon", "www.brenner.example"},
    {nullptr, "Calder Racing", "- the open-wheeler", "www.calder.example"},
    {nullptr, "Mirefield Cars", "- the hatchback", "www.mirefield.example"},
    {},
    {"beta testing :", "Asta Morrow", nullptr, nullptr},
    {nullptr, "Bren Talley", nullptr, nullptr},
    {nullptr, "Cato Quill", nullptr, nullptr},
    {nullptr, "Della Voss", nullptr, nullptr},
    {nullptr, "Emrys Hale", nullptr, nullptr},
    {},
    {"translations :", "Aino (Finnish)", nullptr, nullptr},
    {nullptr, "Bastien (French)", nullptr, nullptr},
    {nullptr, "Carla (Italian)", nullptr, nullptr},
    {nullptr, "Dieter (German)", nullptr, nullptr},
    {nullptr, "Elena (Spanish)", nullptr, nullptr},
    {nullptr, "Filip (Polish)", nullptr, nullptr},
    {nullptr, "Greta (Swedish)", nullptr, nullptr},
    {nullptr, "Hana (Czech)", nullptr, nullptr},
    {nullptr, "Ivo (Croatian)", nullptr, nullptr},
    {nullptr, "Joana (Portuguese)", nullptr, nullptr},
    {nullptr, "Kees (Dutch)", nullptr, nullptr},
    {nullptr, "Lena (Norwegian)", nullptr, nullptr},
    {nullptr, "Mika (Japanese)", nullptr, nullptr},
    {nullptr, "Nora (Danish)", nullptr, nullptr},
    {nullptr, "Oleg (Russian)", nullptr, nullptr},
    {nullptr, "Petra (Hungarian)", nullptr, nullptr},
    {nullptr, "Quan (Chinese)", nullptr, nullptr},
    {nullptr, "Rui (Brazilian Portuguese)", nullptr, nullptr},
    {nullptr, "Sena (Turkish)", nullptr, nullptr},
    {},
    {"music player :", "Ogg Vorbis audio decoder, (c) Xiph.Org Foundation", nullptr, nullptr},
};

namespace {

constexpr float CharWidth = 0.02875f, CharHeight = 0.05f;
constexpr uint32_t HeadingColour = 0x96B4FA, NameColour = 0xFFFFFF, RoleColour = 0xFAC850;

CreditsScreen* AsCreditsScreen(Screen* s) { return reinterpret_cast<CreditsScreen*>(s); }

int Round255(float f) { return int(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

uint32_t WithAlpha(uint32_t rgb, int alpha) { return uint32_t(alpha) << 24 | (rgb & 0xFFFFFF); }

void DrawText(const char* text, float x, float y, uint32_t rgb, const CreditLine& l) {
    DrawString(text, x, y, CharWidth, CharHeight, l.cut, WithAlpha(rgb, l.topAlpha), WithAlpha(rgb, l.bottomAlpha), -1, 0);
}

void DrawCredits(CreditsScreen* s) {
    s->scroll = AdvanceCreditsScroll(s->scroll, s->firstFrame != 0, gMainLoop.frameTime, gMainWindow.shiftHeld != 0,
                                     gMainWindow.ctrlHeld != 0);
    s->firstFrame = 0;
    for (int i = 0; i < CreditLines; ++i) {
        const CreditLine l = CreditLineAt(s->scroll, i);
        if (l.row < 0) continue;
        const CreditRow& r = CreditRows[l.row];
        if (r.heading) DrawText(r.heading, -0.53f - GetStringWidth(r.heading, CharWidth, 0), l.top, HeadingColour, l);
        if (r.name) DrawText(r.name, -0.5f, l.top, NameColour, l);
        if (r.role) DrawText(r.role, -0.1f, l.top, RoleColour, l);
        if (r.link) DrawText(r.link, 0.3f, l.top, NameColour, l);
    }
}

}  // namespace

float AdvanceCreditsScroll(float p, bool firstFrame, uint32_t frameMs, bool shift, bool ctrl) {
    if (firstFrame) p = -20.0f;
    else if (!ctrl) p += (shift ? 0.009f : 0.0015f) * float(frameMs);
    while (p >= float(CreditRowCount)) p -= float(CreditRowCount);
    return p;
}

CreditLine CreditLineAt(float p, int line) {
    const int n = int(std::floor(p));
    const float f = std::clamp(p - float(n), 0.0f, 1.0f);
    CreditLine l{};
    int row = n + line;
    if (row < 0) row = -1;
    else row %= CreditRowCount;
    l.row = row;
    l.top = -0.2f - 0.05f * f + 0.05f * float(line);
    l.topAlpha = l.bottomAlpha = 255;
    l.cut = 0;
    switch (line) {
        case 0:
            l.topAlpha = 0;
            l.bottomAlpha = Round255(1 - f);
            l.cut = int(std::lround(f * 100));
            break;
        case 1: l.topAlpha = Round255(1 - f); break;
        case CreditLines - 2: l.bottomAlpha = Round255(f); break;
        case CreditLines - 1:
            l.topAlpha = Round255(f);
            l.bottomAlpha = 0;
            l.cut = -int(std::lround(f * 100));
            break;
        default: break;
    }
    return l;
}

Screen* CreateCreditsScreen(Screen* parent) {
    auto* s = new CreditsScreen();
    InitScreen(&s->head, parent, CreditsUpdate, CreditsKey, CreditsMouse, "credits", 1, 0);
    FocusScreen(&s->head);
    gGame.gameState = GameNone;
    return &s->head;
}

Screen* CreditsUpdate(Screen* screen) {
    CreditsScreen* s = AsCreditsScreen(screen);
    if (screen->alive && BeginScreenFrame(screen) == 0) {
        DrawLogo(0xFFFFFFFF, 1, 1);
        DrawCredits(s);
    }
    if (screen->alive) {
        Sound().UpdateRadio(false);
        return screen;
    }
    gGame.gameState = GameStopped;
    delete s;
    return nullptr;
}

void CreditsKey(Screen* screen, int key) {
    if (key == 13 || key == 27 || key == 32 || key == 'Q' || key == 'X') CloseScreen(screen);
}

void CreditsMouse(Screen* screen, const ScreenMouseEvent& event) {
    if (event.press) CloseScreen(screen);
}
