/*
 * Draws and measures themed control parts in software, straight into the pixels of a device
 * context. A theme handle carries only a class name; each call looks up that class and the part
 * number in tables held by one shared engine, then picks colours by state and paints a simple
 * shape. The engine's mutex guards the tables, the observer and the two flags, and calls out to
 * the observer or to windows happen after it is released. InitUxTheme publishes the functions by
 * name as two built-in modules, and DoneUxTheme withdraws them.
 */
#include "platform/winUxTheme.h"

#include "base/zpLibrary.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "platform/private/winGdiContext.h"
#include "platform/private/winWindowTable.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace win {

namespace {

// OpenThemeData accepts a class only if the whole string equals one of these, case included. A
// name without a built-in table, such as clock, still opens, but its parts count as not defined
// until DefineThemePart adds them.
constexpr const char16_t* kElementClasses[] = {
    u"button",   u"clock",    u"combobox", u"edit",      u"explorerbar", u"header",     u"listview", u"menu",
    u"page",     u"progress", u"rebar",    u"scrollbar", u"spin",        u"startpanel", u"status",   u"tab",
    u"taskband", u"taskbar",  u"toolbar",  u"tooltip",   u"trackbar",    u"traynotify", u"treeview", u"window",
};

// Colours of the states normal, hot, pressed, disabled (and for buttons: default).
const std::vector<TThemeColors> kButtonStates = {{0x003C74, 0xFFFFFF, 0xE3E3DB, 0x000000},
                                                 {0x003C74, 0xFFF0CF, 0xF89B30, 0x000000},
                                                 {0x003C74, 0xE6E6E0, 0xD1CCC1, 0x000000},
                                                 {0xC9C7BA, 0xF5F4EA, 0xF5F4EA, 0xA1A192},
                                                 {0x003C74, 0xCEE7FF, 0x6982EE, 0x000000}};
// Four rows are enough for every check variant, because ColorsOf folds the state modulo 4. The
// last column is the mark's colour, which Paint uses only in the groups that show a mark.
const std::vector<TThemeColors> kCheckStates = {{0x1C5180, 0xDCDCD7, 0xFFFFFF, 0x21A121},
                                                {0x1C5180, 0xFFF0CF, 0xF8B330, 0x21A121},
                                                {0x1C5180, 0xB0B0A7, 0xE3E1DA, 0x21A121},
                                                {0xCAC8BB, 0xFFFFFF, 0xFFFFFF, 0xCAC8BB}};
const std::vector<TThemeColors> kTabStates = {{0x919B9C, 0xFFFFFF, 0xECEBE6, 0x000000},
                                              {0xE68B2C, 0xFFFFFF, 0xFFF0CF, 0x000000},
                                              {0x919B9C, 0xFCFCFE, 0xFCFCFE, 0x000000},
                                              {0x919B9C, 0xF5F4EA, 0xF5F4EA, 0xA1A192},
                                              {0x919B9C, 0xFCFCFE, 0xFCFCFE, 0x000000}};
// Shared by two kinds of part: arrows fold their state into these four rows, while the other
// shapes clamp to the last row.
const std::vector<TThemeColors> kScrollStates = {{0xFFFFFF, 0xC8D6FB, 0xB3C8F5, 0x4D6185},
                                                 {0xFFFFFF, 0xDEE8FF, 0xC6D8FF, 0x4D6185},
                                                 {0xFFFFFF, 0xA7BEF1, 0x8EA9EA, 0x4D6185},
                                                 {0xE8E8DF, 0xEEEDE5, 0xEEEDE5, 0xBFC3BA}};
// Used with Pane, which reads only the two fill columns; the border and glyph values have no
// effect there.
const std::vector<TThemeColors> kTrackStates = {{0xF3F1EC, 0xF3F1EC, 0xFEFEFB, 0},
                                                {0xF3F1EC, 0xEBEAE5, 0xF7F6F1, 0},
                                                {0xBFBEB9, 0xBFBEB9, 0xD5D4CF, 0},
                                                {0xF3F1EC, 0xF7F7F4, 0xF7F7F4, 0}};
// Only state 4 differs, yet the equal rows matter. ColorsOf picks by position and clamps to the
// last row, so without rows 5 to 7 those states would take the grey colours of state 4.
const std::vector<TThemeColors> kFieldStates = {{0x7F9DB9, 0xFFFFFF, 0xFFFFFF, 0}, {0x7F9DB9, 0xFFFFFF, 0xFFFFFF, 0},
                                                {0x7F9DB9, 0xFFFFFF, 0xFFFFFF, 0}, {0xC9C7BA, 0xEBEBE4, 0xEBEBE4, 0},
                                                {0x7F9DB9, 0xFFFFFF, 0xFFFFFF, 0}, {0x7F9DB9, 0xFFFFFF, 0xFFFFFF, 0},
                                                {0x7F9DB9, 0xFFFFFF, 0xFFFFFF, 0}};
const std::vector<TThemeColors> kListStates = {{0, 0xFFFFFF, 0xFFFFFF, 0},
                                               {0, 0xE8F2FE, 0xE8F2FE, 0},
                                               {0, 0x316AC5, 0x316AC5, 0},
                                               {0, 0xD4D0C8, 0xD4D0C8, 0},
                                               {0, 0xD4D0C8, 0xD4D0C8, 0}};
const std::vector<TThemeColors> kToolStates = {
    {0xECE9D8, 0xECE9D8, 0xECE9D8, 0x000000}, {0xC3D3FD, 0xFCFCF9, 0xE3E3DB, 0x000000},
    {0x8D8D77, 0xE3E3DB, 0xEFEFE7, 0x000000}, {0xECE9D8, 0xECE9D8, 0xECE9D8, 0xACA899},
    {0x8D8D77, 0xF5F4EA, 0xF5F4EA, 0x000000}, {0x8D8D77, 0xF5F4EA, 0xFCFCF9, 0x000000}};
// A single row serves all states, since ColorsOf clamps any higher state to the last one present.
const std::vector<TThemeColors> kProgressBar = {{0x686868, 0xEEEEEE, 0xFFFFFF, 0}};
const std::vector<TThemeColors> kProgressChunk = {{0, 0x25D92E, 0x25D92E, 0}};

constexpr TThemeShape kBox = TThemeShape::Box;

using TClassTable = std::map<int, TThemePartLook>;

// Returns a fresh set of tables on each call, with the colour vectors copied in, so changes made
// through DefineThemePart never reach the constants above and a reset can start over. Each entry
// gives shape, content margins, true size and states, in that order.
std::map<std::u16string, TClassTable> BuiltinTables() {
    std::map<std::u16string, TClassTable> t;
    t[u"button"] = {{1, {TThemeShape::RoundedBox, {4, 4, 4, 4}, {}, kButtonStates}},
                    {2, {TThemeShape::Dot, {}, {13, 13}, kCheckStates}},
                    {3, {TThemeShape::Check, {}, {13, 13}, kCheckStates}},
                    {4, {TThemeShape::FlatBorder, {7, 15, 7, 7}, {}, {{0xD0D0BF, 0, 0, 0}, {0xD0D0BF, 0, 0, 0}}}},
                    {5, {TThemeShape::Pane, {}, {}, kButtonStates}}};
    t[u"tab"] = {{1, {TThemeShape::Tab, {6, 3, 6, 2}, {}, kTabStates}},
                 {2, {TThemeShape::Tab, {6, 3, 6, 2}, {}, kTabStates}},
                 {3, {TThemeShape::Tab, {6, 3, 6, 2}, {}, kTabStates}},
                 {4, {TThemeShape::Tab, {6, 3, 6, 2}, {}, kTabStates}},
                 {5, {TThemeShape::Tab, {6, 3, 6, 2}, {}, kTabStates}},
                 {6, {TThemeShape::Tab, {6, 3, 6, 2}, {}, kTabStates}},
                 {7, {TThemeShape::Tab, {6, 3, 6, 2}, {}, kTabStates}},
                 {8, {TThemeShape::Tab, {6, 3, 6, 2}, {}, kTabStates}},
                 {9, {TThemeShape::Box, {1, 1, 3, 3}, {}, {{0x919B9C, 0xFCFCFE, 0xF4F3EE, 0}}}},
                 {10, {TThemeShape::Pane, {}, {}, {{0, 0xFCFCFE, 0xF4F3EE, 0}}}}};
    for (int part = 1; part <= 4; ++part)
        t[u"spin"][part] = {TThemeShape::Arrow, {}, {15, 9}, kScrollStates};
    t[u"combobox"] = {{1, {TThemeShape::Arrow, {}, {17, 17}, kScrollStates}}};
    t[u"edit"] = {{1, {TThemeShape::FlatBorder, {2, 2, 2, 2}, {}, kFieldStates}},
                  {2, {TThemeShape::Chunk, {}, {1, 1}, {{0, 0, 0, 0}}}}};
    t[u"listview"] = {{1, {TThemeShape::Pane, {2, 0, 2, 0}, {}, kListStates}},
                      {2, {TThemeShape::Gripper, {}, {}, {{0x808080, 0xF0F0F0, 0xF0F0F0, 0x808080}}}},
                      {3, {TThemeShape::Pane, {}, {}, {{0, 0xFFFFFF, 0xFFFFFF, 0}}}},
                      {4, {TThemeShape::Pane, {}, {}, {{0, 0xFFFFFF, 0xFFFFFF, 0}}}},
                      {5, {TThemeShape::Pane, {}, {}, {{0, 0xFFFFFF, 0xFFFFFF, 0}}}}};
    // The chunk's true width of 6 is also the literal that GetThemeMetric returns as the chunk
    // size; change both together. Its height of 0 leaves that dimension open.
    t[u"progress"] = {{1, {kBox, {3, 3, 3, 3}, {}, kProgressBar}},
                      {3, {TThemeShape::Chunk, {}, {6, 0}, kProgressChunk}}};
    // Part 1 covers all four arrow directions through its state: 1 to 4 point up, 5 to 8 down, 9
    // to 12 left and 13 to 16 right.
    t[u"scrollbar"] = {{1, {TThemeShape::Arrow, {}, {17, 17}, kScrollStates}},
                       {2, {TThemeShape::RoundedBox, {2, 2, 2, 2}, {}, kScrollStates}},
                       {3, {TThemeShape::RoundedBox, {2, 2, 2, 2}, {}, kScrollStates}},
                       {4, {TThemeShape::Pane, {}, {}, kTrackStates}},
                       {5, {TThemeShape::Pane, {}, {}, kTrackStates}},
                       {6, {TThemeShape::Pane, {}, {}, kTrackStates}},
                       {7, {TThemeShape::Pane, {}, {}, kTrackStates}},
                       {8, {TThemeShape::Gripper, {}, {8, 8}, kScrollStates}},
                       {9, {TThemeShape::Gripper, {}, {8, 8}, kScrollStates}},
                       {10, {TThemeShape::Gripper, {}, {13, 13}, {{0, 0xECE9D8, 0xECE9D8, 0x808080}}}}};
    t[u"toolbar"] = {{1, {TThemeShape::RoundedBox, {3, 3, 3, 3}, {}, kToolStates}},
                     {2, {TThemeShape::RoundedBox, {3, 3, 3, 3}, {}, kToolStates}},
                     {3, {TThemeShape::RoundedBox, {3, 3, 3, 3}, {}, kToolStates}},
                     {4, {TThemeShape::Arrow, {}, {12, 22}, kToolStates}},
                     {5, {TThemeShape::Chunk, {}, {6, 0}, {{0, 0xC5C2B2, 0xC5C2B2, 0}}}},
                     {6, {TThemeShape::Chunk, {}, {0, 6}, {{0, 0xC5C2B2, 0xC5C2B2, 0}}}}};
    return t;
}

// The state shared by all theme handles and threads; every member but the mutex is read and
// written with the mutex held.
struct TEngine {
    // Recursive, so a thread that already holds it can call another function here that locks again
    // without blocking on itself.
    std::recursive_mutex Lock;
    std::map<std::u16string, TClassTable> Tables = BuiltinTables();
    std::function<void(const TThemeDraw&)> Observer;
    bool Active = true;
    bool Alpha = true;
};

// Built on the first call, which the language makes thread-safe. That call copies the colour
// vectors above, so it must not come from another unit's static initialisation, when those vectors
// may not be constructed yet.
TEngine& Engine() {
    static TEngine engine;
    return engine;
}

using TLock = std::lock_guard<std::recursive_mutex>;

} // namespace

