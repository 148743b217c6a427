// The sprite viewer's window, view and picture.
#include "diskimage/viewer/SprWnd.h"

#include <QAction>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

// ------------------------------------------------------------- picture ---

CSprScr::CSprScr(std::vector<uint8_t> buffer, const SpritePalettes& palettes, QWidget* parent)
    : QWidget(parent), m_buffer(std::move(buffer)), m_palettes(palettes) {
    setObjectName("Velmar");
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget in both of its branches.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The tables start out all zero; without this call the first picture would be black.
    m_tables.Build(m_palettes, m_halfRes);
}

// The widget takes the magnified size and the bitmap the unscaled one. A change of scale alone
// therefore keeps the bitmap and only resizes the widget.
void CSprScr::SetPicture(int width, int height, int scale) {
    m_scale = std::clamp(scale, 1, 4);
    resize(width * m_scale, height * m_scale);
    if (width != m_bitmap.width() || height != m_bitmap.height()) {
        // An empty buffer gives 0 rows and so a null image, which BuildBitmap skips and paintEvent
        // replaces with the background colour.
        m_bitmap = width > 0 && height > 0 ? QImage(width, height, QImage::Format_RGB32) : QImage();
    }
    BuildBitmap();
}

void CSprScr::BuildBitmap() {
    if (m_bitmap.isNull()) return;
    // The image rows are contiguous 32-bit pixels (width x 4 bytes).
    RenderSprites(m_tables, m_buffer.data(), m_buffer.size(), m_color, m_palette, m_bitmap.width(),
                  m_bitmap.height(), reinterpret_cast<uint32_t*>(m_bitmap.bits()));
    update();
}

void CSprScr::SetColorMode(bool on) {
    if (on == m_color) return;
    m_color = on;
    BuildBitmap();
}

void CSprScr::SetHalfResolution(bool on) {
    if (on == m_halfRes) return;
    m_halfRes = on;
    // The gray levels are baked into the tables, so they are rebuilt before the redraw. Colour
    // mode and palette need no rebuild, as they only choose which entries are read.
    m_tables.Build(m_palettes, m_halfRes);
    BuildBitmap();
}

void CSprScr::SetPalette(int palette) {
    palette = std::clamp(palette, 0, 15);
    if (palette == m_palette) return;
    m_palette = palette;
    BuildBitmap();
}

void CSprScr::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_bitmap.isNull()) {
        p.fillRect(rect(), palette().window());
        return;
    }
    // The widget is scale times the bitmap in both directions, so drawing into the full rectangle
    // does the magnifying.
    p.drawImage(rect(), m_bitmap);
}

// ---------------------------------------------------------------- view ---

CSprView::CSprView(std::vector<uint8_t> buffer, const SpritePalettes& palettes, QWidget* parent)
    : QScrollArea(parent), m_scr(new CSprScr(std::move(buffer), palettes, nullptr)) {
    setObjectName("BKSprView");
    // The width always follows the window: no horizontal scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The picture sets its own size in SetPicture; a resizable widget would be stretched to the
    // viewport instead.
    setWidgetResizable(false);
    // The scroll area takes ownership here, which is why the picture was created without a parent.
    setWidget(m_scr);
}

void CSprView::SetScale(int scale) {
    m_scale = std::clamp(scale, 1, 4);
    Relayout();
}

// Example: a viewport 512 wide at scale 2 gives 256 pixels or 32 bytes a row, so 16384 bytes make
// 512 rows and a widget of 512 x 1024.
void CSprView::Relayout() {
    const int w = SpriteWidth(viewport()->width(), m_scale);
    const int h = SpriteRows(m_scr->Length(), w);
    m_scr->SetPicture(w, h, m_scale);
}

void CSprView::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    Relayout();
}

// -------------------------------------------------------------- window ---

