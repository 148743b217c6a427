#pragma once
// The serial-port dialog: the host port the BK's serial line is bridged to
// (or none: the console pane) and the line's register placement, speed and
// frame, stored in the "IRPS" settings on OK. Applying them to a running
// line is the caller's (ApplySerialSettings).
#include <QComboBox>
#include <array>

#include "shell/SerialPortList.h"
#include "shell/controls/BaseDialog.h"

class CPlatform;

class CIRPSConfDlg : public CBaseDialog {
    Q_OBJECT
public:
    explicit CIRPSConfDlg(QWidget* parent = nullptr);

    // The box of a control id (2000 the port, 2001-2006 the others).
    QComboBox* Box(int control) const;
    // The host's ports: the marker, then the Qt port list, then /dev.
    static CPortList FillPortList();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::array<QComboBox*, 7> m_boxes{};
};

// The dialog's settings into a running serial line (the dialog closed with
// OK): its workers stopped, its port closed, the line reset and configured
// again, the port opened and the workers started, with the machine held
// meanwhile. Nothing without a serial line.
void ApplySerialSettings(CPlatform& platform);