// Holds the name rather than a pointer into the tables, so an open handle survives
// ResetThemeEngine and sees parts redefined after it was opened.
struct TThemeData {
    std::u16string ClassName;
};

namespace {

// The look of a part, or nullptr; the caller holds the engine's lock.
const TThemePartLook* FindLook(HTHEME theme, int part) {
    // The result points into the engine's map, so it is valid only while the lock is held:
    // DefineThemePart can overwrite the look and ResetThemeEngine can destroy it.
    if (!theme)
        return nullptr;
    auto table = Engine().Tables.find(theme->ClassName);
    if (table == Engine().Tables.end())
        return nullptr;
    auto look = table->second.find(part);
    return look == table->second.end() ? nullptr : &look->second;
}

// For these shapes the state encodes two things, a colour row and a variant. ColorsOf takes the
// remainder by 4 and Paint the quotient, so both must agree on the group size.
bool HasGroups(TThemeShape shape) {
    return shape == TThemeShape::Arrow || shape == TThemeShape::Check || shape == TThemeShape::Dot;
}

// Glyph shapes carry a group of four states per variant (direction, checked or not).
const TThemeColors& ColorsOf(const TThemePartLook& look, int state) {
    // Static because the function returns a reference, which must outlive the call. A look defined
    // with no states is thus drawn with all colours zero.
    static const TThemeColors kNone;
    if (look.States.empty())
        return kNone;
    // States count from 1, and 0 or less is treated as 1. For an arrow, state 6 gives (6 - 1) % 4
    // = 1, the hot row; for a plain box it gives index 5.
    const int index = HasGroups(look.Shape) ? (std::max(state, 1) - 1) % 4 : std::max(state, 1) - 1;
    // Clamps to the last row: state 6 of a button with five states has index 5 and reuses index 4.
    return look.States[size_t(std::min(index, int(look.States.size()) - 1))];
}

// Blends two colours channel by channel, so that step 0 gives a and step steps - 1 gives b
// exactly. Going from 0xFF to 0xE3 in 21 steps, step 10 gives 255 + (227 - 255) * 10 / 20 = 241.
uint32_t Lerp(uint32_t a, uint32_t b, int32_t step, int32_t steps) {
    // Also keeps the division below from dividing by zero when an area is a single row high.
    if (steps <= 1)
        return a;
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        // Signed, because cb - ca is negative whenever the channel gets darker.
        const int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
        result |= uint32_t(ca + (cb - ca) * step / (steps - 1)) << shift;
    }
    return result;
}

