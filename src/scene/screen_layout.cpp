// Screen layouts: the layout kind, the renders and their projections, the external-view area, the interface
// area, the field-of-view limits, and the view options rows.
#include "scene/screen_layout.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/text_utils.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_subsystem.h"
#include "interface/row_builders.h"
#include "race/game_session.h"

// Turns a back buffer size and the settings of one layout kind into what drawing needs: a pixel
// range and an off-centre projection for each screen, the span for external views and the 2D area
// of the interface. LayoutScreens picks the kind, selects its settings and stores the results in
// gScreenLayout, which the other functions read. BuildViewOptions shows that state as rows whose
// controls edit the settings in place, and the layout callbacks run LayoutScreens again.
// LayoutScreens therefore has to run for the current size before limits, fractions or rows are
// asked for.
ScreenLayoutState gScreenLayout;

namespace {

constexpr const char* LeftMarker = "\x8B";   // single left-pointing angle quotation mark (code page 1252)
constexpr const char* RightMarker = "\x9B";

// Side and main widths: both 1024 with equal widths.
void Widths(const ScreenLayoutSettings& r, float& side, float& main) {
    // Only the ratio of side to main counts for the callers, so any equal pair would do for equal
    // screens. Likewise 1280 and 2560 give the same layout as 2048 and 4096.
    side = r.equalWidths ? 1024.0f : static_cast<float>(r.sideWidth);
    main = r.equalWidths ? 1024.0f : static_cast<float>(r.mainWidth);
}

// Texts of this frame's rows that carry figures: they must outlive the frame's control list.
struct RowTexts {
    char lines[8][96] = {};
    int used = 0;
    char* Next() {
        char* line = lines[used % 8];
        ++used;
        return line;
    }
};
RowTexts gRowTexts;

// Writes into the next of eight slots and cuts the text at 95 characters. The pointer keeps its
// text until the eighth call after it, which takes the same slot again. Translated formats also
// pass through here, so a translation has to keep the conversions and their order.
const char* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* Format(const char* format, ...) {
    char* line = gRowTexts.Next();
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof gRowTexts.lines[0], format, args);
    va_end(args);
    return line;
}

const char* T(const char* english) { return Interface().Translate(english); }

// The text spans the label and the value column together, and without a callback the row only
// informs. Moves y down one row, as AddSlider does.
void AddInfoLine(float& y, const char* text) {
    const RowLayout& r = CurrentRowLayout();
    AddRawTextControl(nullptr, r.labelX0, y, r.valueX1, y + r.height, 0, text, 0, 0, KindLabelLeft,
                      &gColours.textSelected, nullptr);
    y += r.height;
}

void AddSlider(Screen* screen, float& y, const char* format, float* value, float low, float high,
               ControlCallback callback) {
    AddFloatSliderRow(screen, format, y, value, low, high, callback);
    y += CurrentRowLayout().height;
}

void OnViewLayoutChanged(Screen*, ControlWord, ControlWord) { LayoutScreens(); }

// The slider's value may lie in gCarViews instead of the layout settings (see GetFovLimits); the
// flag is set in either case.
void OnFovChanged(Screen*, ControlWord, ControlWord) {
    LayoutScreens();
    gCarViews.changed = 1;
}

// The cell numbers are those BuildViewOptions gives the three buttons: 0 left, 1 right, 2 centre.
// The first two travel on as the side argument of OnScreenCountEntered, so they must stay 0 for
// left and nonzero for right.
void OnScreenCountClicked(Screen* screen, ControlWord, ControlWord cell) {
    switch (cell.Int()) {
        case 0:
            OpenTextEntry(screen, OnScreenCountEntered, "Enter number of LEFT screens", 2, 0, nullptr, 0,
                          EntryKindText, nullptr);
            break;
        case 1:
            OpenTextEntry(screen, OnScreenCountEntered, "Enter number of RIGHT screens", 2, 1, nullptr, 0,
                          EntryKindText, nullptr);
            break;
        default: ShowMessageBox(screen, "One centre screen"); break;
    }
}

