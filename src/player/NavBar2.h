// The classic navigation bar: a skin described in an ini text, a grid of background cells and
// one row of buttons in one of the cells, rendered into one 32-bit picture with transparency.
// It follows hover and press, shows a button's alternative icon while the show does not play,
// applies the show's hue shift and reports a click by the button's position.
#pragma once

#include "player/VrxNavigationPanel3.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class TIniFile;

// A value split at commas outside double quotes (the quotes stay), each item trimmed of spaces;
// an empty text gives no items.
std::vector<WideString> SplitSkinList(std::u16string_view text);
// Four items x, y, w, h give (x, y, x + w, y + h); another count is an assertion and gives an
// empty rectangle.
bool ParseBounds(const std::vector<WideString>& list, TRect& rect);

class TNavBar;

// One loaded skin picture and the grey or disabled pieces cut from it.
class TBmpCacheItem : public TRefObject {
public:
    TRef<TSysBitmap> Picture; // nil when the file could not be loaded

    // A plain request gives the whole picture and leaves rect as the source rectangle; a grey or
    // disabled one gives a piece of its own, made once per rectangle, and rect becomes the
    // piece's (0, 0, width, height).
    TSysBitmap* GetPiece(TRect& rect, bool grey, bool disabled);

private:
    std::map<WideString, TRef<TSysBitmap>> FPieces;
};

// The skin's pictures by lower-cased file name, each loaded once through the bar's loader.
class TBmpCache {
public:
    explicit TBmpCache(TNavBar* owner) : FOwner(owner) {}
    TBmpCacheItem* GetItem(const WideString& fileName);
    void Clear() { FItems.clear(); }

private:
    TNavBar* FOwner;
    std::map<WideString, TRef<TBmpCacheItem>> FItems;
};

struct TNavCell {
    TSysBitmap* Texture = nullptr; // held by the cache
    TRect TextureBounds;
    int32_t TextureType = 0; // 1 for "repeat"
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// The cell grid; cell (i, j) counts from 1, other indexes give nil.
class TNavCells {
public:
    void Reset(int32_t columns, int32_t rows);
    TNavCell* Get(int32_t column, int32_t row);

private:
    int32_t FColumns = 0, FRows = 0;
    std::vector<TNavCell> FCells;
};

struct TNavPicture {
    TSysBitmap* Bitmap = nullptr; // held by the cache
    TRect Bounds;
};

struct TNavObject {
    static constexpr uint8_t kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3;

    TNavBar* Owner = nullptr;
    int32_t ActionType = 0;
    WideString Action;
    uint8_t State = kNormal;
    std::array<TNavPicture, 4> Icons;       // by state
    std::array<TNavPicture, 4> Backgrounds; // by state
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    int32_t Space = 0;        // after the button
    int32_t ShiftPressed = 0; // pixels the icon moves right and down when pressed
    bool GrayNormal = false, GrayDisabled = false;
    std::array<TNavPicture, 4> AltIcons; // shown while the show does not play
    bool HasAltIcons = false;

    TRect BoundsRect() const { return {X, Y, X + Width, Y + Height}; }
};

// "home" 1, "backward" 2, "forward" 3, "pause" 4, "print" 5, "help" 6, "exit" 7, else 0.
int32_t NavActionType(const WideString& text);

class TNavBar : public TCustomNavBar {
public:
    TNavBar();

    void LoadFromIni(TIniFile* ini, const WideString& folder) override;
    void SetButtons(const std::vector<int32_t>& buttons) override;
    void MouseEvent(int32_t button, uint8_t shift, int32_t x, int32_t y, uint8_t kind) override;
    void SetTime(double time) override;

    int32_t TotalWidth() const { return FTotalWidth; }
    int32_t TotalHeight() const { return FTotalHeight; }
    int32_t ButtonCount() const { return int32_t(FButtons.size()); }
    const TNavObject& Button(int32_t i) const { return FButtons[size_t(i)]; }
    TNavCell* Cell(int32_t column, int32_t row) { return FCells.Get(column, row); }

private:
    friend class TBmpCache;

    void ReadGrid();
    void ReadButton(TNavObject& button, int32_t position, const WideString& name);
    TNavPicture ReadPicture(const WideString& section, const WideString& boundsKey, const WideString& fileKey,
                            const WideString& defaultBounds, const WideString& defaultFile, bool grey, bool disabled);
    void Layout();
    void SetState(TNavObject& button, uint8_t state);
    void Invalidate(const TRect& rect);
    void Redraw();
    void DrawCells();
    void DrawButton(const TNavObject& button);
    bool ShowsAltIcon(const TNavObject& button) const;
    bool InPicture(int32_t x, int32_t y) const;
    void MouseMove(uint8_t shift, int32_t x, int32_t y);
    void Yield();

    TRef<TIniFile> FIni;
    WideString FFolder;
    int32_t FTotalWidth = 0, FTotalHeight = 0;
    int32_t FColumns = 0, FRows = 0;
    TNavCells FCells;
    std::vector<TNavObject> FButtons;
    TRect FOffsets; // margins of the buttons inside their cell
    int32_t FButtonColumn = 1, FButtonRow = 1;
    TBmpCache FCache{this};
    TRect FDirty;
    bool FLastPlaying = true;
    bool FFirstTime = true;
    int32_t FPressedIndex = -1;
    bool FPressed = false;
    bool FHover = false;
    bool FLoaded = false;
};

// Installs the bar factory that makes a TNavBar for every skin; Done puts the previous one back.
void InitNavBar();
void DoneNavBar();