// Writes opaque pixels of one part into the target, within the clip.
class TPainter {
public:
    TPainter(const TDcPixels& pixels, const RECT& clip, bool alpha) : FPixels(pixels), FClip(clip), FAlpha(alpha) {}

    // The single place where pixels are written. The shape methods may run past the target freely,
    // because the clip test here drops what falls outside; the clip itself must therefore lie
    // within the bitmap, which DrawLook ensures.
    void Put(int32_t x, int32_t y, uint32_t rgb) {
        if (x < FClip.Left || x >= FClip.Right || y < FClip.Top || y >= FClip.Bottom)
            return;
        uint8_t* p = FPixels.Row(y) + size_t(x) * size_t(FPixels.Bits / 8);
        // Bytes go in blue, green, red order, the reverse of how 0x00RRGGBB reads.
        p[0] = uint8_t(rgb);
        p[1] = uint8_t(rgb >> 8);
        p[2] = uint8_t(rgb >> 16);
        // With 24 bits there is no fourth byte in the pixel: p[3] would be the blue of its right
        // neighbour. With alpha drawing off, the byte keeps its previous value.
        if (FPixels.Bits == 32 && FAlpha)
            p[3] = 0xFF; // opaque: premultiplied equals straight
    }
    // The gradient runs over the height of r, not of the clip, so a partial repaint gives each row
    // the same colour as a full one. An empty or inverted r draws nothing.
    void Fill(const RECT& r, uint32_t top, uint32_t bottom) {
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            for (int32_t x = r.Left; x < r.Right; ++x)
                Put(x, y, Lerp(top, bottom, y - r.Top, r.Bottom - r.Top));
    }
    // The 1-pixel border; the bottom edge only when asked, the corner pixels only when square.
    void Border(const RECT& r, uint32_t color, bool bottom, bool rounded) {
        const int32_t inset = rounded ? 1 : 0;
        for (int32_t x = r.Left + inset; x < r.Right - inset; ++x) {
            Put(x, r.Top, color);
            if (bottom)
                Put(x, r.Bottom - 1, color);
        }
        // Without a bottom edge the sides run down to the last row, even when rounded, so an open
        // tab has no gap where it meets what lies below it.
        for (int32_t y = r.Top + inset; y < r.Bottom - (bottom ? inset : 0); ++y) {
            Put(r.Left, y, color);
            Put(r.Right - 1, y, color);
        }
    }
    // A triangle pointing in the direction (0 up, 1 down, 2 left, 3 right), centred.
    void Arrow(const RECT& r, int direction, uint32_t color) {
        // Draws size lines that widen by two pixels each, from 1 at the tip. A 17 x 17 part gives
        // size 4, so the widths are 1, 3, 5 and 7.
        const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
        const int32_t size = std::max(1, std::min(w, h) / 4);
        const int32_t cx = r.Left + w / 2, cy = r.Top + h / 2;
        for (int32_t i = 0; i < size; ++i)
            for (int32_t j = -i; j <= i; ++j) {
                // Up and left place the tip at the low coordinate, down and right at the high one.
                // With size 4, up runs from -2 at the tip to 1 at the base, down from 2 to -1.
                const int32_t along = (direction == 0 || direction == 2) ? i - size / 2 : size / 2 - i;
                if (direction < 2)
                    Put(cx + j, cy + along, color);
                else
                    Put(cx + along, cy + j, color);
            }
    }
    void Check(const RECT& r, uint32_t color) {
        // The mark has a fixed size and does not grow with r. In a 13 x 13 box it starts at x = 3,
        // y0 = 6; the short stroke descends to x = 5, where the long one starts and climbs to x =
        // 9, each two pixels thick.
        const int32_t x0 = r.Left + 3, y0 = r.Top + (r.Bottom - r.Top) / 2;
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t t = 0; t < 2; ++t)
                Put(x0 + i, y0 + i + t - 1, color);
        for (int32_t i = 0; i < 5; ++i)
            for (int32_t t = 0; t < 2; ++t)
                Put(x0 + 2 + i, y0 + 1 - i + t - 1, color);
    }
    void Dot(const RECT& r, uint32_t color) {
        const int32_t cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
        Fill({cx - 2, cy - 2, cx + 2, cy + 2}, color, color);
    }
    void Gripper(const RECT& r, uint32_t color) {
        const int32_t cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
        for (int32_t line = -2; line <= 2; line += 2)
            for (int32_t x = cx - 3; x < cx + 3; ++x)
                Put(x, cy + line, color);
    }

