#pragma once
// The palette editor 303 "Редактор Палитр": the sixteen colour palettes of
// the BK-0011's colour mode, the monochrome pair and the adaptive
// monochrome palette, with presets and palette files (.bkp).
//
// The dialog works on its own copy of the palettes: loading and saving a
// file touch only the dialog and the file, and the screen's palettes
// change on "ОК" alone. A file that cannot be read or written is reported
// and changes nothing. Controls carry their dialog ids as object names.
#include <QToolButton>

#include "shell/PaletteFile.h"
#include "shell/controls/BaseDialog.h"

class QComboBox;
class QLabel;

// A button that shows a colour; a click offers the standard colours and
// "Ещё..." for the full colour dialog.
class CColorButton : public QToolButton {
    Q_OBJECT
public:
    explicit CColorButton(QWidget* parent = nullptr);
    uint32_t Color() const { return m_color; }  // 0xAARRGGBB
    void SetColor(uint32_t color);

signals:
    void colorChanged(uint32_t color);

private:
    void Choose();
    void Pick(uint32_t color);
    uint32_t m_color = 0xFF000000;
};

class CBKPaletteDlg : public CBaseDialog {
    Q_OBJECT
public:
    explicit CBKPaletteDlg(QWidget* parent = nullptr);

    // The colours the buttons show now.
    PaletteSet Palettes() const;
    void SetPalettes(const PaletteSet& set);
    CColorButton* Button(int id) const;
    QComboBox* Presets() const { return m_presets; }
    // The name of the last palette file loaded or saved (kept for the next
    // opening of the dialog).
    static QString FileName();

    // The buttons' actions.
    void ResetColorPalettes();
    void ResetMonochrome();
    void ResetAdaptive();
    void ChoosePreset(int index);
    bool LoadPalette();
    bool SavePalette();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void ShowFileName(const QString& name);

    QLabel* m_fileName = nullptr;
    QComboBox* m_presets = nullptr;
    bool m_filling = false;
};
