#pragma once
// The sprite viewer: a top-level window with a toolbar and a scrolling
// picture that shows any block of bytes as BK video memory, in colour or
// black and white, in one of 16 palettes, magnified 1 to 4 times. The
// picture's width follows the window's; the rows follow the data.
#include <QComboBox>
#include <QImage>
#include <QMainWindow>
#include <QScrollArea>
#include <QToolBar>
#include <cstdint>
#include <vector>

#include "diskimage/SpriteRender.h"

// Command ids of the toolbar: the explorer's and the emulator's.
struct SpriteViewerIds {
    int colorMode, halfResolution, palette, scale;
};
inline constexpr SpriteViewerIds kExplorerSpriteIds{32771, 32772, 32773, 32774};
inline constexpr SpriteViewerIds kEmulatorSpriteIds{32901, 32900, 32902, 32903};

// The picture itself: the bytes drawn into a bitmap of the picture size,
// stretched by the scale.
class CSprScr : public QWidget {
    Q_OBJECT
public:
    CSprScr(std::vector<uint8_t> buffer, const SpritePalettes& palettes, QWidget* parent);
    // The picture `width` x `height` pixels (unscaled), shown at the scale.
    void SetPicture(int width, int height, int scale);
    void SetColorMode(bool on);
    void SetHalfResolution(bool on);
    void SetPalette(int palette);
    bool ColorMode() const { return m_color; }
    bool HalfResolution() const { return m_halfRes; }
    int Palette() const { return m_palette; }
    const QImage& Bitmap() const { return m_bitmap; }
    size_t Length() const { return m_buffer.size(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void BuildBitmap();

    std::vector<uint8_t> m_buffer;
    SpritePalettes m_palettes;
    CSpriteTables m_tables;
    bool m_color = true;
    bool m_halfRes = false;
    int m_palette = 0;
    int m_scale = 1;
    QImage m_bitmap;
};

// The scrolling view: lays the picture out at the viewport's width.
class CSprView : public QScrollArea {
    Q_OBJECT
public:
    CSprView(std::vector<uint8_t> buffer, const SpritePalettes& palettes, QWidget* parent);
    CSprScr* Picture() const { return m_scr; }
    void SetScale(int scale);
    int Scale() const { return m_scale; }
    void Relayout();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    CSprScr* m_scr;
    int m_scale = 1;
};

class CSprWnd : public QMainWindow {
    Q_OBJECT
public:
    // Takes the bytes; the window deletes itself when closed.
    CSprWnd(std::vector<uint8_t> buffer, const SpritePalettes& palettes, const SpriteViewerIds& ids,
            bool emulatorTexts, QWidget* parent = nullptr);
    CSprView* View() const { return m_view; }
    QAction* ColorAction() const { return m_colorAction; }
    QAction* HalfResolutionAction() const { return m_halfAction; }
    QComboBox* ScaleBox() const { return m_scaleBox; }
    QComboBox* PaletteBox() const { return m_paletteBox; }

private:
    void UpdateButtons();
    void ScaleChosen(int index);

    CSprView* m_view;
    QToolBar* m_toolbar;
    QAction* m_colorAction;
    QAction* m_halfAction;
    QComboBox* m_scaleBox;
    QComboBox* m_paletteBox;
};