private:
    TDcPixels FPixels;
    RECT FClip;
    bool FAlpha;
};

// Turns a look and a state into painter calls. The fill always covers the whole of r or its
// inside, and clipping is left to the painter, so the geometry does not depend on which area is
// being repainted.
void Paint(TPainter& painter, const TThemePartLook& look, int state, const RECT& r) {
    const TThemeColors& c = ColorsOf(look, state);
    // The variant of a glyph shape, counted from 0: states 1 to 4 are group 0, 5 to 8 group 1, 9
    // to 12 group 2. Other shapes ignore it.
    const int group = (std::max(state, 1) - 1) / 4;
    // Leaves out the border pixels. A rounded border skips the corners too, so these are never
    // written and the background shows through.
    const RECT inner{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    switch (look.Shape) {
    case TThemeShape::Box:
    case TThemeShape::RoundedBox:
        painter.Fill(inner, c.FillTop, c.FillBottom);
        painter.Border(r, c.Border, true, look.Shape == TThemeShape::RoundedBox);
        break;
    case TThemeShape::FlatBorder:
        painter.Fill(inner, c.FillTop, c.FillBottom);
        painter.Border(r, c.Border, true, false);
        break;
    case TThemeShape::Tab:
        // Reaches down to r.Bottom, since no border line will cover the last row.
        painter.Fill({inner.Left, inner.Top, inner.Right, r.Bottom}, c.FillTop, c.FillBottom);
        painter.Border(r, c.Border, false, true);
        break;
    case TThemeShape::Pane:
    case TThemeShape::Chunk:
        // A chunk passes its top colour twice, which makes the fill solid and its FillBottom
        // unused.
        painter.Fill(r, c.FillTop, look.Shape == TThemeShape::Chunk ? c.FillTop : c.FillBottom);
        break;
    case TThemeShape::Arrow:
        painter.Fill(inner, c.FillTop, c.FillBottom);
        painter.Border(r, c.Border, true, true);
        // The modulo keeps the direction within 0 to 3, so state 17 points up again.
        painter.Arrow(r, group % 4, c.Glyph);
        break;
    case TThemeShape::Check:
        painter.Fill(inner, c.FillTop, c.FillBottom);
        painter.Border(r, c.Border, true, false);
        // Group 0 is the empty box, group 1 gets the check mark and group 2 a filled square inset
        // by 3 pixels.
        if (group == 1)
            painter.Check(r, c.Glyph);
        else if (group == 2)
            painter.Fill({r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3}, c.Glyph, c.Glyph);
        break;
    case TThemeShape::Dot:
        painter.Fill(inner, c.FillTop, c.FillBottom);
        painter.Border(r, c.Border, true, true);
        if (group == 1)
            painter.Dot(r, c.Glyph);
        break;
    case TThemeShape::Gripper:
        painter.Fill(r, c.FillTop, c.FillBottom);
        painter.Gripper(r, c.Glyph);
        break;
    }
}

// Paints under the lock, since look points into the shared tables, then reports the call. When the
// device context yields no pixels, nothing is painted, but the observer still hears of it and the
// result is S_OK; an undefined part is not reported.
HRESULT DrawLook(HTHEME theme, HDC dc, int part, int state, const RECT& rect, const RECT* clip) {
    std::function<void(const TThemeDraw&)> observer;
    {
        TLock lock(Engine().Lock);
        const TThemePartLook* look = FindLook(theme, part);
        if (!look)
            return E_PART_NOT_DEFINED;
        // Copied so that it can run after the lock is released. A call already under way can
        // therefore still reach an observer that another thread has just removed.
        observer = Engine().Observer;
        TDcPixels pixels;
        if (DcPixels(dc, pixels)) {
            // Limits drawing to the bitmap first and then to the caller's clip, so a clip can only
            // shrink the area. If they do not overlap, the bounds are empty and Put rejects every
            // pixel.
            RECT bounds{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, pixels.Width),
                        std::min(rect.Bottom, pixels.Height)};
            if (clip)
                bounds = {std::max(bounds.Left, clip->Left), std::max(bounds.Top, clip->Top),
                          std::min(bounds.Right, clip->Right), std::min(bounds.Bottom, clip->Bottom)};
            TPainter painter(pixels, bounds, Engine().Alpha);
            Paint(painter, *look, state, rect);
        }
    }
    if (observer)
        observer({theme->ClassName, part, state, rect});
    return S_OK;
}

} // namespace

