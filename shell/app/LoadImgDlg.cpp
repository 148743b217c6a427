/*
 * Adds a read-only description panel to Qt's own file dialog, in one version for disk images and
 * one for tape files. Each constructor sets the dialog up, builds the panel's fields, places the
 * panel and connects currentChanged to Describe. From then on, moving to another file makes
 * Describe read a preview of it and overwrite the fields. Accepting the file and returning its
 * path are left to QFileDialog.
 */
#include "shell/app/LoadImgDlg.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "base/StringTable.h"
#include "base/Text.h"
#include "devices/tape/Tape.h"
#include "shell/FilePreviews.h"
#include "shell/app/FileChooser.h"

namespace {

QString Q(const std::wstring& s) { return QString::fromStdWString(s); }

// Has to run before AddPanel: only Qt's own dialog, not the system's, has a widget layout that a
// panel can join.
void SetUp(QFileDialog& d, const char* name) {
    d.setObjectName(QString::fromLatin1(name));
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setFileMode(QFileDialog::ExistingFile);
}

QLineEdit* Field(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    e->setMinimumWidth(150);
    return e;
}

// The panel stands to the right of the file list.
void AddPanel(QFileDialog& d, QWidget* panel) {
    // Columns count from 0, so in a grid of four the panel goes to column 4, a new one at the
    // right, and spans the full height. If the layout is not a grid, the panel is not placed in
    // it.
    if (auto* grid = qobject_cast<QGridLayout*>(d.layout())) grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
}

}  // namespace

CLoadImgDlg::CLoadImgDlg(QWidget* parent, const QString& folder, const QString& filter)
    : QFileDialog(parent, QString(), folder, QtFileFilter(filter)) {
    SetUp(*this, "LoadImgDlg");
    setNameFilter(QtFileFilter(filter));
    auto* panel = new QGroupBox(this);
    auto* form = new QVBoxLayout(panel);
    form->addWidget(new QLabel(QStringLiteral("Система"), panel));
    form->addWidget(m_system = ::Field(panel, 1039));
    form->addWidget(new QLabel(QStringLiteral("Загрузка"), panel));
    form->addWidget(m_boot = ::Field(panel, 1038));
    form->addStretch(1);
    AddPanel(*this, panel);
    // Connected last, because Describe writes through the field pointers, which have no value
    // until the lines above set them.
    connect(this, &QFileDialog::currentChanged, this, &CLoadImgDlg::Describe);
}

void CLoadImgDlg::Describe(const QString& path) {
    const DiskImagePreview p = DescribeDiskImage(WideToPath(path.toStdWString()));
    m_system->setText(Q(p.system));
    m_boot->setText(Q(p.boot));
}

CLoadTapeDlg::CLoadTapeDlg(QWidget* parent, const QString& folder)
    : QFileDialog(parent, QString(), folder, QtFileFilter(QString::fromStdString(LoadStringUtf8(IDS_TAPE_FILES_FILTER)))),
      m_tape(std::make_unique<CTape>()) {
    SetUp(*this, "LoadTapeDlg");
    setNameFilter(QtFileFilter(QString::fromStdString(LoadStringUtf8(IDS_TAPE_FILES_FILTER))));
    setDefaultSuffix(QString::fromStdString(LoadStringUtf8(IDS_TAP_EXTENSION)).mid(1));
    auto* panel = new QGroupBox(this);
    auto* form = new QFormLayout(panel);
    // The order must match the texts array in Describe, which fills the fields by position: kind,
    // name, address, length, time. The ids serve only for lookup through Field and need not be in
    // sequence.
    const struct {
        int id;
        const char* label;
    } rows[] = {{1044, "Тип "}, {1042, "Имя "}, {1040, "Адрес "}, {1041, "Длина "}, {1043, "Время "}};
    for (int i = 0; i < 5; ++i) {
        // The leading :: picks the helper that makes a line edit; plain Field would find the
        // class's own lookup method.
        m_fields[i] = ::Field(panel, rows[i].id);
        auto* label = new QLabel(QString::fromUtf8(rows[i].label), panel);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        form->addRow(label, m_fields[i]);
    }
    AddPanel(*this, panel);
    connect(this, &QFileDialog::currentChanged, this, &CLoadTapeDlg::Describe);
}

// Defined here because deleting m_tape needs the complete CTape, which the header only declares.
CLoadTapeDlg::~CLoadTapeDlg() = default;

// Matches the object names given in the constructor; an id that is not on the panel gives nullptr.
QLineEdit* CLoadTapeDlg::Field(int id) const {
    for (QLineEdit* e : m_fields) {
        if (e->objectName() == QString::number(id)) return e;
    }
    return nullptr;
}

// The dialog's own tape is handed to every preview, so one object serves all files looked at while
// the dialog is open.
void CLoadTapeDlg::Describe(const QString& path) {
    const TapePreview p = DescribeTapeFile(WideToPath(path.toStdWString()), *m_tape);
    const std::wstring* texts[5] = {&p.kind, &p.name, &p.address, &p.length, &p.time};
    for (int i = 0; i < 5; ++i) m_fields[i]->setText(Q(*texts[i]));
}
