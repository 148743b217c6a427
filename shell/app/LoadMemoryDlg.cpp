/*
 * Extends Qt's file dialog with a preview of a saved machine state: two lines of text and a
 * picture. The constructor lays out the panel and connects currentChanged to Describe, which reads
 * the file under the cursor and refreshes all three parts. A saved screen passes through ToImage,
 * which checks the bitmap and converts it to a QImage. A null image is the common sign for no
 * picture, whether the file has none or its bitmap cannot be used.
 */
#include "shell/app/LoadMemoryDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "base/Text.h"
#include "shell/StatePreview.h"

namespace {
// A 24- or 32-bit device-independent bitmap as a picture; bottom-up rows
// unless the height is negative.
QImage ToImage(const DibPicture& dib) {
    const BitmapInfoHeader& h = dib.header;
    const int w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const size_t stride = dib.Stride();
    // Turns down empty sizes, other depths and a buffer shorter than its rows before any pixel is
    // read.
    if (w <= 0 || rows <= 0 || (h.biBitCount != 32 && h.biBitCount != 24) || dib.pixels.size() < stride * size_t(rows))
        return {};
    // This format keeps each pixel in 32 bits, which lets a scan line be written as an array of
    // QRgb.
    QImage image(w, rows, QImage::Format_RGB32);
    const int bytes = h.biBitCount / 8;
    for (int y = 0; y < rows; ++y) {
        // With 200 rows stored bottom-up, picture row 0 comes from stored row 199; with a negative
        // height it comes from stored row 0.
        const uint8_t* src = dib.pixels.data() + stride * size_t(h.biHeight < 0 ? y : rows - 1 - y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The bytes lie in the order blue, green, red, so red is read at offset 2. Pixel 2 starts
        // at byte 6 in a 24-bit row and at byte 8 in a 32-bit one, whose fourth byte is skipped.
        for (int x = 0; x < w; ++x) dst[x] = qRgb(src[x * bytes + 2], src[x * bytes + 1], src[x * bytes]);
    }
    return image;
}
}  // namespace

CLoadMemoryDlg::CLoadMemoryDlg(QWidget* parent, const QString& folder)
    : QFileDialog(parent, QStringLiteral("Загрузить состояние"), folder,
                  QStringLiteral("Файл состояния памяти (*.msf);;Все файлы (*)")) {
    setObjectName(QStringLiteral("LoadMemoryDlg"));
    // Must precede the search for the grid layout below, which only Qt's own dialog provides.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setDefaultSuffix(QStringLiteral("msf"));

    auto* box = new QGroupBox(QStringLiteral("Предпросмотр"), this);
    auto* column = new QVBoxLayout(box);
    m_picture = new QLabel(box);
    m_picture->setObjectName(QStringLiteral("1047"));
    m_picture->setFrameShape(QFrame::Box);
    // The fixed size also sets the picture's: Describe scales to 202 by 166, whatever the
    // proportions of the saved screen.
    m_picture->setFixedSize(204, 168);
    m_picture->setAlignment(Qt::AlignCenter);
    m_config = new QLineEdit(box);
    m_config->setObjectName(QStringLiteral("1309"));
    m_config->setReadOnly(true);
    m_status = new QLineEdit(box);
    m_status->setObjectName(QStringLiteral("1310"));
    m_status->setReadOnly(true);
    column->addWidget(m_picture);
    column->addWidget(m_config);
    column->addWidget(m_status);
    column->addStretch(1);
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(box, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(this, &QFileDialog::currentChanged, this, &CLoadMemoryDlg::Describe);
}

void CLoadMemoryDlg::Describe(const QString& path) {
    const StatePreview p = DescribeStateFile(WideToPath(path.toStdWString()));
    m_config->setText(QString::fromStdWString(p.configuration));
    m_status->setText(QString::fromStdWString(p.status));
    const QImage image = p.hasPicture ? ToImage(p.picture) : QImage();
    // Clearing matters when the cursor moves on from a file that had a picture, which would
    // otherwise stay beside the new file's texts.
    if (image.isNull()) {
        m_picture->clear();
        return;
    }
    // The whole picture, stretched into the frame less one pixel each side.
    m_picture->setPixmap(QPixmap::fromImage(image.scaled(m_picture->size() - QSize(2, 2), Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation)));
}