CSprWnd::CSprWnd(std::vector<uint8_t> buffer, const SpritePalettes& palettes, const SpriteViewerIds& ids,
                 bool emulatorTexts, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_view(new CSprView(std::move(buffer), palettes, this)) {
    // Qt deletes the window on close, so it must be created with new and not used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    m_toolbar = addToolBar(QString());
    m_toolbar->setObjectName("SpriteToolBar");
    m_toolbar->setMovable(false);

    m_scaleBox = new QComboBox(m_toolbar);
    m_scaleBox->setObjectName(QString::number(ids.scale));
    m_scaleBox->setToolTip(emulatorTexts ? QStringLiteral("Увеличение") : QStringLiteral("Масштаб"));
    for (int s = 1; s <= 4; ++s) m_scaleBox->addItem(QString("x%1").arg(s));
    m_toolbar->addWidget(m_scaleBox);
    m_toolbar->addSeparator();

    m_colorAction = m_toolbar->addAction(QStringLiteral("Цвет"));
    m_colorAction->setObjectName(QString::number(ids.colorMode));
    m_colorAction->setToolTip(QStringLiteral("Режим: цветной / чёрно-белый"));
    m_colorAction->setCheckable(true);
    m_halfAction = m_toolbar->addAction(QStringLiteral("ЧБ"));
    m_halfAction->setObjectName(QString::number(ids.halfResolution));
    m_halfAction->setToolTip(QStringLiteral("ЧБ режим: 256 / 512 точек в строке"));
    m_halfAction->setCheckable(true);
    m_toolbar->addSeparator();

    m_paletteBox = new QComboBox(m_toolbar);
    m_paletteBox->setObjectName(QString::number(ids.palette));
    m_paletteBox->setToolTip(QStringLiteral("Палитра"));
    for (int p = 0; p < 16; ++p) m_paletteBox->addItem(QString::asprintf("Палитра #%02d", p));
    m_toolbar->addWidget(m_paletteBox);

    setCentralWidget(m_view);
    // The frame may be made as small as the user likes (down to a picture
    // one byte wide); the toolbar is clipped then.
    setMinimumSize(1, 1);
    // Takes the initial button states from the picture, which starts in colour.
    UpdateButtons();

    // The triggered signal comes from a user's action and not from setChecked, so UpdateButtons
    // cannot call back into these handlers.
    connect(m_colorAction, &QAction::triggered, this, [this](bool on) {
        m_view->Picture()->SetColorMode(on);
        UpdateButtons();
    });
    connect(m_halfAction, &QAction::triggered, this, [this](bool on) {
        m_view->Picture()->SetHalfResolution(on);
        UpdateButtons();
    });
    connect(m_paletteBox, QOverload<int>::of(&QComboBox::activated), this,
            [this](int i) { m_view->Picture()->SetPalette(i); });
    // The activated signal also comes when the current item is picked again; ScaleChosen returns
    // early then.
    connect(m_scaleBox, QOverload<int>::of(&QComboBox::activated), this, &CSprWnd::ScaleChosen);

    // The client area: 512 x 256 pixels at scale 1 below the toolbar.
    const int frame = 2 * m_view->frameWidth();
    // The toolbar has not been laid out yet, so its size hint stands in for its height.
    resize(512 + frame, 256 + frame + m_toolbar->sizeHint().height());
}

void CSprWnd::UpdateButtons() {
    const CSprScr* s = m_view->Picture();
    m_colorAction->setChecked(s->ColorMode());
    m_halfAction->setChecked(s->HalfResolution());
    // The half-resolution mode affects only the black-and-white table, so its button is disabled
    // in colour.
    m_halfAction->setEnabled(!s->ColorMode());
}

// A new scale keeps the bytes per line: the window grows or shrinks with it.
void CSprWnd::ScaleChosen(int index) {
    const int old = m_view->Scale();
    const int scale = index + 1;
    if (scale == old) return;
    // Width, surroundings and visible rows are measured before SetScale, because the new layout
    // may change the scroll bar and with it the viewport.
    const int w = SpriteWidth(m_view->viewport()->width(), old);
    const QSize extra = size() - m_view->viewport()->size();
    const int rows = m_view->viewport()->height() / old;
    m_view->SetScale(scale);
    // Example: a 512 x 256 viewport going from scale 1 to 2 becomes 1024 x 512 plus the
    // surroundings. The resize lays the picture out again at the final width.
    resize(extra.width() + w * scale, extra.height() + rows * scale);
}
