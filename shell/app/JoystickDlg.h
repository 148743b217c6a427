#pragma once
// The joystick editor 304 "Редактор Джойстика": eight host keys and the bit
// each drives in the BK's parallel-port input word (0177714).
//
// A key field takes the next key pressed while it has the focus (click it
// first): the key's Windows code and its identity (scan code and extended
// bit), which the screen view compares when "Joystick enabled" is on. The
// eight bit lists always hold eight different bits: choosing a bit another
// list shows gives that list this one's previous bit. "ОК" stores the
// bindings; "Настройка по умолчанию" stores the defaults at once.
#include <QLabel>
#include <cstdint>
#include <string>

#include "shell/controls/BaseDialog.h"

class QComboBox;

// A key field: shows the name of the key it holds.
class CJKField : public QLabel {
    Q_OBJECT
public:
    explicit CJKField(QWidget* parent = nullptr);
    void SetKey(int code, uint32_t identity, const std::wstring& name);
    int Code() const { return m_code; }
    uint32_t Identity() const { return m_identity; }
    const std::wstring& Name() const { return m_name; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Listen();
    void ShowText(const QString& text);
    int m_code = 0;
    uint32_t m_identity = 0;
    std::wstring m_name;
};

class CJoyEditDlg : public CBaseDialog {
    Q_OBJECT
public:
    explicit CJoyEditDlg(QWidget* parent = nullptr);
    CJKField* Field(int binding) const { return m_fields[binding]; }
    QComboBox* Mask(int binding) const { return m_masks[binding]; }
    // The mask of a list entry: bit 15 first, bit 0 last.
    static uint16_t MaskOfIndex(int index) { return uint16_t(1u << (15 - index)); }

    void SetDefaults();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void Fill();
    void MaskChosen(int binding, int index);

    CJKField* m_fields[8] = {};
    QComboBox* m_masks[8] = {};
    int m_selected[8] = {};
    bool m_filling = false;
};
