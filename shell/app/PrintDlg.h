#pragma once
// Printing: the print dialog with the emulator's own options (a header
// line, the screen picture, optionally inverted, or a disassembly listing
// from one address to another with its page count), and the pages drawn on
// the printer.
#include <QImage>
#include <QPrintDialog>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "debugger/InstructionTable.h"

class QCheckBox;
class QLineEdit;
class QPainter;
class QPrinter;
class QRadioButton;

// What the screen view keeps between prints.
struct PrintSettings {
    bool printScreen = true;
    bool inverse = true;
    QString header;  // "Electronica BK" at first
};

// What the options choose.
struct PrintChoice {
    QString header;
    bool printScreen = true;
    bool inverse = true;
    uint16_t from = 0;
    uint16_t to = 0;
    int pages = 1;
};

// The options page "Печать эмулятора БК" of the print dialog.
class CPrintOptions : public QWidget, public PrintChoice {
    Q_OBJECT
public:
    // `context` makes a decode context on the machine for the page count.
    CPrintOptions(std::function<DecodeContext()> context, QWidget* parent = nullptr);
    // The controls from the members (the dialog's showing).
    void Fill();
    // OK: both addresses (recounted) and the header from the controls.
    void Commit();

private:
    void EnableControls();
    void ReadAddress(QLineEdit* edit, uint16_t& address);
    void CountPages();

    std::function<DecodeContext()> m_context;
    QLineEdit* m_header;
    QRadioButton* m_screen;
    QRadioButton* m_listing;
    QCheckBox* m_inverse;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QLineEdit* m_pages;
};

class CPrintDlg : public QPrintDialog {
    Q_OBJECT
public:
    CPrintDlg(QPrinter* printer, std::function<DecodeContext()> context, QWidget* parent = nullptr);
    CPrintOptions* Options() const { return m_options; }
    void accept() override;
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    CPrintOptions* m_options;
};

// One print: the options chosen and what the pages show.
struct PrintJob : PrintChoice {
    QImage picture;           // the screen mode's picture, at the screen's nominal size
    DecodeContext context;    // the listing's
};

// Every page of the job on the printer, as one document named after the
// header; false when the printer failed (the document is then abandoned).
bool PrintPages(QPrinter& printer, PrintJob& job);
// One page (1-based) on a printable area of `area` device pixels; the
// listing continues at `*address` and moves it on.
void PrintPage(QPainter& painter, QSize area, const PrintJob& job, int page, uint32_t* address);