// A plain toggle is enough because BuildViewOptions gives this callback only to the choice that is
// not active at the moment.
void OnEqualWidthsToggled(Screen*, ControlWord, ControlWord) {
    gScreenLayout.settings->equalWidths = gScreenLayout.settings->equalWidths ? 0 : 1;
    LayoutScreens();
}

void OnFullWidthExternalChosen(Screen*, ControlWord, ControlWord value) {
    gScreenLayout.settings->fullWidthExternal = static_cast<uint8_t>(value.Int());
    LayoutScreens();
}

void OnScreenWidthClicked(Screen* screen, ControlWord, ControlWord side) {
    OpenTextEntry(screen, OnScreenWidthEntered,
                  side.Int() ? "Enter SIDE screen width (pixels)" : "Enter MAIN screen width (pixels)", 8, side.Int(),
                  nullptr, 0, EntryKindText, nullptr);
}

}  // namespace

// Where the main screen starts and ends as fractions of the window width, for the given number of
// side screens. With one on each side and equal widths the result is 1/3 and 2/3; with side 1280
// and main 2560 the total is 5120 and the result 0.25 and 0.75.
void GetMainScreenFractions(int left, int right, float& leftOut, float& rightOut) {
    float side, main;
    Widths(*gScreenLayout.settings, side, main);
    const float total = static_cast<float>(left + right) * side + main;
    leftOut = static_cast<float>(left) * side / total;
    rightOut = 1.0f - static_cast<float>(right) * side / total;
}

// Returns a pointer to the live value, not a copy, so a slider can edit it directly. In view type
// 4 with car views loaded, that is the car's own value for the current layout kind. The value is
// clamped in place on each call, and one that is not finite becomes the lower limit. Each output
// pointer may be null.
float* GetFovLimits(float* minimum, float* maximum, float* extra) {
    ScreenLayoutState& s = gScreenLayout;
    float* fov = &s.settings->fov;
    const int viewType = gGame.viewType;
    if (viewType == 4 && HasCarViews())
        fov = s.kind == LayoutTriple ? &gCarViews.fovTriple : s.kind == LayoutWide ? &gCarViews.fovWide
                                                                                    : &gCarViews.fovSingle;
    float low = 30, high = 160, more = 0;
    if (s.screenCount >= 2) {
        const float n = static_cast<float>(s.screenCount);
        // The limits are for the main screen alone, so they shrink as screens are added: three
        // screens allow 10 to 90 degrees (360 / 3 = 120 is capped), five allow 6 to 72.
        low = std::round(30.0f / n);
        high = std::min(std::round(360.0f / n), 90.0f);
        more = s.settings->screenAngle;
    }
    *fov = std::isfinite(*fov) ? std::clamp(*fov, low, high) : low;
    if (minimum) *minimum = low;
    if (maximum) *maximum = high;
    if (extra) *extra = more;
    return fov;
}

bool PointerToScreenUnits(int x, int y, float& sx, float& sy) {
    // The 2D mapping takes the integer halves of the target size (immediate_batches' Set2DScale).
    const int halfWidth = static_cast<int>(gDeviceState.present.backBufferWidth) / 2;
    const int halfHeight = static_cast<int>(gDeviceState.present.backBufferHeight) / 2;
    const float* area = gScreenLayout.interfaceArea;
    // Guards the divisions below; the outputs stay untouched on this path.
    if (halfWidth <= 0 || halfHeight <= 0 || area[2] == 0.0f || area[3] == 0.0f) return false;
    // Pixels first become -1..1 across the window, then the area's centre is taken off and its
    // size divided out. In a 2560 pixel window with centre 0 and width 0.75, x = 2240 gives (1.75
    // - 1) / 0.75 = 1, the area's right edge.
    sx = (static_cast<float>(x) / static_cast<float>(halfWidth) - 1.0f - area[0]) / area[2];
    sy = (static_cast<float>(y) / static_cast<float>(halfHeight) - 1.0f - area[1]) / area[3];
    return true;
}

void LayoutScreens() {
    LayoutScreens(static_cast<int>(gDeviceState.present.backBufferWidth),
                  static_cast<int>(gDeviceState.present.backBufferHeight));
}

