/*
 * Builds a navigation bar picture from a skin and turns mouse events into button states and
 * clicks. LoadFromIni reads the cell grid and the button names; SetButtons, which builds no
 * buttons before that, reads the chosen buttons, lays them out and draws the bar. After that a
 * change of state just adds to the dirty rectangle FDirty, and Redraw repaints that part and
 * reports it through OnPictureChanged. Cells and buttons hold plain pointers to pictures owned by
 * FCache, so they are dropped before the cache is cleared.
 */
#include "player/NavBar2.h"

#include "base/zpAssertions.h"
#include "base/zpLoadCallBack.h"
#include "base/zpStringUtils.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/zvColors.h"
#include "imaging/zvGeometry.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <string>

namespace {

// The order has to match the button state numbers: ReadButton files the picture of name s under
// index s, and DrawButton picks it by State.
constexpr std::u16string_view kStateNames[4] = {u"Normal", u"Hover", u"Pressed", u"Disabled"};

TRect UnionOf(const TRect& a, const TRect& b) {
    // An empty rectangle must not take part: the union of {} and {100, 0, 120, 20} would otherwise
    // reach back to 0.
    if (IsRectEmpty(a))
        return b;
    if (IsRectEmpty(b))
        return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

bool Meets(const TRect& a, const TRect& b) {
    return !IsRectEmpty(IntersectIntRect(a, b));
}

bool Contains(const TRect& r, int32_t x, int32_t y) {
    // Right and bottom edges are outside, so a point on the border of two adjoining buttons
    // belongs to just one of them.
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

// Composites the source, its top-left at point, onto rect cut to the clip.
void BlendClipped(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint point, const TRect& clip) {
    const TRect r = IntersectIntRect(rect, clip);
    if (!source || IsRectEmpty(r))
        return;
    // The source point moves by what the clip cuts off: a rectangle from 10 clipped at 15 is read
    // 5 pixels further in.
    BlendRect32(dest, source, r, {point.X + r.Left - rect.Left, point.Y + r.Top - rect.Top});
}

WideString CellSection(int32_t column, int32_t row) {
    return u"Cell(" + IntToStr(column) + u":" + IntToStr(row) + u")";
}

} // namespace

// Commas inside quotes do not split, and the quotes stay in the item: a,"b,c" gives a and "b,c".
// Blank text gives an empty list, but a trailing comma gives an empty last item.
std::vector<WideString> SplitSkinList(std::u16string_view text) {
    std::vector<WideString> items;
    if (TrimSpaces(text).empty())
        return items;
    WideString item;
    bool quoted = false;
    for (char16_t c : text) {
        if (c == u'"')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            items.push_back(TrimSpaces(item));
            item.clear();
        } else {
            item += c;
        }
    }
    items.push_back(TrimSpaces(item));
    return items;
}

bool ParseBounds(const std::vector<WideString>& list, TRect& rect) {
    rect = {};
    if (list.size() != 4) {
        ReportAssertion("Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But VRX found "
                        "only " +
                            std::to_string(list.size()) + " values.",
                        __FILE__, __LINE__);
        return false;
    }
    const int32_t x = StrToIntDef(list[0], 0), y = StrToIntDef(list[1], 0);
    // The text holds left, top, width and height, so 10,5,20,20 becomes {10, 5, 30, 25}. Adding in
    // 64 bits avoids signed overflow on damaged values.
    rect = {x, y, int32_t(int64_t(x) + StrToIntDef(list[2], 0)), int32_t(int64_t(y) + StrToIntDef(list[3], 0))};
    return true;
}

// The answer is the place in the table counted from 1, home 1 to exit 7, which leaves 0 to mean an
// unknown action. Reordering the table changes the numbers.
int32_t NavActionType(const WideString& text) {
    static const std::u16string_view kNames[] = {u"home",  u"backward", u"forward", u"pause",
                                                 u"print", u"help",     u"exit"};
    const WideString lower = LowerCase(text);
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (lower == kNames[i])
            return int32_t(i) + 1;
    return 0;
}

// ---- TBmpCacheItem

TSysBitmap* TBmpCacheItem::GetPiece(TRect& rect, bool grey, bool disabled) {
    // rect goes in and out. A plain request gives the whole picture and leaves rect alone; a grey
    // or disabled one gives a separate cut-out, and rect is moved to that cut-out's own origin.
    // Callers must draw with the rect they get back.
    if (!Picture || (!grey && !disabled))
        return Picture.get();
    // The four numbers are separated so that (1, 23) and (12, 3) make different keys.
    const WideString key = IntToStr(rect.Left) + u"," + IntToStr(rect.Top) + u"," + IntToStr(rect.Right) + u"," +
                           IntToStr(rect.Bottom) + (grey ? u"G" : u"") + (disabled ? u"D" : u"");
    TRef<TSysBitmap>& piece = FPieces[key];
    if (!piece) {
        const TRect r = IntersectIntRect(rect, {0, 0, Picture->Width, Picture->Height});
        if (IsRectEmpty(r)) {
            // piece refers into this entry, so it must not be used after the erase. Removing the
            // entry keeps a null from being stored for an area outside the picture.
            FPieces.erase(key);
            rect = {};
            return nullptr;
        }
        piece.Reset(CreateSysBitmap(r.Right - r.Left, r.Bottom - r.Top, PixelFormatA8R8G8B8));
        piece->Draw({0, 0, piece->Width, piece->Height}, Picture.get(), r.Left, r.Top, 0);
        if (disabled)
            MakeDisabledLook(piece.get()); // grey as well
        else
            MakeGrayscale(piece.get());
    }
    rect = {0, 0, piece->Width, piece->Height};
    return piece.get();
}

// ---- TBmpCache

TBmpCacheItem* TBmpCache::GetItem(const WideString& fileName) {
    // The entry stays even when loading fails, so a bad file is tried and logged once until the
    // cache is cleared. Lower-case keys let spellings that differ in case share one picture.
    TRef<TBmpCacheItem>& item = FItems[LowerCase(fileName)];
    if (item)
        return item.get();
    item = MakeRef<TBmpCacheItem>();
    if (fileName.empty())
        return item.get();
    if (!FOwner->OnLoadPicture) {
        ReportAssertion("The navigation bar has no picture loader", __FILE__, __LINE__);
        return item.get();
    }
    item->Picture = FOwner->OnLoadPicture(FOwner, FOwner->FFolder + fileName);
    if (!item->Picture)
        GetLog()->Write(u"Navigation bar: cannot load the skin picture " + FOwner->FFolder + fileName);
    return item.get();
}

// ---- TNavCells

void TNavCells::Reset(int32_t columns, int32_t rows) {
    FColumns = columns;
    FRows = rows;
    FCells.assign(size_t(columns) * size_t(rows), TNavCell{});
}

TNavCell* TNavCells::Get(int32_t column, int32_t row) {
    if (column < 1 || column > FColumns || row < 1 || row > FRows)
        return nullptr;
    // Rows lie one after another and both numbers count from 1: with 3 columns, column 2 of row 3
    // is index 2 * 3 + 1 = 7.
    return &FCells[size_t(row - 1) * size_t(FColumns) + size_t(column - 1)];
}

// ---- TNavBar

TNavBar::TNavBar() {
    RecommendedScale = 8;
}

void TNavBar::Yield() {
    LoadCallBack()(this, 0);
}

void TNavBar::LoadFromIni(TIniFile* ini, const WideString& folder) {
    FIni = TRef<TIniFile>::Share(ini);
    FFolder = folder;
    // The buttons and cells point into the cache.
    FButtons.clear();
    FColumns = FRows = 0;
    FCells.Reset(0, 0);
    // An old index would point at a button that has just been cleared.
    FPressedIndex = -1;
    FPressed = false;
    FCache.Clear();
    // Stays false until the grid is read, so without a skin SetButtons builds nothing from FIni
    // and Redraw returns at once.
    FLoaded = false;
    if (!ini)
        return;
    Yield();
    ButtonNames->Clear();
    const TSectionList& sections = ini->Sections();
    for (int i = 0; i < sections.Count(); ++i) {
        const WideString name = TrimSpaces(TIniItem::GetName(sections.GetSection(i)));
        if (UpperCasePrefix(name, 7) != u"ACTION-")
            continue;
        // The known name in its own (lower) case, which the show's button list uses.
        const WideString action = LowerCase(name.substr(7));
        // The place in ButtonNames is the index that SetButtons receives, so the order of the
        // skin's sections decides the numbers.
        if (NavActionType(action) != 0)
            ButtonNames->Add(action);
    }
    Yield();
    ReadGrid();
    FLoaded = true;
}

void TNavBar::ReadGrid() {
    RecommendedScale = float(FIni->ReadFloat(u"Common", u"RecommendedScale", 8));
    FColumns = std::max(FIni->ReadInteger(u"Common", u"ColsCount", 0), 0);
    FRows = std::max(FIni->ReadInteger(u"Common", u"RowsCount", 0), 0);
    // Every cell has a section of its own; a grid larger than the skin's sections is damaged.
    if (int64_t(FColumns) * FRows > FIni->Sections().Count()) {
        GetLog()->Write(u"Navigation bar: the skin's grid has more cells than sections; nothing is drawn");
        FColumns = FRows = 0;
    }
    if (FColumns == 0 || FRows == 0) // a grid without a row or a column has no cells at all
        FColumns = FRows = 0;
    FOffsets = {FIni->ReadInteger(u"CellWithObjects", u"LeftOffset", 0),
                FIni->ReadInteger(u"CellWithObjects", u"TopOffset", 0),
                FIni->ReadInteger(u"CellWithObjects", u"RightOffset", 0),
                FIni->ReadInteger(u"CellWithObjects", u"BottomOffset", 0)};
    FButtonColumn = FButtonRow = 1;
    const std::vector<WideString> cell = SplitSkinList(FIni->ReadString(u"CellWithObjects", u"Cell", u"1,1"));
    if (cell.size() == 2) {
        FButtonColumn = StrToIntDef(cell[0], 1);
        FButtonRow = StrToIntDef(cell[1], 1);
    } else {
        ReportAssertion("Incorrect number of parameters in field \"Cell\"", __FILE__, __LINE__);
    }
    Yield();
    FCells.Reset(FColumns, FRows);
    for (int32_t i = 1; i <= FColumns; ++i)
        for (int32_t j = 1; j <= FRows; ++j) {
            TNavCell* c = FCells.Get(i, j);
            const WideString section = CellSection(i, j);
            c->TextureType = LowerCase(FIni->ReadString(section, u"TextureType", u"")) == u"repeat" ? 1 : 0;
            const std::vector<WideString> bounds = SplitSkinList(FIni->ReadString(section, u"Bounds", u""));
            if (bounds.size() == 4)
                ParseBounds(bounds, c->TextureBounds);
            else
                ReportAssertion(std::string("Incorrect number of parameters in field \"Bounds\" in [") +
                                    WideToOSText(section) + "]",
                                __FILE__, __LINE__);
            c->Texture = FCache.GetItem(FIni->ReadString(section, u"flnm_Texture", u""))
                             ->GetPiece(c->TextureBounds, false, false);
            c->Width = c->TextureBounds.Right - c->TextureBounds.Left;
            c->Height = c->TextureBounds.Bottom - c->TextureBounds.Top;
        }
}

TNavPicture TNavBar::ReadPicture(const WideString& section, const WideString& boundsKey, const WideString& fileKey,
                                 const WideString& defaultBounds, const WideString& defaultFile, bool grey,
                                 bool disabled) {
    TNavPicture picture;
    ParseBounds(SplitSkinList(FIni->ReadString(section, boundsKey, defaultBounds)), picture.Bounds);
    picture.Bitmap =
        FCache.GetItem(FIni->ReadString(section, fileKey, defaultFile))->GetPiece(picture.Bounds, grey, disabled);
    return picture;
}

void TNavBar::ReadButton(TNavObject& button, int32_t position, const WideString& name) {
    // Two sections describe a button: the Object section goes with its place in the bar, counted
    // from 1, and the Action section with what it does and how it looks.
    const WideString object = u"Object" + IntToStr(position);
    button.Owner = this;
    button.ShiftPressed = FIni->ReadInteger(object, u"ShiftPressed", 0);
    button.GrayNormal = FIni->ReadBool(object, u"GrayNormal", false);
    button.GrayDisabled = FIni->ReadBool(object, u"GrayDisabled", false);
    button.Space = FIni->ReadInteger(object, u"Space", 0);
    // The layout places the buttons in a row; "Left" and "Top" take no part in it.
    const WideString section = u"Action-" + name;
    button.ActionType = NavActionType(FIni->ReadString(section, u"ActionType", u""));
    button.Action = FIni->ReadString(section, u"Action", u"");
    // The normal state's values serve as defaults for the other states, so a skin need name only
    // the pictures that differ.
    const WideString iconBounds = FIni->ReadString(section, u"BtnTextureNormalBounds", u"");
    const WideString iconFile = FIni->ReadString(section, u"flnm_BtnTextureNormal", u"");
    const WideString bgBounds = FIni->ReadString(section, u"BgTextureNormalBounds", u"");
    const WideString bgFile = FIni->ReadString(section, u"flnm_BgTextureNormal", u"");
    const WideString altFile = FIni->ReadString(section, u"flnm_BtnTextureNormalPlay", u"");
    button.HasAltIcons = !altFile.empty();
    for (size_t s = 0; s < 4; ++s) {
        const WideString state(kStateNames[s]);
        const bool grey = s == TNavObject::kNormal && button.GrayNormal;
        const bool disabled = s == TNavObject::kDisabled && button.GrayDisabled;
        const WideString iconKey = u"BtnTexture" + state;
        button.Icons[s] =
            ReadPicture(section, iconKey + u"Bounds", u"flnm_" + iconKey, iconBounds, iconFile, grey, disabled);
        const WideString bgKey = u"BgTexture" + state;
        button.Backgrounds[s] =
            ReadPicture(section, bgKey + u"Bounds", u"flnm_" + bgKey, bgBounds, bgFile, false, false);
        if (button.HasAltIcons)
            button.AltIcons[s] = ReadPicture(section, iconKey + u"Bounds", u"flnm_" + iconKey + u"Play", iconBounds,
                                             altFile, grey, disabled);
    }
    // The normal background alone sets the size, so a button takes the same room whatever state it
    // is in.
    const TRect& bg = button.Backgrounds[TNavObject::kNormal].Bounds;
    button.Width = bg.Right - bg.Left;
    button.Height = bg.Bottom - bg.Top;
}

void TNavBar::SetButtons(const std::vector<int32_t>& buttons) {
    TCustomNavBar::SetButtons(buttons);
    if (!FLoaded)
        return;
    // The smaller of the skin's places and the buttons asked for wins: 5 places and 3 buttons give
    // 3. Buttons beyond the last place are not shown.
    const int32_t count = std::clamp(FIni->ReadInteger(u"Objects", u"Count", 0), 0, int32_t(buttons.size()));
    FButtons.assign(size_t(count), TNavObject{});
    for (int32_t n = 0; n < count; ++n) {
        const int32_t index = buttons[size_t(n)];
        // An unknown index leaves the name empty, but the button is still made, so that the
        // numbers of those after it, which clicks report, stay right.
        const WideString name = index >= 0 && index < ButtonNames->Count() ? ButtonNames->Get(index) : WideString();
        ReadButton(FButtons[size_t(n)], n + 1, name);
    }
    FPressedIndex = -1;
    Layout();
    FDirty = {0, 0, FTotalWidth, FTotalHeight};
    Redraw();
}

void TNavBar::Layout() {
    TNavCell* buttonCell = FCells.Get(FButtonColumn, FButtonRow);
    if (buttonCell && !FButtons.empty()) {
        // Offsets of 4 and 4 and three buttons of 32 with a space of 2 give 8 + 3 * 34 = 110; the
        // space after the last button counts too.
        int32_t width = FOffsets.Left + FOffsets.Right;
        for (const TNavObject& b : FButtons)
            width += b.Width + b.Space;
        const int32_t height = FOffsets.Top + FOffsets.Bottom + FButtons.front().Height;
        // The whole column gets the width and the whole row the height, because the sums below
        // read widths from row 1 and heights from column 1.
        for (int32_t j = 1; j <= FRows; ++j)
            FCells.Get(FButtonColumn, j)->Width = width;
        for (int32_t i = 1; i <= FColumns; ++i)
            FCells.Get(i, FButtonRow)->Height = height;
    }
    int32_t x = 0;
    for (int32_t i = 1; i <= FColumns; ++i) {
        for (int32_t j = 1; j <= FRows; ++j)
            FCells.Get(i, j)->X = x;
        x += FCells.Get(i, 1)->Width;
    }
    int32_t y = 0;
    for (int32_t j = 1; j <= FRows; ++j) {
        for (int32_t i = 1; i <= FColumns; ++i)
            FCells.Get(i, j)->Y = y;
        y += FCells.Get(1, j)->Height;
    }
    FTotalWidth = FRows > 0 ? x : 0;
    FTotalHeight = FColumns > 0 ? y : 0;
    if (!buttonCell)
        return;
    int32_t bx = buttonCell->X + FOffsets.Left;
    for (TNavObject& b : FButtons) {
        b.X = bx;
        b.Y = buttonCell->Y + FOffsets.Top;
        bx += b.Width + b.Space;
    }
}

void TNavBar::Invalidate(const TRect& rect) {
    FDirty = UnionOf(FDirty, rect);
}

void TNavBar::SetState(TNavObject& button, uint8_t state) {
    if (button.State == state)
        return;
    TRect r = button.BoundsRect();
    // A pressed icon is drawn shifted and may stick out of the button, so both entering and
    // leaving that state must cover the extra strip. Drawing is left to the caller's Redraw.
    if (button.State == TNavObject::kPressed || state == TNavObject::kPressed) {
        r.Right += button.ShiftPressed;
        r.Bottom += button.ShiftPressed;
    }
    button.State = state;
    Invalidate(r);
}

bool TNavBar::ShowsAltIcon(const TNavObject& button) const {
    // Shown while nothing plays, by the state SetTime last recorded rather than by a fresh
    // question; without OnIsPlaying the ordinary icons stay.
    return button.HasAltIcons && OnIsPlaying && !FLastPlaying;
}

void TNavBar::DrawCells() {
    for (int32_t i = 1; i <= FColumns; ++i)
        for (int32_t j = 1; j <= FRows; ++j) {
            TNavCell* c = FCells.Get(i, j);
            const TRect cell = {c->X, c->Y, c->X + c->Width, c->Y + c->Height};
            if (c->Texture && !IsRectEmpty(c->TextureBounds) && Meets(cell, FDirty))
                TileRectClipped(BarPicture.get(), c->Texture, cell, c->TextureBounds, FDirty);
        }
}

// The background and the icon of the button's state, cut to the dirty rectangle so that a pixel
// is never composited twice.
void TNavBar::DrawButton(const TNavObject& button) {
    const size_t state = button.State;
    const TNavPicture& bg = button.Backgrounds[state];
    BlendClipped(BarPicture.get(), bg.Bitmap, button.BoundsRect(), {bg.Bounds.Left, bg.Bounds.Top}, FDirty);
    const TNavPicture& icon = ShowsAltIcon(button) ? button.AltIcons[state] : button.Icons[state];
    const int32_t iw = icon.Bounds.Right - icon.Bounds.Left, ih = icon.Bounds.Bottom - icon.Bounds.Top;
    const int32_t shift = state == TNavObject::kPressed ? button.ShiftPressed : 0;
    // The icon is centred: 24 wide on a 40 wide button at 100 it starts at 108, or at 110 when
    // pressed with a shift of 2.
    const int32_t x = button.X + (button.Width - iw) / 2 + shift, y = button.Y + (button.Height - ih) / 2 + shift;
    BlendClipped(BarPicture.get(), icon.Bitmap, {x, y, x + iw, y + ih}, {icon.Bounds.Left, icon.Bounds.Top}, FDirty);
}

void TNavBar::Redraw() {
    if (IsRectEmpty(FDirty) || !FLoaded || FColumns == 0 || FRows == 0 || FTotalWidth <= 0 || FTotalHeight <= 0)
        return;
    if (!BarPicture || BarPicture->Width != FTotalWidth || BarPicture->Height != FTotalHeight) {
        BarPicture.Reset(CreateSysBitmap(FTotalWidth, FTotalHeight, PixelFormatA8R8G8B8));
        FDirty = {0, 0, FTotalWidth, FTotalHeight};
    }
    FDirty = IntersectIntRect(FDirty, {0, 0, FTotalWidth, FTotalHeight});
    // The cells and buttons are blended in, so the area is set to alpha 0 first; otherwise the
    // former state would show through.
    SetAlphaRect(BarPicture.get(), FDirty, 0);
    if (ShowBackground)
        DrawCells();
    Yield();
    for (const TNavObject& b : FButtons)
        if (Meets({b.X, b.Y, b.X + b.Width + b.ShiftPressed, b.Y + b.Height + b.ShiftPressed}, FDirty))
            DrawButton(b);
    Yield();
    // Confined to the fresh pixels, since running it again over the others would turn their hue a
    // second time.
    AdjustHSL(BarPicture.get(), FDirty, this, Hue, 0, 0);
    const TRect dirty = FDirty;
    // Emptied before the callback, so that whatever the callback invalidates is kept for the next
    // redraw.
    FDirty = {};
    if (OnPictureChanged)
        OnPictureChanged(this, dirty);
}

bool TNavBar::InPicture(int32_t x, int32_t y) const {
    return Contains({0, 0, FTotalWidth, FTotalHeight}, x, y);
}

void TNavBar::MouseMove(uint8_t shift, int32_t x, int32_t y) {
    // After a press the bar follows the mouse outside its picture as well, so that the pressed
    // button can pop up and go down again.
    if (FPressed || InPicture(x, y)) {
        // A move with this bit set, but without a press that began on the bar, leaves the states
        // alone.
        if ((shift & 0x10) && !FPressed)
            return;
        FHover = true;
        for (int32_t i = 0; i < ButtonCount(); ++i) {
            TNavObject& b = FButtons[size_t(i)];
            if (b.State == TNavObject::kDisabled)
                continue;
            const bool inside = Contains(b.BoundsRect(), x, y);
            // While a press lasts only the button that took it reacts: it is pressed under the
            // mouse and normal beside it, and the others show no hover.
            if (inside && !FPressed)
                SetState(b, TNavObject::kHover);
            else if (inside && i == FPressedIndex)
                SetState(b, TNavObject::kPressed);
            else
                SetState(b, TNavObject::kNormal);
        }
    } else if (FHover) {
        for (TNavObject& b : FButtons)
            if (b.State != TNavObject::kDisabled)
                SetState(b, TNavObject::kNormal);
    }
    Redraw();
}

void TNavBar::MouseEvent(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t kind) {
    switch (kind) {
    case 0:
        MouseMove(shift, x, y);
        return;
    case 1:
        if (button != 1 || !InPicture(x, y))
            return;
        FPressed = true;
        // A press between the buttons leaves -1, which blocks hover until the release and reports
        // no click.
        FPressedIndex = -1;
        for (int32_t i = 0; i < ButtonCount(); ++i) {
            TNavObject& b = FButtons[size_t(i)];
            if (b.State == TNavObject::kDisabled)
                continue;
            const bool inside = Contains(b.BoundsRect(), x, y);
            SetState(b, inside ? TNavObject::kPressed : TNavObject::kNormal);
            if (inside)
                FPressedIndex = i;
        }
        Redraw();
        return;
    case 2: {
        if (!InPicture(x, y)) {
            if (!FHover)
                return;
            FHover = false;
        }
        if (button != 1)
            return;
        const int32_t pressed = FPressed ? FPressedIndex : -1;
        // A click counts on release, and only over the button that took the press, so dragging
        // away cancels it.
        if (pressed >= 0) {
            const TNavObject& b = FButtons[size_t(pressed)];
            if (b.State != TNavObject::kDisabled && Contains(b.BoundsRect(), x, y) && OnButtonClicked)
                OnButtonClicked(this, pressed);
        }
        // Cleared first, as MouseMove would otherwise put the button under the mouse back into the
        // pressed state.
        FPressed = false;
        FPressedIndex = -1;
        MouseMove(shift, x, y);
        return;
    }
    default:
        ReportAssertion("Unknown mouse event kind " + std::to_string(kind), __FILE__, __LINE__);
    }
}

void TNavBar::SetTime(double /*time*/) {
    if (!OnIsPlaying)
        return;
    const bool playing = OnIsPlaying(this);
    // The first call counts as a change, because there is no earlier state to compare with.
    if (FFirstTime || playing != FLastPlaying) {
        FLastPlaying = playing;
        const auto alt =
            std::find_if(FButtons.begin(), FButtons.end(), [](const TNavObject& b) { return b.HasAltIcons; });
        if (alt != FButtons.end()) {
            Invalidate(alt->BoundsRect());
            Redraw();
        }
    }
    FFirstTime = false;
    FLastPlaying = playing;
}

// ---- the bar factory

namespace {

TNavBarFactory gPreviousFactory = nullptr;

TRef<TCustomNavBar> MakeNavBar(const WideString& /*name*/) {
    return TRef<TCustomNavBar>(MakeRef<TNavBar>());
}

} // namespace

void InitNavBar() {
    // The factory in place before is kept for DoneNavBar to put back, so the two calls belong in
    // pairs; a second InitNavBar in a row would keep MakeNavBar itself.
    gPreviousFactory = SetNavBarFactory(&MakeNavBar);
}

void DoneNavBar() {
    SetNavBarFactory(gPreviousFactory);
}