// The caller owns the handle and must release it with CloseThemeData. Being active matters only
// here: handles opened earlier go on drawing after the theme is switched off.
HTHEME OpenThemeData(HWND, const char16_t* classList) {
    if (!classList || !IsThemeActive())
        return nullptr;
    const std::u16string name(classList);
    for (const char16_t* known : kElementClasses)
        if (name == known)
            return new TThemeData{name};
    WriteLogLine("uxtheme: no element class " + WideToUTF8(name));
    return nullptr;
}

// Frees the handle, so it must not be used or closed again afterwards.
HRESULT CloseThemeData(HTHEME theme) {
    if (!theme)
        return E_HANDLE_THEME;
    delete theme;
    return S_OK;
}

bool IsAppThemed() {
    return IsThemeActive();
}

bool IsThemeActive() {
    TLock lock(Engine().Lock);
    return Engine().Active;
}

HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip) {
    if (!theme)
        return E_HANDLE_THEME;
    if (!rect || !dc)
        return E_INVALIDARG_THEME;
    return DrawLook(theme, dc, part, state, *rect, clip);
}

// Shrinks the bounds by the part's margins: a 75 x 23 button at the origin, with margins of 4,
// gives 4, 4, 71, 19. Nothing is clamped, so bounds smaller than the margins give an inverted
// rectangle.
HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC, int part, int, const RECT* bounds, RECT* content) {
    if (!theme)
        return E_HANDLE_THEME;
    if (!bounds || !content)
        return E_INVALIDARG_THEME;
    TLock lock(Engine().Lock);
    const TThemePartLook* look = FindLook(theme, part);
    if (!look)
        return E_PART_NOT_DEFINED;
    *content = {bounds->Left + look->Margins.Left, bounds->Top + look->Margins.Top, bounds->Right - look->Margins.Right,
                bounds->Bottom - look->Margins.Bottom};
    return S_OK;
}