void LayoutScreens(int W, int H) {
    ScreenLayoutState& s = gScreenLayout;
    // The kind follows from the shape alone. At a height of 1080 the limits are 4050 and 2700
    // pixels, so a width of 5760 is triple, 3840 wide and 2560 single. Each kind has its own
    // settings, so resizing the window can switch to another set.
    s.kind = W >= std::lround(H * 3.75) ? LayoutTriple : W >= std::lround(H * 2.5) ? LayoutWide : LayoutSingle;
    s.settings = &gScreenLayouts[s.kind];
    ScreenLayoutSettings& r = *s.settings;
    const int left = r.leftScreens, right = r.rightScreens;
    s.screenCount = left + right + 1;
    float a = 0, b = 1;
    s.renderMode = s.externalMode = s.notWideEnough = 0;
    if (s.screenCount > 1) {
        // One render per screen needs room for each screen to be at least square on average: three
        // screens at a height of 1080 need 3240 pixels. Otherwise the count stays as set,
        // notWideEnough is raised, and the cases below choose the external area as for a single
        // screen.
        if (W >= s.screenCount * H) {
            s.externalMode = 1;
            s.renderMode = 2;
            GetMainScreenFractions(left, right, a, b);
        } else {
            s.notWideEnough = 1;
        }
    }
    if ((s.screenCount == 1 || s.notWideEnough) && 9 * W > 16 * H) {
        if (W < 3 * H) {
            s.externalMode = 2;
            // Centres a 16:9 area. For 2560 x 1080, 17280 / 23040 = 0.75 of the width is used, so
            // a = 0.125 and b = 0.875, which is pixels 320 to 2240.
            a = (1.0f - 16.0f * H / (9.0f * W)) * 0.5f;
            b = 1.0f - a;
        } else {
            s.externalMode = 3;
            s.renderMode = 1;
            GetMainScreenFractions(1, 1, a, b);
        }
    }
    // The full-width choice affects external views only; the interface area below still uses a and
    // b.
    if (s.externalMode != 0 && !r.fullWidthExternal) {
        s.externalX0 = static_cast<int>(std::lround(W * a));
        s.externalX1 = static_cast<int>(std::lround(W * b));
    } else {
        s.externalX0 = 0;
        s.externalX1 = W;
    }
    // A multiplier of zero or less counts as 1, so a bad setting cannot collapse or mirror the
    // interface area, whose size PointerToScreenUnits divides by.
    const float xmul = gConfig.screenXmul > 0 ? gConfig.screenXmul : 1.0f;
    const float ymul = gConfig.screenYmul > 0 ? gConfig.screenYmul : 1.0f;
    // In -1..1 units the middle of the span a..b is a + b - 1 and its half-width b - a. The
    // configured shift is scaled by the span too, so it moves the interface in proportion to the
    // main screen.
    s.interfaceArea[0] = (a + b - 1) + gConfig.screenCx * (b - a);
    s.interfaceArea[1] = gConfig.screenCy;
    s.interfaceArea[2] = xmul * (b - a);
    s.interfaceArea[3] = ymul;
    Set2DScale(s.interfaceArea[0], s.interfaceArea[1], s.interfaceArea[2], s.interfaceArea[3]);
    // A window without width ends here, before the pixel ranges and projections; the interface
    // area is already set.
    if (W == 0) {
        s.resultingFov = 0;
        return;
    }
    // Needs the kind, settings and screen count set above, since they decide which value is used
    // and how it is clamped.
    const float f = *GetFovLimits(nullptr, nullptr, nullptr);
    const float t = std::tan(f * PiFloat / 360.0f);
    float side = 1024, main = 1024;
    if (!r.equalWidths && s.renderMode == 2) Widths(r, side, main);
    // Pixel width of one side screen. The widths stay equal unless each screen gets its own
    // render.
    const float P = W * side / (static_cast<float>(left + right) * side + main);
    ScreenViewport* screens = s.screens;
    for (int k = 1; k <= left; ++k) {
        ScreenViewport& v = screens[left - k];
        v = ScreenViewport{};
        v.x0 = static_cast<int>(std::lround(P * static_cast<float>(left - k)));
        v.x1 = static_cast<int>(std::lround(P * static_cast<float>(left - k + 1)));
    }
    for (int j = 1; j <= right; ++j) {
        ScreenViewport& v = screens[left + j];
        v = ScreenViewport{};
        // Right screens are measured back from W, so the outermost ends exactly at the window's
        // edge whatever the rounding.
        v.x0 = W - static_cast<int>(std::lround(P * static_cast<float>(right - j + 1)));
        v.x1 = W - static_cast<int>(std::lround(P * static_cast<float>(right - j)));
    }
    ScreenViewport& mainView = screens[left];
    mainView = ScreenViewport{};
    // The main screen takes what its neighbours leave, so rounding can neither open a gap nor
    // cause an overlap. This is why the side ranges are computed first.
    mainView.x0 = left ? screens[left - 1].x1 : 0;
    mainView.x1 = right ? screens[left + 1].x0 : W;
    // The clamped angle is stored back in the settings, matching the upper limit of the angle
    // slider.
    if (r.screenAngle > f) r.screenAngle = f;
    const float A = r.screenAngle * PiFloat / 180.0f;
    const float o = r.viewOffset;
    // t is the tangent of half the field of view. At 90 degrees and no offset, t = 1, the zoom is
    // 2 and the edges lie at +45 and -45 degrees; a positive offset turns both edges to the left.
    mainView.zoom = 2 * t;
    mainView.offset = o;
    mainView.leftEdge = std::atan((o + 1) * t);
    mainView.rightEdge = std::atan((o - 1) * t);
    auto width = [](const ScreenViewport& v) { return static_cast<float>(v.x1 - v.x0); };
    // Works outwards from the main screen, as each screen is derived from its inner neighbour p.
    // Only the outer edge direction is stored for a side screen, because the inner one equals the
    // neighbour's edge.
    for (int k = 1; k <= left; ++k) {
        const ScreenViewport& p = screens[left - k + 1];
        ScreenViewport& v = screens[left - k];
        v.angle = static_cast<float>(k) * A;
        // c is the eye's distance to this screen's plane divided by its distance to the
        // neighbour's plane. Near zero the plane would pass through the eye and h would grow
        // without limit, so below 0.1 the layout counts as invalid. A neighbour without width
        // would divide by zero.
        const float c = std::cos(v.angle - p.leftEdge) / std::cos(p.leftEdge - p.angle);
        if (c < 0.1f || width(p) <= 0) {
            s.resultingFov = 0;
            return;
        }
        const float h = width(v) / width(p) * p.zoom / (2 * c);
        v.zoom = 2 * h;
        // Makes (offset - 1) * h equal the tangent of the neighbour's left edge seen from this
        // screen, so the picture continues without a break. With three equal screens, a 60 degree
        // view and a 60 degree screen angle, c = 1, h = 0.577 and offset = 0, and the left edge
        // lies at 30 + 60 = 90 degrees.
        v.offset = std::tan(p.leftEdge - v.angle) / h + 1;
        v.leftEdge = std::atan((v.offset + 1) * h) + v.angle;
    }
    // The mirror image of the left side: angles are negative and the shared edge is the
    // neighbour's right one, hence the changed signs of the 1.
    for (int j = 1; j <= right; ++j) {
        const ScreenViewport& p = screens[left + j - 1];
        ScreenViewport& v = screens[left + j];
        v.angle = -static_cast<float>(j) * A;
        const float c = std::cos(v.angle - p.rightEdge) / std::cos(p.rightEdge - p.angle);
        if (c < 0.1f || width(p) <= 0) {
            s.resultingFov = 0;
            return;
        }
        const float h = width(v) / width(p) * p.zoom / (2 * c);
        v.zoom = 2 * h;
        v.offset = std::tan(p.rightEdge - v.angle) / h - 1;
        v.rightEdge = std::atan((v.offset - 1) * h) + v.angle;
    }
    s.resultingFov = screens[0].leftEdge - screens[s.screenCount - 1].rightEdge;
    if (s.renderMode == 2 && r.bezel != 0) {
        // Offsets count in half-widths, so dividing them by the factor that shrinks the zoom keeps
        // the projection centre in place. A bezel of 10 gives k = 0.9. The stored edges and
        // resultingFov are from before this step and leave the bezel out.
        const float k = 1 - r.bezel * 0.01f;
        for (int i = 0; i < s.screenCount; ++i) {
            screens[i].zoom *= k;
            screens[i].offset /= k;
        }
    }
}

