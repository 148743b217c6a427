/*
 * Shows the serial line's settings in seven drop-down boxes and puts stored settings into a live
 * line. The constructor makes the boxes empty, OnInitDialog fills them and selects the values from
 * g_Config, and OnOK writes the choices back. The port box is handled by itself because its
 * setting is converted to and from a displayed name; the other six are driven by one table.
 * ApplySerialSettings takes nothing from the dialog, so it belongs after OnOK has stored the
 * choices.
 */
#include "shell/app/IRPSConfDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

#include "config/Config.h"
#include "core/Platform.h"
#include "devices/serial/IRPS.h"

namespace {

// The boxes in the dialog's order: control id, label, setting.
struct BoxRow {
    int control;
    const char* label;
    // A pointer to a CConfig member, so one loop can read and another write each setting through
    // g_Config.*setting.
    int32_t CConfig::* setting;
};
// The order here is the order on the form, under the port box. It is independent of the ids, which
// is why 2006 can stand first.
constexpr BoxRow kRows[] = {
    {2006, "Режим работы ИРПС:", &CConfig::ttyMode},
    {2001, "Скорость обмена:", &CConfig::ttySpeed},
    {2002, "Размер байта:", &CConfig::ttyByteSize},
    {2003, "Паритет:", &CConfig::ttyParity},
    {2004, "Стоповые биты:", &CConfig::ttyStopBits},
    {2005, "Управление потоком:", &CConfig::comHandshakeMode},
};

}  // namespace

CIRPSConfDlg::CIRPSConfDlg(QWidget* parent) : CBaseDialog(parent) {
    setObjectName("500");
    setWindowTitle(QStringLiteral("Конфигурация ИРПС"));
    auto* form = new QFormLayout;
    auto add = [&](int control, const char* label) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::number(control));
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        form->addRow(QString::fromUtf8(label), box);
        // The slot follows from the id, not from the order of creation: 2006 is the second box
        // added but lands in slot 6. A new id needs a larger array and a wider range check in Box.
        m_boxes[size_t(control - 2000)] = box;
    };
    add(2000, "Отображать в COM порт:");
    for (const BoxRow& r : kRows) add(r.control, r.label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Gives nullptr for an id outside 2000 to 2006; the callers in this class pass only ids within it
// and use the result unchecked.
QComboBox* CIRPSConfDlg::Box(int control) const {
    return control >= 2000 && control <= 2006 ? m_boxes[size_t(control - 2000)] : nullptr;
}

CPortList CIRPSConfDlg::FillPortList() {
    CPortList list;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        list.AddPortName(info.systemLocation().toStdWString());
    }
    list.AddDevicePorts();
    return list;
}

bool CIRPSConfDlg::OnInitDialog() {
    if (!CBaseDialog::OnInitDialog()) return false;
    // One list both fills the box and finds the current entry, so the index refers to the same set
    // of ports even if a device is plugged in meanwhile.
    const CPortList ports = FillPortList();
    QComboBox* port = Box(2000);
    for (const std::wstring& name : ports.Names()) port->addItem(QString::fromStdWString(name));
    port->setCurrentIndex(ports.IndexOf(PortItemOf(g_Config.mapToComPort)));
    for (const BoxRow& r : kRows) {
        QComboBox* box = Box(r.control);
        const auto items = SerialChoices(r.control);
        // The setting's value travels as item data beside its label. OnOK reads that data back, so
        // the wording of a label does not affect what is stored.
        for (const SerialChoice& c : items) box->addItem(QString::fromUtf8(c.label), c.value);
        box->setCurrentIndex(SerialChoiceIndex(items, g_Config.*r.setting));
    }
    return true;
}

void CIRPSConfDlg::OnOK() {
    // The reverse of the PortItemOf conversion in OnInitDialog: the shown text is turned back into
    // the form the setting is kept in.
    g_Config.mapToComPort = PortSettingOf(Box(2000)->currentText().toStdWString());
    for (const BoxRow& r : kRows) g_Config.*r.setting = Box(r.control)->currentData().toInt();
    CBaseDialog::OnOK();
}

void ApplySerialSettings(CPlatform& platform) {
    // The cast yields null both for no device and for a device of another type, and either way
    // there is nothing to configure.
    auto* line = dynamic_cast<CIRPS*>(platform.GetIRPS());
    if (!line) return;
    // The line's registers change under the machine: it waits meanwhile.
    // The workers stop whatever they wait for (a port that takes no more,
    // a console that is slow to show): none of them waits for this thread.
    const bool running = platform.IsRunning();
    // Only a machine that was running is suspended and resumed, so one already stopped stays
    // stopped afterwards.
    if (running) platform.SuspendCPU(false);
    line->Reconfigure();
    if (running) platform.ResumeCPU(false);
}