HRESULT GetThemePartSize(HTHEME theme, HDC, int part, int, const RECT* rect, THEMESIZE kind, SIZE* size) {
    if (!theme)
        return E_HANDLE_THEME;
    if (!size)
        return E_INVALIDARG_THEME;
    TLock lock(Engine().Lock);
    const TThemePartLook* look = FindLook(theme, part);
    if (!look)
        return E_PART_NOT_DEFINED;
    // For a 13 x 13 check box and a 20 x 20 rectangle, TS_DRAW answers 20 x 20 and the other kinds
    // 13 x 13. A part without a true size answers with the rectangle's size, or 0 x 0 if none was
    // given.
    const SIZE asked = rect ? SIZE{rect->Right - rect->Left, rect->Bottom - rect->Top} : SIZE{};
    // One nonzero dimension is enough, so a progress chunk reports 6 x 0 and the caller must cope
    // with the zero.
    const bool sized = look->TrueSize.cx > 0 || look->TrueSize.cy > 0;
    *size = kind == TS_DRAW && rect ? asked : sized ? look->TrueSize : asked;
    return S_OK;
}

// Knows just the two progress metrics; any other class or property gives E_PART_NOT_DEFINED and
// leaves value untouched.
HRESULT GetThemeMetric(HTHEME theme, HDC, int part, int, int property, int* value) {
    if (!theme)
        return E_HANDLE_THEME;
    if (!value)
        return E_INVALIDARG_THEME;
    if (theme->ClassName == u"progress" && (property == TMT_PROGRESSCHUNKSIZE || property == TMT_PROGRESSSPACESIZE)) {
        TLock lock(Engine().Lock);
        // Part 0 stands for the class as a whole and has no table entry, so it is let through.
        if (!FindLook(theme, part) && part != 0)
            return E_PART_NOT_DEFINED;
        *value = property == TMT_PROGRESSCHUNKSIZE ? 6 : 2;
        return S_OK;
    }
    return E_PART_NOT_DEFINED;
}