void OnScreenCountEntered(Screen*, const char* text, int side) {
    // At most five per side plus the main screen makes 11, the size of the screens array; raising
    // this limit needs a larger MaxScreens.
    const int n = std::clamp(ParseInt(text), 0, 5);
    (side ? gScreenLayout.settings->rightScreens : gScreenLayout.settings->leftScreens) = n;
    LayoutScreens();
}

void OnScreenWidthEntered(Screen*, const char* text, int side) {
    const int n = std::clamp(ParseInt(text), 1024, 4096);
    (side ? gScreenLayout.settings->sideWidth : gScreenLayout.settings->mainWidth) = n;
    LayoutScreens();
}

// Adds rows from y downwards and leaves y below the last one. The rows depend on the last
// LayoutScreens result, so a changed setting can add or remove rows on the next build.
void BuildViewOptions(Screen* screen, float& y, bool full) {
    ScreenLayoutState& s = gScreenLayout;
    ScreenLayoutSettings& r = *s.settings;
    const RowLayout& row = CurrentRowLayout();
    if (full) {
        float low = 30, high = 160;
        float* fov = GetFovLimits(&low, &high, nullptr);
        if (s.screenCount > 1) {
            AddSlider(screen, y, "Main screen FOV %.0f\xB0 :", fov, low, high, OnFovChanged);
            AddSlider(screen, y, "Screen angle %.0f\xB0 :", &r.screenAngle, 0, *fov, OnViewLayoutChanged);
        } else {
            AddSlider(screen, y, "Field of view %.0f\xB0 :", fov, low, high, OnFovChanged);
        }
        AddSlider(screen, y, "View offset %.2f :", &r.viewOffset, -0.75f, 0.75f, OnViewLayoutChanged);
    }
    // The screen counts: left, centre and right cells.
    {
        AddControl(nullptr, row.labelX0, y, row.labelX1, y + row.height, 0, "Multiple screen layout :", 0, 0,
                   KindLabelLeft, &gColours.textSelected, nullptr);
        const float third = (row.valueX1 - row.valueX0) / 3;
        const char* leftText = Format("%s %d", LeftMarker, r.leftScreens);
        const char* rightText = Format("%d %s", r.rightScreens, RightMarker);
        AddRawTextControl(screen, row.valueX0, y, row.valueX0 + third, y + row.height, 0, leftText, 0, 0, KindButton,
                          r.leftScreens ? &gColours.textSelected : &gColours.textUnselected, OnScreenCountClicked);
        AddRawTextControl(screen, row.valueX0 + third, y, row.valueX0 + 2 * third, y + row.height, 2, "1", 0, 0,
                          KindButton, &gColours.textSelected, OnScreenCountClicked);
        AddRawTextControl(screen, row.valueX0 + 2 * third, y, row.valueX1, y + row.height, 1, rightText, 0, 0,
                          KindButton, r.rightScreens ? &gColours.textSelected : &gColours.textUnselected,
                          OnScreenCountClicked);
        y += row.height;
    }
    // Widths matter only when side screens are drawn or assumed; otherwise the row is left out.
    if (s.renderMode != 0) {
        AddControl(nullptr, row.labelX0, y, row.labelX1, y + row.height, 0, "Screen widths :", 0, 0, KindLabelLeft,
                   &gColours.textSelected, nullptr);
        const float quarter = (row.valueX1 - row.valueX0) / 4;
        if (r.equalWidths) {
            AddControl(nullptr, row.valueX0, y, row.valueX0 + quarter, y + row.height, 0, "equal", 0, 0, KindButton,
                       &gColours.textSelected, nullptr);
            AddControl(screen, row.valueX0 + quarter, y, row.valueX0 + 2 * quarter, y + row.height, 0, "unequal", 0,
                       0, KindButton, &gColours.textUnselected, OnEqualWidthsToggled);
        } else {
            AddControl(screen, row.valueX0, y, row.valueX0 + quarter, y + row.height, 0, "equal", 0, 0, KindButton,
                       &gColours.textUnselected, OnEqualWidthsToggled);
            // With a three-screen window assumed, both side widths are offered even if no side
            // screens are set, since they shape the external area.
            if (r.leftScreens || s.externalMode == 3)
                AddRawTextControl(screen, row.valueX0 + quarter, y, row.valueX0 + 2 * quarter, y + row.height, 1,
                                  Format("%s %d", LeftMarker, r.sideWidth), 0, 0, KindButton, &gColours.textSelected,
                                  OnScreenWidthClicked);
            AddRawTextControl(screen, row.valueX0 + 2 * quarter, y, row.valueX0 + 3 * quarter, y + row.height, 0,
                              Format("%d", r.mainWidth), 0, 0, KindButton, &gColours.textSelected,
                              OnScreenWidthClicked);
            if (r.rightScreens || s.externalMode == 3)
                AddRawTextControl(screen, row.valueX0 + 3 * quarter, y, row.valueX1, y + row.height, 1,
                                  Format("%d %s", r.sideWidth, RightMarker), 0, 0, KindButton,
                                  &gColours.textSelected, OnScreenWidthClicked);
        }
        y += row.height;
    }
    if (full && s.renderMode == 2)
        AddSlider(screen, y, "Bezel compensation %.1f%% :", &r.bezel, 0, 20, OnViewLayoutChanged);
    if (full) {
        y += row.height / 2;
        AddSlider(screen, y, "One button look %.0f\xB0 :", &gConfig.buttonLook, 30, 90, nullptr);
    }
    // Without a narrower area to choose from, both answers would give full width, so the question
    // is not shown.
    if (!full && s.externalMode != 0) {
        AddControl(nullptr, row.labelX0, y, row.labelX1, y + row.height, 0, "Full width external views :", 0, 0,
                   KindLabelLeft, &gColours.textSelected, nullptr);
        const float half = (row.valueX1 - row.valueX0) / 2;
        AddControl(screen, row.valueX0, y, row.valueX0 + half, y + row.height, 0, "no", 0, 0, KindButton,
                   r.fullWidthExternal ? &gColours.textUnselected : &gColours.textSelected, OnFullWidthExternalChosen);
        AddControl(screen, row.valueX0 + half, y, row.valueX1, y + row.height, 1, "yes", 0, 0, KindButton,
                   r.fullWidthExternal ? &gColours.textSelected : &gColours.textUnselected, OnFullWidthExternalChosen);
        y += row.height;
    }
    // Zero is the mark LayoutScreens leaves when it stops early, so no angles are shown then.
    if (s.resultingFov != 0) {
        if (full) {
            AddInfoLine(y, Format(T("Resulting field of view : %.1f\xB0"), s.resultingFov * 180 / PiFloat));
            const float leftEdge = s.screens[0].leftEdge * 180 / PiFloat;
            const float rightEdge = s.screens[s.screenCount - 1].rightEdge * 180 / PiFloat;
            // Right of the view axis angles are negative; both are shown as plain amounts beside
            // their arrow.
            AddInfoLine(y, Format("%s %.1f\xB0 - %.1f\xB0 %s", LeftMarker, std::fabs(leftEdge), std::fabs(rightEdge),
                                  RightMarker));
        }
        AddInfoLine(y, s.screenCount == 1 ? T("Driving views will use a single render")
                                          : Format(T("Driving views will use %d renders"), s.screenCount));
    } else {
        AddInfoLine(y, T("Invalid driving view settings"));
    }
    if (s.notWideEnough) AddInfoLine(y, Format(T("Not wide enough for true %d-screen setup"), s.screenCount));
    const int external = r.fullWidthExternal ? 0 : s.externalMode;
    switch (external) {
        case 0: AddInfoLine(y, T("External views will use full width")); break;
        case 1: AddInfoLine(y, T("External views will use main screen")); break;
        case 2: AddInfoLine(y, Format(T("External views will use %d:%d aspect ratio"), 16, 9)); break;
        default: AddInfoLine(y, T("Assuming 3-screen setup for external views")); break;
    }
}