// A null handle simply gives false, through FindLook. The state is not examined, as ColorsOf finds
// a row for any state.
bool IsThemePartDefined(HTHEME theme, int part, int) {
    TLock lock(Engine().Lock);
    return FindLook(theme, part) != nullptr;
}

// Has no work to do; it gives the comctl32.dll entry an address that callers can look up and call.
void InitCommonControls() {}

// Creates the class table if there is none yet. The class name must also be in kElementClasses, or
// OpenThemeData will refuse it. Open handles use the new look from their next call.
void DefineThemePart(const std::u16string& className, int part, const TThemePartLook& look) {
    TLock lock(Engine().Lock);
    Engine().Tables[className][part] = look;
}

void SetThemeDrawObserver(std::function<void(const TThemeDraw&)> observer) {
    TLock lock(Engine().Lock);
    Engine().Observer = std::move(observer);
}

void SetThemeActive(bool active) {
    {
        // The lock ends with this block, before any message goes out: a window handler may call
        // back into the engine, possibly from another thread, and should already see the new
        // state.
        TLock lock(Engine().Lock);
        // Setting the same value again sends no message.
        if (Engine().Active == active)
            return;
        Engine().Active = active;
    }
    for (HWND window : detail::TopLevelWindows())
        SendNotifyMessageW(window, WM_THEMECHANGED, 0, 0);
}

void SetThemeAlphaDrawing(bool withAlpha) {
    TLock lock(Engine().Lock);
    Engine().Alpha = withAlpha;
}

// Unlike SetThemeActive, this tells no window about the change. Open handles stay usable, but
// parts added by DefineThemePart are gone.
void ResetThemeEngine() {
    TLock lock(Engine().Lock);
    Engine().Tables = BuiltinTables();
    Engine().Observer = nullptr;
    Engine().Active = true;
    Engine().Alpha = true;
}

namespace {

// The casts erase the signatures, so a caller that looks up a name must cast back to exactly the
// type declared in the header; the compiler cannot check it.
const TProcEntry kUxThemeEntries[] = {
    {"OpenThemeData", reinterpret_cast<void*>(&OpenThemeData)},
    {"CloseThemeData", reinterpret_cast<void*>(&CloseThemeData)},
    {"IsAppThemed", reinterpret_cast<void*>(&IsAppThemed)},
    {"IsThemeActive", reinterpret_cast<void*>(&IsThemeActive)},
    {"DrawThemeBackground", reinterpret_cast<void*>(&DrawThemeBackground)},
    {"GetThemeBackgroundContentRect", reinterpret_cast<void*>(&GetThemeBackgroundContentRect)},
    {"GetThemePartSize", reinterpret_cast<void*>(&GetThemePartSize)},
    {"GetThemeMetric", reinterpret_cast<void*>(&GetThemeMetric)},
    {"IsThemePartDefined", reinterpret_cast<void*>(&IsThemePartDefined)},
};

const TProcEntry kCommonControlsEntries[] = {
    {"InitCommonControls", reinterpret_cast<void*>(&InitCommonControls)},
};

} // namespace

void InitUxTheme() {
    // Both names must match those in DoneUxTheme. The last argument of the second call is the
    // library version, 6 in the high word and 0 in the low.
    RegisterBuiltinModule(u"uxtheme.dll", kUxThemeEntries);
    RegisterBuiltinModule(u"comctl32.dll", kCommonControlsEntries, 0x00060000);
}

void DoneUxTheme() {
    UnregisterModule(u"uxtheme.dll");
    UnregisterModule(u"comctl32.dll");
}

} // namespace win
